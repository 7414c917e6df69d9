// Highway's timer resolution, for the program only. Its library works the figure out as soon as
// it is loaded, before main(), by reading its timer back to back for a few milliseconds; only
// its benchmarking helpers ever read the figure, and the game never calls them. The program's
// own definition takes the library's place (the library asks for it through the dynamic linker)
// and takes a few dozen readings instead, so the game starts that much sooner.
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#include <chrono>
#endif

namespace hwy {
namespace platform {

uint64_t TimerResolution() {
    uint64_t best = ~uint64_t{0};
    for (int i = 0; i < 64; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        _mm_lfence();
        const uint64_t a = __rdtsc();
        _mm_lfence();
        const uint64_t b = __rdtsc();
#else
        const uint64_t a = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        const uint64_t b = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
        if (b > a && b - a < best) best = b - a;
    }
    return best == ~uint64_t{0} ? 1 : best;
}

}  // namespace platform
}  // namespace hwy
