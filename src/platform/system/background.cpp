// Work aside: one thread per job, detached, sharing with its job only a small state of
// its own, so that a job dropped early (a quit in the middle) never leaves a dangling wait.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace plat {

struct BackgroundJob::State {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

BackgroundJob::BackgroundJob(std::function<void()> work) : state_(std::make_shared<State>()) {
    auto state = state_;
    auto run = [state, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> lock(state->m);
        state->done = true;
        state->cv.notify_all();
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        run();   // no thread to be had: the caller waits as it would have without one
    }
}

BackgroundJob::~BackgroundJob() = default;

bool BackgroundJob::Done() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->done;
}

bool BackgroundJob::WaitDone(int ms) {
    std::unique_lock<std::mutex> lock(state_->m);
    state_->cv.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [&] { return state_->done; });
    return state_->done;
}

}  // namespace plat
