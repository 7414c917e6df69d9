// Writing a WebM file with the FFmpeg libraries: VP9 (libvpx, tuned for speed) and Opus
// (libopus). The game thread hands pictures in, already in the encoder's colours; a worker
// encodes and writes them while the game draws the next.
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include "video/video.h"
#include "video/yuv420.h"

namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The cores this process may run on (taskset, a container's share), not all the machine has.
int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::clamp(CPU_COUNT(&set), 1, 16);
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
}

constexpr size_t kQueued = 3;   // pictures waiting for the worker, at most

struct Piece {
    AVFrame* picture = nullptr;   // Y, Cb, Cr planes of the writer's size
    std::vector<int16_t> sound;
};

}  // namespace

struct WebmWriter::Impl {
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* vstream = nullptr;
    AVStream* astream = nullptr;
    AVFrame* aframe = nullptr;
    AVPacket* packet = nullptr;
    int w = 0, h = 0;
    int64_t pictures = 0, samples = 0;
    std::vector<int16_t> pending;   // sound not yet a whole Opus frame
    bool header_written = false;

    std::thread worker;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Piece> queue;
    std::vector<Piece> spare;       // pictures the worker is done with, for the next ones
    bool closing = false, failed = false;
    std::string error;

    ~Impl() {
        Stop();
        for (Piece& p : queue) av_frame_free(&p.picture);
        for (Piece& p : spare) av_frame_free(&p.picture);
        av_frame_free(&aframe);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (out) {
            if (out->pb) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> g(lock);
            closing = true;
        }
        changed.notify_all();
        if (worker.joinable()) worker.join();
    }

    bool Fail(const std::string& why) {
        std::lock_guard<std::mutex> g(lock);
        if (!failed) error = why;
        failed = true;
        changed.notify_all();
        return false;
    }

    // Every packet the encoder has ready, into the file.
    bool Drain(AVCodecContext* enc, AVStream* stream) {
        for (;;) {
            const int got = avcodec_receive_packet(enc, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return Fail("encoding: " + AvError(got));
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int wrote = av_interleaved_write_frame(out, packet);
            if (wrote < 0) return Fail("writing: " + AvError(wrote));
        }
    }

    bool EncodePicture(const Piece& p) {
        p.picture->pts = pictures++;
        const int sent = avcodec_send_frame(video, p.picture);
        if (sent < 0) return Fail("encoding the picture: " + AvError(sent));
        return Drain(video, vstream);
    }

    bool EncodeSound(const int16_t* s, size_t frames, bool last) {
        pending.insert(pending.end(), s, s + frames * 2);
        const size_t each = size_t(audio->frame_size);
        size_t at = 0;
        while (pending.size() - at >= each * 2 || (last && pending.size() > at)) {
            const size_t n = std::min(each, (pending.size() - at) / 2);
            if (av_frame_make_writable(aframe) < 0) return Fail("out of memory");
            int16_t* dst = reinterpret_cast<int16_t*>(aframe->data[0]);
            std::memcpy(dst, pending.data() + at, n * 2 * sizeof(int16_t));
            std::fill(dst + n * 2, dst + each * 2, int16_t(0));   // the last frame padded
            aframe->pts = samples;
            samples += int64_t(each);
            at += n * 2;
            const int sent = avcodec_send_frame(audio, aframe);
            if (sent < 0) return Fail("encoding the sound: " + AvError(sent));
            if (!Drain(audio, astream)) return false;
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(at));
        return true;
    }

    void Run() {
        for (;;) {
            Piece p;
            {
                std::unique_lock<std::mutex> g(lock);
                changed.wait(g, [&] { return closing || !queue.empty(); });
                if (queue.empty()) return;
                p = std::move(queue.front());
                queue.pop_front();
            }
            changed.notify_all();
            const bool ok = EncodePicture(p) && EncodeSound(p.sound.data(), p.sound.size() / 2, false);
            {
                std::lock_guard<std::mutex> g(lock);
                spare.push_back(std::move(p));   // never more than were queued
            }
            if (!ok) return;
        }
    }
};

WebmWriter::WebmWriter() : impl_(new Impl) {}
WebmWriter::~WebmWriter() { delete impl_; }

bool WebmWriter::Open(const std::string& path, int w, int h, std::string& error) {
    Impl& m = *impl_;
    m.w = w, m.h = h;
    av_log_set_level(AV_LOG_ERROR);
    int rc = avformat_alloc_output_context2(&m.out, nullptr, "webm", path.c_str());
    if (rc < 0 || !m.out) return error = "no WebM writer: " + AvError(rc), false;

    const AVCodec* vp9 = avcodec_find_encoder_by_name("libvpx-vp9");
    const AVCodec* opus = avcodec_find_encoder_by_name("libopus");
    if (!vp9 || !opus) return error = "the FFmpeg libraries have no libvpx-vp9 or libopus encoder", false;

    // The picture: realtime speed settings, every core, a key frame every two seconds for seeking.
    m.video = avcodec_alloc_context3(vp9);
    m.video->width = w, m.video->height = h;
    m.video->pix_fmt = AV_PIX_FMT_YUV420P;
    m.video->time_base = AVRational{1, kVideoFps};
    m.video->framerate = AVRational{kVideoFps, 1};
    m.video->gop_size = 2 * kVideoFps;
    m.video->bit_rate = 0;   // a constant quality instead (below)
    m.video->thread_count = UsableCores();
    m.video->color_range = AVCOL_RANGE_MPEG, m.video->colorspace = AVCOL_SPC_SMPTE170M;   // as converted
    if (m.out->oformat->flags & AVFMT_GLOBALHEADER) m.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* vopts = nullptr;
    av_dict_set(&vopts, "deadline", "realtime", 0);
    // libvpx's fastest realtime speed, 9, is only reached through the wider "speed" name; where
    // that name is gone, 8 stays.
    av_dict_set(&vopts, "cpu-used", "8", 0);
    av_dict_set(&vopts, "speed", "9", 0);
    av_dict_set(&vopts, "row-mt", "1", 0);
    // Thin bright lines on black: at a fixed rate of bits the grid breaks up and small rocks
    // smear whenever the field is busy; at these qualities they stay clean (4 to 6 Mbit/s in
    // busy play), and it costs the encoder hardly more. The smaller the picture, the thinner
    // its lines and the finer the quality they need.
    const int64_t area = int64_t(w) * h;
    av_dict_set(&vopts, "crf", area >= 700000 ? "38" : area >= 280000 ? "33" : "28", 0);
    av_dict_set(&vopts, "lag-in-frames", "0", 0);
    av_dict_set(&vopts, "tile-columns", w >= 1024 ? "2" : "1", 0);
    rc = avcodec_open2(m.video, vp9, &vopts);
    av_dict_free(&vopts);
    if (rc < 0) return error = "the VP9 encoder: " + AvError(rc), false;

    // The sound: stereo at 48 kHz.
    m.audio = avcodec_alloc_context3(opus);
    m.audio->sample_rate = kTrackRate;
    m.audio->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&m.audio->ch_layout, 2);
    m.audio->bit_rate = 96000;
    m.audio->time_base = AVRational{1, kTrackRate};
    if (m.out->oformat->flags & AVFMT_GLOBALHEADER) m.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(m.audio, opus, nullptr);
    if (rc < 0) return error = "the Opus encoder: " + AvError(rc), false;

