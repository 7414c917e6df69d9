// Checking uploaded replays: the game's own executable replays each one headless in a
// process of its own, under CPU, memory and wall-clock limits, in a pool of workers that
// take their work from the store.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/store.h"

namespace scores {

struct CheckerOptions {
    std::string path;          // the game's executable
    int seconds = 120;         // wall-clock bound of one check, and its CPU-time limit
    long memory_mb = 1024;     // address-space limit of the checking process
    std::string scratch;       // a folder for replay files and the checker's HOME
};

// Runs `path --replay FILE --check` once. A verdict always comes back, except when the
// checker could not be started at all (`started` false): then nothing should be recorded.
// "ok SCORE WAVE FRAMES" with status 0 reproduces; "unverifiable: …" with status 3 (another
// build's replay that diverged) is neither reproduced nor refuted; anything else rejects.
Verdict RunChecker(const CheckerOptions& options, const std::string& replay_file, bool& started);

// The checker beside this program (`self` is its path), else `zerov-vexon` on the PATH;
// empty when neither exists.
std::string DefaultChecker(const std::string& self);

// Workers that take jobs from the store and check them, and one that drops the bodies of
// rejected replays once they have been kept `keep_spent_seconds`.
class VerifierPool {
public:
    VerifierPool(Store& store, CheckerOptions options, int workers, int keep_spent_seconds = 3600);
    ~VerifierPool();
    void Start();
    // Something was uploaded: an idle worker looks at once instead of at its next round.
    void Wake();
    void Stop();
    int64_t checked() const { return checked_; }

private:
    void Work(int index);
    void KeepHouse();

    Store& store_;
    CheckerOptions options_;
    int workers_;
    int keep_spent_seconds_;
    std::mutex m_;
    std::condition_variable cv_, house_cv_;
    bool stopping_ = false;
    int wakes_ = 0;
    std::atomic<int64_t> checked_{0};
    std::vector<std::thread> threads_;
};

}  // namespace scores
