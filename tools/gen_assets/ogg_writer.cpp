// Encodes generated sounds as Ogg Vorbis in memory: a fixed stream serial, a fixed VBR quality
// per sound and no tags beyond the library's vendor string, so every build writes identical bytes.
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <stdexcept>

#include "assets.h"

namespace gen {
namespace {

constexpr int kSerial = 0x5A56;  // "ZV"
constexpr int kChunk = 1024;

void AppendPage(Bytes& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

Bytes EncodeOgg(const Sound& sound) {
    if (sound.samples.empty() || sound.rate <= 0) throw std::runtime_error("EncodeOgg: empty sound");

    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, sound.rate, sound.quality) != 0) {
        vorbis_info_clear(&vi);
        throw std::runtime_error("EncodeOgg: unsupported encoder settings");
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, kSerial);

    Bytes out;
    ogg_page page;
    ogg_packet packet;

    {
        ogg_packet header, comments, codebooks;
        vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
        ogg_stream_packetin(&os, &header);
        ogg_stream_packetin(&os, &comments);
        ogg_stream_packetin(&os, &codebooks);
        // The audio starts on a fresh page, as the format asks.
        while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);
    }

    auto drain = [&] {
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) AppendPage(out, page);
            }
        }
    };

    size_t pos = 0;
    while (pos < sound.samples.size()) {
        const int n = static_cast<int>(std::min<size_t>(kChunk, sound.samples.size() - pos));
        float** buffer = vorbis_analysis_buffer(&vd, n);
        std::copy_n(sound.samples.data() + pos, n, buffer[0]);
        vorbis_analysis_wrote(&vd, n);
        pos += n;
        drain();
    }
    vorbis_analysis_wrote(&vd, 0);  // end of stream
    drain();
    while (ogg_stream_flush(&os, &page) != 0) AppendPage(out, page);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}  // namespace gen
