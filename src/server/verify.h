// Checking uploaded replays: the game's own checker replays each one headless in a process
// of its own, under CPU, memory and wall-clock limits and confined to its scratch folder, in
// a pool of workers that take their work from the store.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/sandbox.h"
#include "server/store.h"

namespace scores {

// ---- One check ----

// The least address space a check is given: the game's check reaches about 270 MB (most of
// it reserved, not used); below 256 MB genuine replays may fail for want of memory.
constexpr long kMinCheckMemoryMb = 256;

// The wall-clock bound when none is given: four times the CPU time, so that a check still
// ends on a machine three times busier than it has processors, and at least 30 s.
inline int DefaultWallSeconds(int cpu_seconds) { return std::max(4 * cpu_seconds, 30); }

struct CheckerOptions {
    std::string path;           // the checker: zerov-vexon-check, or the game's executable
    int seconds = 120;          // CPU-time limit of one check
    int wall_seconds = 480;     // wall-clock bound of one check
    long memory_mb = 1024;      // address-space limit of the checking process
    std::string scratch;        // a folder for replay files; the checker writes in its home/ only
    Confinement confinement = Confinement::Automatic;
};

// Runs `path --replay FILE --check` once. A verdict always comes back, except when the
// checker could not be started at all (`started` false), or when it was cut by the
// wall-clock bound while it waited for a processor (`retry`): the machine was too busy,
// which is not the replay's fault. Nothing should be recorded then; the replay waits.
// "ok SCORE WAVE FRAMES" with status 0 reproduces; "unverifiable: …" with status 3 (another
// build's replay that diverged) is neither reproduced nor refuted; anything else rejects.
// `extra` follows --check (a video's --video OUT and such); `file_mb` bounds any file the
// checker writes.
Verdict RunChecker(const CheckerOptions& options, const std::string& replay_file, bool& started, bool& retry,
                   const std::vector<std::string>& extra = {}, long file_mb = 16);
// The checker's own corner of the scratch folder, the only place it may write in.
inline std::string CheckerHome(const CheckerOptions& options) { return options.scratch + "/home"; }

// The checker beside this program (`self` is its path), else in the first folder of the PATH
// that has one: zerov-vexon-check (the game's logic without its window and sound) before
// zerov-vexon itself. Empty when there is none.
std::string DefaultChecker(const std::string& self);

// ---- The pool of workers ----

// Workers that take jobs from the store and check them, and one that drops the bodies of
// rejected replays once they have been kept `keep_spent_seconds`.
class VerifierPool {
public:
    VerifierPool(Store& store, CheckerOptions options, int workers, int keep_spent_seconds = 3600);
    ~VerifierPool();
    void Start();
    // Something was uploaded: an idle worker looks at once instead of at its next round.
    void Wake();
    // Wakes a worker for the stored upload `id` and, when a worker is idle right now and not
    // promised to another waiting upload, fewer than kMaxUploadWaits uploads wait and none
    // of `group` (an address group), waits up to `wait_ms` for this pool to record its
    // verdict. True when it did; no database connection is held while waiting.
    bool AwaitCheck(int64_t id, const std::string& group, int wait_ms);
    static constexpr int kMaxUploadWaits = 4;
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
    std::condition_variable cv_, house_cv_, checked_cv_;
    bool stopping_ = false;
    int wakes_ = 0;
    int idle_ = 0;                     // workers waiting for work
    int promised_ = 0;                 // of them, promised to waiting uploads
    std::set<std::string> waiting_;    // address groups with an upload waiting
    std::deque<int64_t> recent_;       // replays whose verdicts were recorded lately
    std::atomic<int64_t> checked_{0};
    std::vector<std::thread> threads_;
};

}  // namespace scores
