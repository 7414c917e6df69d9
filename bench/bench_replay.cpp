// Recorded games: what recording costs a frame, and how fast a recorded game is checked.
//
// BM_PresentPlain / BM_PresentRecording: presenting one frame on the headless backend (nothing
// kept of the frame's drawing) during a game, without and with the recorder. The recorder
// looks at the keyboard before and after input is gathered, notes the changes, and takes the
// field's digest every 60th frame; a key changes every 10 frames here, more than a player's
// hands do. "recording_us_per_frame" is the difference in processor time. Target: under 1 µs.
// BM_CheckDemo: `--replay FILE --check` of the deep demo (a game to wave 5 and beyond, with
// saucers, motherships and sentries) on one core. "times_real_time" is the game's length at
// 60 frames per second over the time the check took. Target: at least 200.
#include <benchmark/benchmark.h>

#include <time.h>


#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "play/play.h"
#include "replay/replay.h"

namespace {

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void StartProgram() {
    plat::UseHeadlessBackend();
    headless::Reset();
    ResetAllState();
    StartUp();
    headless::SetRecording(false);
    SeedRnd(1);
    Cleartypes(1);
    ResetGame(0);
    // A field to digest: a first wave, shots and a craft.
    for (int i = 0; i < 6; ++i) AddEnemies(Rand(0, 1023), Rand(0, 767), 3, 1.0f);
    for (int i = 0; i < 10; ++i) AddPlayerBullet(0), PlayerFireDelay = 0;
    AddBoss(4, 100, 100, 0);
    AddPowerups(300, 300);
}

// A key going down or up every 10 frames, as the frame hook of the headless backend.
void ChangingKeys() {
    headless::SetFrameHook([](long f) {
        if (f % 10 == 0) {
            const int k = (f / 10) % 2 == 0 ? key::Left : key::Right;
            if (plat::KeyDown(k)) headless::ReleaseKey(k);
            else headless::PressKey(k);
        }
    });
}

double PresentLoop(long n) {
    const double t0 = ThreadSeconds();
    for (long i = 0; i < n; ++i) plat::Flip();
    return ThreadSeconds() - t0;
}

void BM_PresentPlain(benchmark::State& state) {
    StartProgram();
    ChangingKeys();
    for (auto _ : state) plat::Flip();
    headless::SetFrameHook(nullptr);
}
BENCHMARK(BM_PresentPlain);

void BM_PresentRecording(benchmark::State& state) {
    StartProgram();
    ChangingKeys();
    constexpr long kChunk = 100000;   // a fresh recording now and then keeps its memory in check
    BeginGameRecording();
    long frames = 0;
    double recording = 0;
    for (auto _ : state) {
        plat::Flip();
        if (++frames % kChunk == 0) {
            state.PauseTiming();
            ResetReplayState();
            BeginGameRecording();
            state.ResumeTiming();
        }
    }
    // The same number of frames again, without and with the recorder, in processor time.
    const long n = std::max<long>(frames, 200000);
    ResetReplayState();
    const double plain = PresentLoop(n);
    BeginGameRecording();
    recording = PresentLoop(std::min<long>(n, kMostReplayFrames - 1));
    const double per_plain = plain / double(n), per_rec = recording / double(std::min<long>(n, kMostReplayFrames - 1));
    state.counters["recording_us_per_frame"] = (per_rec - per_plain) * 1e6;
    ResetReplayState();
    headless::SetFrameHook(nullptr);
}
BENCHMARK(BM_PresentRecording);

void BM_CheckDemo(benchmark::State& state) {
    const std::string path = std::string(ZV_DEMO_DIR) + "/deep.zvr";
    Replay r;
    const std::string why = ReadReplayFile(path, r);
    if (!why.empty()) {
        state.SkipWithError(("cannot read the demo: " + why).c_str());
        return;
    }
    plat::UseHeadlessBackend();
    headless::Reset();
    ResetAllState();
    StartUp();
    headless::SetRecording(false);
    double cpu = 0;
    bool ok = true;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        const PlaybackResult res = CheckReplay(r);
        cpu += ThreadSeconds() - t0;
        ok = ok && res.ended_as_recorded;
    }
    if (!ok) state.SkipWithError("the demo did not end as recorded");
    const double per_check = cpu / double(state.iterations());
    state.counters["frames"] = r.frames;
    state.counters["times_real_time"] = (r.frames / 60.0) / per_check;
    state.counters["us_per_frame"] = per_check / r.frames * 1e6;
}
BENCHMARK(BM_CheckDemo)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
