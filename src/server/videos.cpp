// The video workers: one replay at a time from the store, rendered by the checker under the
// video bounds into its scratch home, then moved whole into the videos folder.
#include "server/videos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "server/request_log.h"

namespace scores {
namespace {

// Puts `from` at `to` whole: renamed when both are on one file system, else copied into a
// hidden file beside `to`, synced, and renamed. `from` is gone afterwards either way.
bool MoveInto(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    namespace fs = std::filesystem;
    const fs::path target(to);
    const std::string part = (target.parent_path() / ("." + target.filename().string() + ".part-" +
                                                       std::to_string(::getpid()))).string();
    std::error_code ec;
    bool ok = fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    if (ok) {
        const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
    }
    ok = ok && std::rename(part.c_str(), to.c_str()) == 0;
    if (!ok) std::remove(part.c_str());
    std::remove(from.c_str());
    return ok;
}

}  // namespace

VideoBounds BoundsFor(const VideoOptions& video, uint32_t frames) {
    // Measured: a 1024x768 video takes about 1.2 s of processor time for each second of the
    // game (drawing, sound and VP9 together), and about 0.6 s of wall time on two cores. The
    // allowance is three times that, so that a loaded machine or a slower processor still makes
    // it, and a bound all the same.
    int w = 1024, h = 768;
    std::sscanf(video.size.c_str(), "%dx%d", &w, &h);
    const double area = std::max(1.0, double(w) * double(h) / (1024.0 * 768.0));
    const double game_seconds = double(frames) / 60.0;
    VideoBounds b;
    b.seconds = video.seconds + long(std::ceil(game_seconds * 4.0 * area));
    b.wall_seconds = video.wall_seconds + long(std::ceil(game_seconds * 8.0 * area));
    return b;
}

std::string VideoFile(const std::string& dir, int64_t id) { return dir + "/" + std::to_string(id) + ".webm"; }
std::string PosterFile(const std::string& dir, int64_t id) { return dir + "/" + std::to_string(id) + ".png"; }

bool RenderVideo(const CheckerOptions& checker, const VideoOptions& video, int index, int64_t id,
                 const std::string& body, uint32_t frames, bool& retry, std::string& detail) {
    retry = false;
    // The checker reads its replay from the scratch folder and writes only into its home.
    const std::string stem = "video-" + std::to_string(index);
    const std::string replay = checker.scratch + "/" + stem + ".zvr";
    const std::string home = CheckerHome(checker);
    ::mkdir(home.c_str(), 0700);
    const std::string webm = home + "/" + stem + ".webm", png = home + "/" + stem + ".png";
    std::remove(webm.c_str());
    std::remove(png.c_str());
    FILE* f = std::fopen(replay.c_str(), "wb");
    bool written = f && std::fwrite(body.data(), 1, body.size(), f) == body.size();
    if (f) written = std::fclose(f) == 0 && written;
    if (!written) {
        std::remove(replay.c_str());
        detail = "cannot write the replay into the scratch folder";
        retry = true;
        return false;
    }
    const VideoBounds b = BoundsFor(video, frames);
    CheckerOptions bounds = checker;
    bounds.seconds = int(std::min(b.seconds, 4L * 86400));
    bounds.wall_seconds = int(std::min(b.wall_seconds, 16L * 86400));
    bool started = false;
    const Verdict v = RunChecker(bounds, replay, started, retry,
                                 {"--video", webm, "--video-size", video.size, "--poster", png}, video.file_mb);
    std::remove(replay.c_str());
    detail = v.detail;
    if (!started) retry = true;
    struct stat st{};
    const bool made = v.reproduced && ::stat(webm.c_str(), &st) == 0 && st.st_size > 0 &&
                      ::stat(png.c_str(), &st) == 0 && st.st_size > 0;
    if (!made) {
        std::remove(webm.c_str());
        std::remove(png.c_str());
        if (v.reproduced) detail = "the checker left no video";
        return false;
    }
    // The poster first: a page shows the video once its file is there.
    if (!MoveInto(png, PosterFile(video.dir, id)) || !MoveInto(webm, VideoFile(video.dir, id))) {
        std::remove(webm.c_str());
        detail = "cannot move the video into " + video.dir;
        retry = true;
        return false;
    }
    return true;
}

VideoPool::VideoPool(Store& store, CheckerOptions checker, VideoOptions video, int workers)
    : store_(store), checker_(std::move(checker)), video_(std::move(video)), workers_(std::max(1, workers)) {}

VideoPool::~VideoPool() { Stop(); }

void VideoPool::Start() {
    for (int i = 0; i < workers_; ++i) threads_.emplace_back([this, i] { Work(i); });
}

void VideoPool::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_);
        ++wakes_;
    }
    cv_.notify_one();
}

void VideoPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void VideoPool::Work(int index) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (stopping_) return;
        }
        std::unique_ptr<VideoClaim> claim = store_.ClaimVideo();
        bool idle = !claim;
        if (claim) {
            bool retry = false;
            std::string detail;
            const auto began = std::chrono::steady_clock::now();
            const bool made = RenderVideo(checker_, video_, index, claim->replay_id, claim->body, uint32_t(std::clamp<int64_t>(claim->frames, 0, UINT32_MAX)), retry,
                                          detail);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            char took[32];
            std::snprintf(took, sizeof took, "%.3f", seconds);
            if (retry) {
                // Not the replay's fault: it waits for a later round.
                WriteLogLine("zerov-scores: the video of replay " + std::to_string(claim->replay_id) +
                             " is tried again later (" + EscapeLogField(detail) + ")");
                idle = true;
            } else if (claim->Finish(made)) {
                if (made) ++rendered_;
                WriteLogLine("zerov-scores: video of replay " + std::to_string(claim->replay_id) + ": " +
                             (made ? "made" : "failed") + " in " + took + " s" +
                             (made || detail.empty() ? "" : " (" + EscapeLogField(detail) + ")"));
            } else {
                std::fprintf(stderr, "zerov-scores: could not record the video of replay %lld\n",
                             static_cast<long long>(claim->replay_id));
                idle = true;
            }
            claim.reset();
        }
        if (idle) {
            // Another instance may verify replays on a shared database: look again within a second.
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_ || wakes_ > 0; });
            if (wakes_ > 0) --wakes_;
        }
    }
}

}  // namespace scores
