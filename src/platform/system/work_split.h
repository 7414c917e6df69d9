// Splitting a piece of work in two over a helper thread kept for it: the caller does the first
// part while the helper does the second. With a single processor it all runs on the caller.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace plat {
namespace detail {

class WorkSplitter {
public:
    WorkSplitter() = default;
    WorkSplitter(const WorkSplitter&) = delete;
    WorkSplitter& operator=(const WorkSplitter&) = delete;
    ~WorkSplitter();

    // work(0, n / 2) here and work(n / 2, n) on the helper; returns when both are done. The two
    // parts must not touch the same data.
    void Split(int n, const std::function<void(int, int)>& work);

private:
    void Serve();

    std::thread helper_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int, int)>* job_ = nullptr;   // the helper's part, while it has one
    int from_ = 0, to_ = 0;
    bool stop_ = false;
};

}  // namespace detail
}  // namespace plat
