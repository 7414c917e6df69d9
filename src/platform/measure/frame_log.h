// One line of the frame log (ZV_FRAME_LOG, see run_hooks.cpp): the clocks read just after a
// frame is presented and the line they make, as scripts/bench_window.sh reads it. Shared by
// the game's run hooks and tools/window_floor.
#pragma once

#include <cstdio>
#include <ctime>

namespace plat {
namespace detail {

struct FrameStamp {
    long long real_ns = 0;   // since the epoch
    long long cpu_ns = 0;    // used by the whole process so far, every thread
};

inline FrameStamp StampNow() {
    timespec t{}, cpu{};
    clock_gettime(CLOCK_REALTIME, &t);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return {static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec,
            static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec};
}

// "<frame> <real ns> <1 when lit, else 0> <cpu ns>"
inline void WriteFrameLogLine(std::FILE* log, long frame, const FrameStamp& at, bool lit) {
    std::fprintf(log, "%ld %lld %d %lld\n", frame, at.real_ns, lit ? 1 : 0, at.cpu_ns);
}

}  // namespace detail
}  // namespace plat
