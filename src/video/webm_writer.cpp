// Writing a WebM file with the FFmpeg libraries: VP9 (libvpx, tuned for speed) and Opus
// (libopus). The game thread hands pictures in, already in the encoder's colours; workers
// encode the key-frame groups side by side and write them in order while the game draws on.
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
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

// Pictures waiting for each encoder, at most. One encoder needs only a few. Two only work
// side by side when the game runs well into the next group while the other encoder still
// works on its own, so each gets a deeper queue, about 48 MB of pictures (42 at 1024x768;
// 3 pictures each kept one encoder busy at a time and gained nothing).
constexpr size_t kQueuedAlone = 3;
constexpr size_t kQueuedBytes = size_t(48) << 20;
constexpr int kGroup = 2 * kVideoFps;   // pictures from one key frame to the next

struct Piece {
    AVFrame* picture = nullptr;   // Y, Cb, Cr planes of the writer's size
    int64_t number = 0;           // the picture's place in the video
};

// The VP9 encoder as every group is made: realtime speed settings, a constant quality, a key
// frame every two seconds for seeking.
AVCodecContext* OpenVp9(const AVCodec* vp9, int w, int h, int threads, bool global_header, std::string& error) {
    AVCodecContext* c = avcodec_alloc_context3(vp9);
    if (!c) return error = "out of memory", nullptr;
    c->width = w, c->height = h;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, kVideoFps};
    c->framerate = AVRational{kVideoFps, 1};
    c->gop_size = kGroup;
    c->bit_rate = 0;   // a constant quality instead (below)
    c->thread_count = threads;
    c->color_range = AVCOL_RANGE_MPEG, c->colorspace = AVCOL_SPC_SMPTE170M;   // as converted
    if (global_header) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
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
    const int rc = avcodec_open2(c, vp9, &vopts);
    av_dict_free(&vopts);
    if (rc < 0) {
        avcodec_free_context(&c);
        return error = "the VP9 encoder: " + AvError(rc), nullptr;
    }
    return c;
}

// The packets of one key-frame group, held until the groups before it are in the file.
struct Group {
    std::deque<AVPacket*> packets;
    bool done = false;   // its encoder has moved past it
};

}  // namespace

// The groups go in turn to the encoders (two where two cores are usable, one otherwise), each
// on a worker of its own; one more worker writes their packets in the groups' order, the
// sound in between. Every group starts with a key frame and is encoded at a constant quality,
// so it needs nothing from the one before.
struct WebmWriter::Impl {
    struct Encoder {
        AVCodecContext* ctx = nullptr;
        AVPacket* packet = nullptr;
        std::thread worker;
        std::deque<Piece> in;
        bool ended = false;
    };

    AVFormatContext* out = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* vstream = nullptr;
    AVStream* astream = nullptr;
    AVFrame* aframe = nullptr;
    AVPacket* packet = nullptr;
    int w = 0, h = 0;
    const AVCodec* vp9 = nullptr;   // how every group's encoder is made
    int threads = 1;
    bool global_header = false;
    size_t queued = kQueuedAlone;   // pictures waiting for each encoder, at most
    int64_t pictures = 0, samples = 0;
    std::vector<int16_t> pending;   // sound not yet a whole Opus frame
    bool header_written = false;

    std::vector<Encoder> encoders;
    std::thread writer;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Piece> spare;                   // pictures the encoders are done with
    std::deque<std::vector<int16_t>> sounds;    // each picture's sound, for the writer
    std::map<int64_t, Group> groups;            // encoded, not yet written
    int64_t next_group = 0;                     // the group the file needs next
    bool closing = false, failed = false;
    std::string error;

    ~Impl() {
        Stop();
        for (Encoder& e : encoders) {
            for (Piece& p : e.in) av_frame_free(&p.picture);
            avcodec_free_context(&e.ctx);
            av_packet_free(&e.packet);
        }
        for (Piece& p : spare) av_frame_free(&p.picture);
        for (auto& [n, g] : groups)
            for (AVPacket*& p : g.packets) av_packet_free(&p);
        av_frame_free(&aframe);
        av_packet_free(&packet);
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
        for (Encoder& e : encoders)
            if (e.worker.joinable()) e.worker.join();
        if (writer.joinable()) writer.join();
    }

    bool Fail(const std::string& why) {
        std::lock_guard<std::mutex> g(lock);
        if (!failed) error = why;
        failed = true;
        changed.notify_all();
        return false;
    }

    bool Write(AVPacket* p, AVRational from, AVStream* stream) {
        av_packet_rescale_ts(p, from, stream->time_base);
        p->stream_index = stream->index;
        const int wrote = av_interleaved_write_frame(out, p);
        if (wrote < 0) return Fail("writing: " + AvError(wrote));
        return true;
    }

