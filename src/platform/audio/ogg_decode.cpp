// Ogg Vorbis decoding from memory into 16-bit PCM (libvorbisfile).
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/backend.h"

namespace plat {
namespace detail {
namespace {

// Turns a whole Ogg Vorbis stream held in memory into interleaved 16-bit samples. libvorbisfile
// pulls the bytes through the three callbacks, which share one read position on DecodeOgg's stack.
// DecodeOgg gathers the samples in a local vector and fills the caller's Sound once everything has
// succeeded. SamplesOf decodes again only when a sound no longer holds its samples.
struct MemoryStream {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

size_t MemRead(void* ptr, size_t size, size_t nmemb, void* source) {
    auto* m = static_cast<MemoryStream*>(source);
    if (size == 0 || nmemb == 0) return 0;
    size_t left = m->size - m->pos;
    // Only whole items are handed over: with 10 bytes left and items of 4, two are copied and the
    // position moves by 8.
    size_t items = std::min(nmemb, left / size);
    std::memcpy(ptr, m->data + m->pos, items * size);
    m->pos += items * size;
    return items;
}

int MemSeek(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<MemoryStream*>(source);
    ogg_int64_t base = 0;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<ogg_int64_t>(m->pos); break;
        case SEEK_END: base = static_cast<ogg_int64_t>(m->size); break;
        default: return -1;
    }
    ogg_int64_t target = base + offset;
    // Seeking exactly to the end is allowed, so seek-then-tell can measure the stream. Keeping the
    // position within the size also stops the subtraction in MemRead from wrapping.
    if (target < 0 || target > static_cast<ogg_int64_t>(m->size)) return -1;
    m->pos = static_cast<size_t>(target);
    return 0;
}

long MemTell(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->pos); }

std::atomic<uint64_t> g_decodings{0};

}  // namespace

bool DecodeOgg(const void* data, size_t size, Sound& out) {
    if (!data || size == 0) return false;
    MemoryStream stream{static_cast<const unsigned char*>(data), size, 0};
    // No close callback, because the bytes stay the caller's.
    ov_callbacks callbacks{MemRead, MemSeek, nullptr, MemTell};
    OggVorbis_File vf;
    if (ov_open_callbacks(&stream, &vf, nullptr, 0, callbacks) != 0) return false;

    bool ok = true;
    int channels = 0;
    long rate = 0;
    std::vector<int16_t> pcm;
    if (vorbis_info* info = ov_info(&vf, -1)) {
        channels = info->channels;
        rate = info->rate;
    }
    // A refused layout only clears the flag, so control still reaches ov_clear below.
    if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000) ok = false;
    if (ok) {
        ogg_int64_t total = ov_pcm_total(&vf, -1);
        // A sane length hint only; the stream itself decides how much there is.
        if (total > 0 && total < (ogg_int64_t{1} << 27)) pcm.reserve(static_cast<size_t>(total) * channels);
        char buffer[16384];
        int section = 0;
        for (;;) {
            long got = ov_read(&vf, buffer, sizeof buffer, 0 /* little endian */, 2, 1, &section);
            if (got == 0) break;
            if (got == OV_HOLE) continue;  // a gap in the data: skip it, keep what follows
            if (got < 0) {
                ok = false;
                break;
            }
            // A chained stream that changes its layout midway is not something we play.
            if (vorbis_info* info = ov_info(&vf, section); !info || info->channels != channels || info->rate != rate) {
                ok = false;
                break;
            }
            size_t samples = static_cast<size_t>(got) / 2;
            size_t at = pcm.size();
            pcm.resize(at + samples);
            for (size_t i = 0; i < samples; ++i) {
                auto lo = static_cast<unsigned char>(buffer[2 * i]);
                auto hi = static_cast<unsigned char>(buffer[2 * i + 1]);
                // Bytes go through unsigned char so that a low byte of 0x80 or more cannot spread
                // its sign over the high one: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF gives -1.
                pcm[at + i] = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
            }
        }
    }
    ov_clear(&vf);
    // Drops a partial last frame, so 7 stereo samples become 6; the fallback of 1 avoids dividing
    // by zero.
    pcm.resize(pcm.size() - pcm.size() % (channels > 0 ? channels : 1));
    if (!ok || pcm.empty()) return false;
    out.frames = pcm.size() / static_cast<size_t>(channels);
    out.pcm = std::move(pcm);
    out.channels = channels;
    out.rate = static_cast<int>(rate);
    // Incremented first, so numbers start at 1 and 0 stays free for sounds made by hand.
    out.decoded = ++g_decodings;
    return true;
}

const std::vector<int16_t>* SamplesOf(const Sound& s, Sound& scratch) {
    if (!s.pcm.empty()) return &s.pcm;
    if (s.source.empty() || !DecodeOgg(s.source.data(), s.source.size(), scratch)) return nullptr;
    // The samples must match the layout recorded in the sound; on a mismatch scratch has already
    // been overwritten.
    if (scratch.channels != s.channels || scratch.rate != s.rate) return nullptr;
    return &scratch.pcm;
}

}  // namespace detail
}  // namespace plat
