// Reading a video back for the tests, with the same FFmpeg libraries that wrote it: every
// picture as 0x00RRGGBB words, the sound as stereo floats at 48 kHz, and the streams' facts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

// Holds what DecodeVideo reads from a file in one pass: the facts of both streams, the requested
// pictures and the whole sound. Packets are read in file order, sent to the decoder of their
// stream and drained at once, pictures being counted as they come out. After the last packet both
// decoders are flushed, and then everything is freed. A caller should look at error first, because
// on failure the other fields are only partly filled.
struct DecodedVideo {
    std::string error;                         // empty when read
    std::string video_codec, audio_codec, container;
    int width = 0, height = 0;
    double fps = 0, duration = 0;              // container duration, seconds
    // An entry stays empty when the video ends before that picture number.
    std::vector<std::vector<uint32_t>> kept;   // the pictures asked for, in `wanted` order
    long pictures = 0;
    std::vector<float> sound;                  // interleaved stereo
    int rate = 0;
};

// Decodes the file; `wanted` are picture numbers from 0 to keep.
inline DecodedVideo DecodeVideo(const std::string& path, const std::vector<long>& wanted) {
    DecodedVideo d;
    d.kept.resize(wanted.size());
    // The Opus decoder warns about the encoder's lead-in samples it skips; only errors matter here.
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* in = nullptr;
    // The comma stores the message first and then returns d with it.
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return d.error = "cannot open", d;
    avformat_find_stream_info(in, nullptr);
    d.container = in->iformat->name;
    // An unknown duration is not positive and is reported as 0.
    d.duration = in->duration > 0 ? double(in->duration) / AV_TIME_BASE : 0;
    const int vi = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // Both streams are required, so a video without sound counts as an error.
    if (vi < 0 || ai < 0) {
        avformat_close_input(&in);
        return d.error = "a stream is missing", d;
    }
    // The caller owns the returned decoder context; both are freed at the end.
    auto open = [&](int i) {
        const AVCodec* c = avcodec_find_decoder(in->streams[i]->codecpar->codec_id);
        AVCodecContext* ctx = avcodec_alloc_context3(c);
        avcodec_parameters_to_context(ctx, in->streams[i]->codecpar);
        avcodec_open2(ctx, c, nullptr);
        return ctx;
    };
    AVCodecContext* vdec = open(vi);
    AVCodecContext* adec = open(ai);
    d.video_codec = avcodec_get_name(in->streams[vi]->codecpar->codec_id);
    d.audio_codec = avcodec_get_name(in->streams[ai]->codecpar->codec_id);
    d.width = vdec->width, d.height = vdec->height;
    d.fps = av_q2d(in->streams[vi]->avg_frame_rate);
    d.rate = adec->sample_rate;
    SwsContext* sws = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    auto take = [&](AVCodecContext* ctx, bool video) {
        // One packet can yield no frame or several, so this reads until the decoder has nothing
        // more to give.
        while (avcodec_receive_frame(ctx, f) == 0) {
            if (video) {
                for (size_t k = 0; k < wanted.size(); ++k) {
                    // Does not stop at the first match, so a number listed twice in wanted is kept
                    // twice.
                    if (wanted[k] != d.pictures) continue;
                    if (!sws)
                        sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                             AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
                    d.kept[k].assign(size_t(f->width) * size_t(f->height), 0);
                    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(d.kept[k].data())};
                    const int stride[1] = {f->width * 4};
                    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
                    // BGR0 bytes read as 0x00RRGGBB on a little-endian machine; the mask clears
                    // the filler byte, so pictures can be compared word by word.
                    for (uint32_t& p : d.kept[k]) p &= 0xFFFFFF;
                }
                // Counted after the comparison, so the first picture is number 0.
                ++d.pictures;
            } else if (f->format == AV_SAMPLE_FMT_FLTP && f->ch_layout.nb_channels == 2) {
                // Planar sound has one array per channel; the loop weaves them into left, right
                // pairs. Sound in another format or channel count is left out.
                const float* l = reinterpret_cast<const float*>(f->data[0]);
                const float* r = reinterpret_cast<const float*>(f->data[1]);
                for (int i = 0; i < f->nb_samples; ++i) d.sound.push_back(l[i]), d.sound.push_back(r[i]);
            }
        }
    };
    while (av_read_frame(in, pkt) >= 0) {
        if (pkt->stream_index == vi) avcodec_send_packet(vdec, pkt), take(vdec, true);
        if (pkt->stream_index == ai) avcodec_send_packet(adec, pkt), take(adec, false);
        // The same packet is filled again by the next read, so its data is released first.
        av_packet_unref(pkt);
    }
    // A null packet marks the end of the stream and makes the decoder hand out frames it still
    // holds back; without it the last pictures could be missing.
    avcodec_send_packet(vdec, nullptr), take(vdec, true);
    avcodec_send_packet(adec, nullptr), take(adec, false);
    // Still null when no picture was kept, which this call accepts.
    sws_freeContext(sws);
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&vdec);
    avcodec_free_context(&adec);
    avformat_close_input(&in);
    return d;
}
