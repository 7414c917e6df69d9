// Start-up: from the program's entry to its first presented frame, real window under Xvfb.
// Each run starts the whole program state afresh (tables, images, window, colour ramp; the sounds
// go on decoding on a worker, and are filed once the first screen shows).
#include <benchmark/benchmark.h>

#include "game/game.h"
#include "platform/platform.h"

static void BM_StartUpToFirstFrame(benchmark::State& state) {
    plat::UseSdlBackend();
    for (auto _ : state) {
        state.PauseTiming();
        plat::Shutdown();
        ResetAllState();
        state.ResumeTiming();
        StartUp();   // ends with the colour ramp's frame, the first one presented
    }
    plat::Shutdown();
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(15);

BENCHMARK_MAIN();
