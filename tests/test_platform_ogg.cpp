// Sounds: Ogg Vorbis decoding, checked against streams made here with the Vorbis encoder
// (as the asset generator makes the game's sounds).
#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/backend.h"
#include "platform/platform.h"

namespace {

// A short Ogg Vorbis sine made with the encoder, as the asset generator would.
std::vector<unsigned char> EncodeSine(int rate, int channels, int frames, double hz) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    EXPECT_EQ(vorbis_encode_init_vbr(&vi, channels, rate, 0.3f), 0);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    std::vector<unsigned char> out;
    // Moves finished pages from the Ogg stream to out. Without flush only pages that libogg
    // considers full come out; with it, a partly filled page is forced out as well.
    auto drain = [&](bool flush) {
        ogg_page og;
        while (flush ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
            out.insert(out.end(), og.header, og.header + og.header_len);
            out.insert(out.end(), og.body, og.body + og.body_len);
        }
    };
    ogg_packet h0, h1, h2;
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    ogg_stream_packetin(&os, &h0);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    // The forced flush ends the header pages here, because Vorbis requires the audio packets to
    // begin on a fresh page.
    drain(true);
    // The encoder lends one float array per channel, not interleaved samples. It must be filled
    // before vorbis_analysis_wrote says how many frames are in it.
    float** buf = vorbis_analysis_buffer(&vd, frames);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) buf[c][i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
    }
    vorbis_analysis_wrote(&vd, frames);
    // A count of 0 marks the end of the input. Without it the encoder would hold back its last
    // blocks and the stream would have no end mark, so the decoded length could not match.
    vorbis_analysis_wrote(&vd, 0);
    // Each block goes through analysis and the bitrate manager, which gives out packets; these are
    // gathered into pages.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        ogg_packet op;
        while (vorbis_bitrate_flushpacket(&vd, &op)) {
            ogg_stream_packetin(&os, &op);
            drain(false);
        }
    }
    drain(true);
    // The block and the analysis state depend on vi, so they are cleared before it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

TEST(OggSound, DecodesToItsFullLength) {
    struct Case {
        int rate, channels, frames;
    };
    // The cases cover mono and stereo at two rates: 11025 frames at 44100 Hz last 0.25 s, and
    // 22050 at 22050 Hz last 1 s. pcm counts the samples of all channels, so the stereo case
    // expects 44100.
    for (Case c : {Case{44100, 1, 11025}, Case{22050, 2, 22050}}) {
        auto ogg = EncodeSine(c.rate, c.channels, c.frames, 440);
        std::unique_ptr<plat::Sound> s(plat::LoadSound(ogg.data(), ogg.size(), true));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->rate, c.rate);
        EXPECT_EQ(s->channels, c.channels);
        EXPECT_TRUE(s->loop);
        EXPECT_EQ(s->pcm.size(), static_cast<size_t>(c.frames) * c.channels);
        EXPECT_NEAR(plat::SoundSeconds(s.get()), static_cast<double>(c.frames) / c.rate, 1e-9);
        // A 0.5 amplitude sine: RMS near 0.354 of full scale.
        double sum = 0;
        for (int16_t v : s->pcm) sum += static_cast<double>(v) * v;
        // A sine's RMS is its peak over the square root of 2, so 0.5 gives 0.354. Dividing by
        // 32768 brings 16-bit samples to a full scale of 1, and the tolerance allows for lossy
        // coding.
        double rms = std::sqrt(sum / s->pcm.size()) / 32768.0;
        EXPECT_NEAR(rms, 0.354, 0.03);
    }
}

TEST(OggSound, DamagedStreamsAreRefused) {
    auto ogg = EncodeSine(22050, 1, 4000, 300);
    // 200 bytes start like a real stream but stop before any audio, while noise lacks even the Ogg
    // page mark.
    std::vector<unsigned char> head(ogg.begin(), ogg.begin() + 200);
    std::vector<unsigned char> noise(5000, 0xA5);
    for (const auto* bytes : {&head, &noise}) EXPECT_EQ(plat::LoadSound(bytes->data(), bytes->size(), false), nullptr);
    EXPECT_EQ(plat::LoadSound(nullptr, 0, false), nullptr);
    EXPECT_EQ(plat::LoadSoundFile("/no/such/sound.ogg", false), nullptr);
    EXPECT_EQ(plat::SoundSeconds(nullptr), 0.0);
}

}  // namespace
