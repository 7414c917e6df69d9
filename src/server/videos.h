// Videos of verified replays: workers that take each verified replay without a video from
// the store, have the checker render it in a limited, confined process, and put the WebM and
// its poster into the videos folder (shared by every instance on one database).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/store.h"
#include "server/verify.h"

namespace scores {

// ---- Where videos are kept ----

struct VideoOptions {
    std::string dir;              // the videos folder; empty: no videos
    std::string size = "1024x768";
    int seconds = 600;            // CPU-time limit of one rendering
    int wall_seconds = 1800;      // wall-clock bound of one rendering
    long file_mb = 1024;          // the largest video a checker may write
};

// The bounds of one rendering of a game of `frames` frames: the options' own, plus more for every
// second of the game (a longer game takes longer to draw and encode), in proportion to the
// videos' area against 1024x768.
struct VideoBounds {
    long seconds, wall_seconds;
};
VideoBounds BoundsFor(const VideoOptions& video, uint32_t frames);

// "ID.webm" and "ID.png" of replay `id` in `dir`.
std::string VideoFile(const std::string& dir, int64_t id);
std::string PosterFile(const std::string& dir, int64_t id);

// Renders the replay `body` (a game of `frames` frames, which sets its bounds) into the
// checker's home and moves the video and poster into `video.dir` under their final names
// (through a hidden file in that folder, renamed, so a reader never sees half a file). True
// when both are there; `retry` as RunChecker's.
bool RenderVideo(const CheckerOptions& checker, const VideoOptions& video, int index, int64_t id,
                 const std::string& body, uint32_t frames, bool& retry, std::string& detail);

// ---- The pool of workers ----

class VideoPool {
public:
    VideoPool(Store& store, CheckerOptions checker, VideoOptions video, int workers);
    ~VideoPool();
    void Start();
    // A replay was verified: an idle worker looks at once.
    void Wake();
    void Stop();
    int64_t rendered() const { return rendered_; }

private:
    void Work(int index);

    Store& store_;
    CheckerOptions checker_;
    VideoOptions video_;
    int workers_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    int wakes_ = 0;
    std::atomic<int64_t> rendered_{0};
    std::vector<std::thread> threads_;
};

}  // namespace scores
