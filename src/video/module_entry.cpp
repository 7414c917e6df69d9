// The video encoder module's one entry: the WebmWriter of this module as a table of plain
// functions, for the game to load when it makes a video (its start then needs no FFmpeg).
#include <algorithm>
#include <cstring>
#include <exception>

#include "video/video.h"

namespace {

// Wraps WebmWriter in C-style functions that pass the writer as an opaque pointer and report
// failure by return value and a caller-supplied text buffer. Open creates the writer, Add and
// Finish work on it, and Close must be called to free it, since Finish does not. Standard
// exceptions are caught in the first three, so they come out as failures instead of crossing the
// module's boundary.
void CopyError(const std::string& why, char* error, size_t error_size) {
    if (!error || error_size == 0) return;
    // Longer messages are cut to leave room for the terminator: a buffer of 8 keeps 7 characters.
    const size_t n = std::min(why.size(), error_size - 1);
    std::memcpy(error, why.data(), n);
    error[n] = '\0';
}

void* Open(const char* path, int w, int h, char* error, size_t error_size) {
    CopyError("", error, error_size);
    try {
        auto* writer = new WebmWriter;
        std::string why;
        if (writer->Open(path ? path : "", w, h, why)) return writer;
        // A writer that did not open is freed here; the caller gets null and has nothing to close.
        delete writer;
        CopyError(why.empty() ? "the encoder cannot open" : why, error, error_size);
    } catch (const std::exception& e) {
        CopyError(e.what(), error, error_size);
    }
    return nullptr;
}

int Add(void* writer, const uint32_t* pixels, const int16_t* sound, int sound_frames) {
    try {
        return writer && static_cast<WebmWriter*>(writer)->Add(pixels, sound, sound_frames) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int Finish(void* writer, char* error, size_t error_size) {
    CopyError("", error, error_size);
    if (!writer) return 0;
    try {
        std::string why;
        if (static_cast<WebmWriter*>(writer)->Finish(why)) return 1;
        CopyError(why, error, error_size);
    } catch (const std::exception& e) {
        CopyError(e.what(), error, error_size);
    }
    return 0;
}

void Close(void* writer) { delete static_cast<WebmWriter*>(writer); }

// The ABI number and size let the loader refuse a table laid out differently from its own.
constexpr ZvVideoEncoder kEncoder = {kVideoModuleAbi, sizeof(ZvVideoEncoder), Open, Add, Finish, Close};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ZvVideoEncoder* zv_video_encoder() { return &kEncoder; }