    m.vstream = avformat_new_stream(m.out, nullptr);
    m.astream = avformat_new_stream(m.out, nullptr);
    if (!m.vstream || !m.astream) return error = "out of memory", false;
    avcodec_parameters_from_context(m.vstream->codecpar, m.video);
    avcodec_parameters_from_context(m.astream->codecpar, m.audio);
    m.vstream->time_base = m.video->time_base;
    m.astream->time_base = m.audio->time_base;

    m.aframe = av_frame_alloc();
    m.packet = av_packet_alloc();
    if (!m.aframe || !m.packet) return error = "out of memory", false;
    m.aframe->format = AV_SAMPLE_FMT_S16, m.aframe->nb_samples = m.audio->frame_size;
    m.aframe->sample_rate = kTrackRate;
    av_channel_layout_copy(&m.aframe->ch_layout, &m.audio->ch_layout);
    if (av_frame_get_buffer(m.aframe, 0) < 0) return error = "out of memory", false;
    // The pictures in turn: one being filled, the ones queued, one being encoded.
    for (size_t i = 0; i < kQueued + 2; ++i) {
        Piece p;
        p.picture = av_frame_alloc();
        if (p.picture) {
            p.picture->format = AV_PIX_FMT_YUV420P, p.picture->width = w, p.picture->height = h;
            p.picture->color_range = AVCOL_RANGE_MPEG, p.picture->colorspace = AVCOL_SPC_SMPTE170M;
        }
        m.spare.push_back(std::move(p));
        if (!m.spare.back().picture || av_frame_get_buffer(m.spare.back().picture, 0) < 0)
            return error = "out of memory", false;
    }

    rc = avio_open(&m.out->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return error = AvError(rc), false;
    rc = avformat_write_header(m.out, nullptr);
    if (rc < 0) return error = "writing: " + AvError(rc), false;
    m.header_written = true;
    m.worker = std::thread([&m] { m.Run(); });
    return true;
}

bool WebmWriter::Add(const uint32_t* pixels, const int16_t* sound, int sound_frames) {
    Impl& m = *impl_;
    std::unique_lock<std::mutex> g(m.lock);
    // Room in the queue means a spare picture too: there are two more than the queue holds.
    m.changed.wait(g, [&] { return m.failed || (m.queue.size() < kQueued && !m.spare.empty()); });
    if (m.failed || !m.worker.joinable()) return false;
    Piece p = std::move(m.spare.back());
    m.spare.pop_back();
    g.unlock();
    // Converted here, on the game's thread, while the worker encodes the one before.
    AVFrame* f = p.picture;
    if (av_frame_make_writable(f) < 0) {
        av_frame_free(&p.picture);
        return m.Fail("out of memory");
    }
    ToYuv420(pixels, m.w, m.h, m.w, f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2]);
    p.sound.assign(sound, sound + size_t(sound_frames) * 2);
    g.lock();
    m.queue.push_back(std::move(p));
    g.unlock();
    m.changed.notify_all();
    return true;
}

bool WebmWriter::Finish(std::string& error) {
    Impl& m = *impl_;
    m.Stop();
    bool ok = !m.failed && m.header_written;
    if (ok) ok = m.EncodeSound(nullptr, 0, true);
    if (ok) {
        avcodec_send_frame(m.video, nullptr);
        ok = m.Drain(m.video, m.vstream);
    }
    if (ok) {
        avcodec_send_frame(m.audio, nullptr);
        ok = m.Drain(m.audio, m.astream);
    }
    if (ok) {
        const int rc = av_write_trailer(m.out);
        if (rc < 0) ok = m.Fail("writing: " + AvError(rc));
    }
    if (m.out && m.out->pb) {
        if (avio_closep(&m.out->pb) < 0 && ok) ok = m.Fail("closing the file");
    }
    if (!ok) error = m.error.empty() ? "not opened" : m.error;
    return ok;
}