    // ---- The encoders' side ----
    // Every packet encoder `k` has ready, to its group.
    bool Collect(size_t k) {
        Encoder& e = encoders[k];
        for (;;) {
            const int got = avcodec_receive_packet(e.ctx, e.packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return Fail("encoding: " + AvError(got));
            const int64_t group = e.packet->pts / kGroup;
            AVPacket* held = av_packet_alloc();
            if (!held) return Fail("out of memory");
            av_packet_move_ref(held, e.packet);
            std::lock_guard<std::mutex> g(lock);
            Group& to = groups[group];
            if (to.done) {   // a picture the encoder held back past its group's end: never with no lag
                av_packet_free(&held);
                failed = true;
                if (error.empty()) error = "encoding: a picture came out after its group";
                changed.notify_all();
                return false;
            }
            to.packets.push_back(held);
            changed.notify_all();
        }
    }

    // A group already written is gone, and stays gone.
    void MarkDone(int64_t group) {
        std::lock_guard<std::mutex> g(lock);
        if (group >= next_group) groups[group].done = true;
        changed.notify_all();
    }

    void RunEncoder(size_t k) {
        Encoder& e = encoders[k];
        int64_t group = -1;
        for (;;) {
            Piece p;
            {
                std::unique_lock<std::mutex> g(lock);
                changed.wait(g, [&] { return failed || closing || !e.in.empty(); });
                if (failed) return;
                if (e.in.empty()) break;
                p = std::move(e.in.front());
                e.in.pop_front();
            }
            changed.notify_all();
            const int64_t mine = p.number / kGroup;
            bool ok = true;
            if (mine != group) {
                // Each group from an encoder of its own: libvpx carries what it learnt across
                // a key frame, so only a fresh one makes a group the same whichever worker,
                // and however many, encoded it.
                if (group >= 0) {
                    avcodec_send_frame(e.ctx, nullptr);
                    ok = Collect(k);
                    MarkDone(group);
                    avcodec_free_context(&e.ctx);
                    std::string why;
                    e.ctx = ok ? OpenVp9(vp9, w, h, threads, global_header, why) : nullptr;
                    if (ok && !e.ctx) ok = Fail(why);
                }
                group = mine;
                // What waits to be written stays within about a group: this one starts only
                // once every group but the one just before it is in the file.
                std::unique_lock<std::mutex> g(lock);
                changed.wait(g, [&] { return failed || next_group >= group - 1; });
                ok = ok && !failed;
            }
            if (ok) {
                p.picture->pts = p.number;
                p.picture->pict_type = p.number % kGroup == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
                const int sent = avcodec_send_frame(e.ctx, p.picture);
                ok = sent >= 0 ? Collect(k) : Fail("encoding the picture: " + AvError(sent));
            }
            {
                std::lock_guard<std::mutex> g(lock);
                spare.push_back(std::move(p));   // never more than were made
            }
            changed.notify_all();
            if (!ok) return;
        }
        // No more pictures: whatever the encoder still holds, then its last group is whole.
        avcodec_send_frame(e.ctx, nullptr);
        const bool ok = Collect(k);
        std::lock_guard<std::mutex> g(lock);
        if (ok && group >= next_group) groups[group].done = true;
        e.ended = true;
        changed.notify_all();
    }

    // ---- The writer's side ----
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
            if (!DrainSound()) return false;
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(at));
        return true;
    }

    bool DrainSound() {
        for (;;) {
            const int got = avcodec_receive_packet(audio, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return Fail("encoding: " + AvError(got));
            if (!Write(packet, audio->time_base, astream)) return false;
        }
    }

    bool AllEnded() const {
        for (const Encoder& e : encoders)
            if (!e.ended) return false;
        return true;
    }

    // The sound as it comes, the pictures' packets group by group in order; the muxer
    // interleaves the two.
    void RunWriter() {
        const AVRational tb{1, kVideoFps};
        for (;;) {
            std::vector<int16_t> sound;
            AVPacket* p = nullptr;
            {
                std::unique_lock<std::mutex> g(lock);
                auto ready = [&] {
                    if (failed || !sounds.empty()) return true;
                    auto at = groups.find(next_group);
                    if (at != groups.end() && (!at->second.packets.empty() || at->second.done)) return true;
                    return closing && AllEnded();
                };
                changed.wait(g, ready);
                if (failed) return;
                if (!sounds.empty()) {
                    sound = std::move(sounds.front());
                    sounds.pop_front();
                } else {
                    auto at = groups.find(next_group);
                    if (at == groups.end()) {
                        if (groups.empty()) return;   // every encoder ended, everything written
                        ++next_group;                 // a group no picture fell in (the video ended)
                        changed.notify_all();
                        continue;
                    }
                    if (!at->second.packets.empty()) {
                        p = at->second.packets.front();
                        at->second.packets.pop_front();
                    } else {
                        groups.erase(at);
                        ++next_group;
                        changed.notify_all();
                        continue;
                    }
                }
            }
            if (p) {
                const bool ok = Write(p, tb, vstream);
                av_packet_free(&p);
                if (!ok) return;
            } else if (!EncodeSound(sound.data(), sound.size() / 2, false)) {
                return;
            }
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
    m.vp9 = vp9;
    m.global_header = (m.out->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    // libvpx's own threads leave much of a second core idle within a picture; two encoders on
    // alternate groups keep both busy. Each gets its share of the cores.
    const int cores = UsableCores();
    const int count = cores >= 2 ? 2 : 1;
    m.threads = std::max(1, cores / count);
    const size_t picture = size_t(w) * size_t(h) * 3 / 2;
    if (count > 1) m.queued = std::clamp(kQueuedBytes / std::max<size_t>(picture, 1), kQueuedAlone, size_t(kGroup));
    m.encoders.resize(size_t(count));
    for (Impl::Encoder& e : m.encoders) {
        e.ctx = OpenVp9(vp9, w, h, m.threads, m.global_header, error);
        if (!e.ctx) return false;
        e.packet = av_packet_alloc();
        if (!e.packet) return error = "out of memory", false;
    }

    // The sound: stereo at 48 kHz.
    m.audio = avcodec_alloc_context3(opus);
    m.audio->sample_rate = kTrackRate;
    m.audio->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&m.audio->ch_layout, 2);
    m.audio->bit_rate = 96000;
    m.audio->time_base = AVRational{1, kTrackRate};
    if (m.global_header) m.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(m.audio, opus, nullptr);
    if (rc < 0) return error = "the Opus encoder: " + AvError(rc), false;

    m.vstream = avformat_new_stream(m.out, nullptr);
    m.astream = avformat_new_stream(m.out, nullptr);
    if (!m.vstream || !m.astream) return error = "out of memory", false;
    avcodec_parameters_from_context(m.vstream->codecpar, m.encoders[0].ctx);
    avcodec_parameters_from_context(m.astream->codecpar, m.audio);
    m.vstream->time_base = AVRational{1, kVideoFps};
    m.astream->time_base = m.audio->time_base;

    m.aframe = av_frame_alloc();
    m.packet = av_packet_alloc();
    if (!m.aframe || !m.packet) return error = "out of memory", false;
    m.aframe->format = AV_SAMPLE_FMT_S16, m.aframe->nb_samples = m.audio->frame_size;
    m.aframe->sample_rate = kTrackRate;
    av_channel_layout_copy(&m.aframe->ch_layout, &m.audio->ch_layout);
    if (av_frame_get_buffer(m.aframe, 0) < 0) return error = "out of memory", false;
    // The pictures in turn: for each encoder the ones queued and one being encoded, and one
    // being filled.
    for (size_t i = 0; i < (m.queued + 1) * m.encoders.size() + 1; ++i) {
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
    for (size_t k = 0; k < m.encoders.size(); ++k)
        m.encoders[k].worker = std::thread([&m, k] { m.RunEncoder(k); });
    m.writer = std::thread([&m] { m.RunWriter(); });
    return true;
}

bool WebmWriter::Add(const uint32_t* pixels, const int16_t* sound, int sound_frames) {
    Impl& m = *impl_;
    if (!m.writer.joinable()) return false;
    const int64_t number = m.pictures;
    Impl::Encoder& e = m.encoders[size_t((number / kGroup) % int64_t(m.encoders.size()))];
    std::unique_lock<std::mutex> g(m.lock);
    m.changed.wait(g, [&] { return m.failed || (e.in.size() < m.queued && !m.spare.empty()); });
    if (m.failed) return false;
    Piece p = std::move(m.spare.back());
    m.spare.pop_back();
    g.unlock();
    // Converted here, on the game's thread, while the encoders work on the ones before.
    AVFrame* f = p.picture;
    if (av_frame_make_writable(f) < 0) {
        av_frame_free(&p.picture);
        return m.Fail("out of memory");
    }
    ToYuv420(pixels, m.w, m.h, m.w, f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2]);
    p.number = number;
    ++m.pictures;
    g.lock();
    e.in.push_back(std::move(p));
    m.sounds.emplace_back(sound, sound + size_t(sound_frames) * 2);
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
        avcodec_send_frame(m.audio, nullptr);
        ok = m.DrainSound();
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

