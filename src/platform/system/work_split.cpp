// The helper thread behind WorkSplitter: it sleeps until handed a part, does it, and says so.
#include "platform/system/work_split.h"

namespace plat {
namespace detail {

WorkSplitter::~WorkSplitter() {
    if (!helper_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    helper_.join();
}

void WorkSplitter::Split(int n, const std::function<void(int, int)>& work) {
    const int mid = n / 2;
    static const unsigned processors = std::thread::hardware_concurrency();   // asked once: it reads a file
    if (n < 2 || processors < 2) {
        work(0, n);
        return;
    }
    if (!helper_.joinable()) helper_ = std::thread([this] { Serve(); });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &work, from_ = mid, to_ = n;
    }
    wake_.notify_one();
    work(0, mid);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return job_ == nullptr; });
}

void WorkSplitter::Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || job_ != nullptr; });
        if (stop_) return;
        const std::function<void(int, int)>* job = job_;
        const int from = from_, to = to_;
        lock.unlock();
        (*job)(from, to);
        lock.lock();
        job_ = nullptr;
        done_.notify_one();
    }
}

}  // namespace detail
}  // namespace plat
