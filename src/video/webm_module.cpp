// The game's WebmWriter: hands every picture to the encoder module (module_entry.cpp), loaded
// when the first video opens, so that FFmpeg is no part of the game's start.
#include <string>

#include "video/video.h"

namespace {
constexpr size_t kErrorSize = 512;
}

// `writer` is set only through a loaded `encoder`, so a non-null `writer` means the table can be
// called.
struct WebmWriter::Impl {
    const ZvVideoEncoder* encoder = nullptr;
    void* writer = nullptr;
};

WebmWriter::WebmWriter() : impl_(new Impl) {}

WebmWriter::~WebmWriter() {
    // `Finish` leaves the handle set, so it is released here whether or not the video was
    // finished.
    if (impl_->writer) impl_->encoder->close(impl_->writer);
    delete impl_;
}

bool WebmWriter::Open(const std::string& path, int w, int h, std::string& error) {
    // A second handle would overwrite the first and leak it. After a failed open `writer` is still
    // null, so another try is allowed.
    if (impl_->writer) {
        error = "the video is open already";
        return false;
    }
    impl_->encoder = LoadGameVideoModule(error);
    if (!impl_->encoder) return false;
    // Zeroed so that a reason left unwritten reads as empty and the general text is used instead.
    char why[kErrorSize] = {};
    impl_->writer = impl_->encoder->open(path.c_str(), w, h, why, sizeof why);
    if (!impl_->writer) error = why[0] ? why : "the encoder cannot open";
    return impl_->writer != nullptr;
}

bool WebmWriter::Add(const uint32_t* pixels, const int16_t* sound, int sound_frames) {
    // The null test comes first because `encoder` may be null too before a successful `Open`.
    return impl_->writer && impl_->encoder->add(impl_->writer, pixels, sound, sound_frames) != 0;
}

bool WebmWriter::Finish(std::string& error) {
    if (!impl_->writer) {
        error = "the video was never opened";
        return false;
    }
    char why[kErrorSize] = {};
    const bool ok = impl_->encoder->finish(impl_->writer, why, sizeof why) != 0;
    if (!ok) error = why[0] ? why : "could not be written";
    return ok;
}
