// One frame of play in a dense scene: wave 8 with its asteroids broken into fragments,
// 20 asteroid bursts, 60 shots in flight, 8 craft of mixed kinds and 100 enemy shots, 4 floating
// powerups, a full powerup queue and 3 captions on screen. The frame runs the in-game loop's
// calls in the loop's order.
//
// BM_FrameHeadless: the game's own work (logic and the frame's draw list) on the headless
// backend with recording on. Target: under 0.2 ms. "cpu_ms_per_frame" is the same frame in
// processor time, the figure to read when other work shares the cores.
// BM_CraftMaskTests: only the pixel-exact silhouette tests one pass over the craft makes in
// that scene (each craft against the ship and every player shot, motherships and sentries
// also against every enemy shot), to show their share of the frame.
// BM_FrameOpenGL: the same on the real SDL/OpenGL path (run under Xvfb). The time is the
// frame's work plus glFinish, before presenting, so the 60 Hz cap is left out; the
// "budget" counter is that time as a share of the 16.7 ms frame; "cpu_ms_per_frame" is the CPU
// time of the whole process (the renderer's threads included) over the same span.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "audio/sound.h"
#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "platform/gl.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/cpu/headless_pixels.h"
#include "platform/sdl/renderer.h"
#include "platform/sdl/sdl_backend.h"
#include "play/play.h"
#include "render/render.h"
#ifdef ZV_BENCH_PIXMAN
#include "strips_pixman.h"
#endif

namespace {
// This thread's processor time in seconds: unlike the wall clock it does not count the time
// the machine gives to other work, so it stays meaningful on a busy machine.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

constexpr size_t kAsteroids = 40, kShots = 60, kBursts = 20, kCraft = 8, kEnemyShots = 100;
constexpr size_t kPowerups = 4, kQueued = 4, kCaptions = 3;

// Two of every family and one of each saucer, somewhere inside the field.
void AddCraft() {
    static const int kKinds[kCraft] = {1, 2, 3, 4, 5, 6, 7, 2};
    static size_t next = 0;
    const int kind = kKinds[next++ % kCraft];
    AddBoss(kind, Rand(150, 870), Rand(100, 667), kind == 2 || kind == 3 ? Rand(0, 359) : 0);
}

void AddEnemyShot() {
    AddEnemyBullet(Rand(0, 1023), Rand(0, 767), Rand(0, 359), Rand(0, 1) == 1 ? 10.0f : 9.0f);
}

void AddShot() {
    PlayerBullets& b = PlayerBullets_list.Add();
    const float h = float(Rand(0, 359));
    b.x = float(Rand(0, 1023)), b.y = float(Rand(0, 767));
    b.xspeed = 9 * sintab[int(h)], b.yspeed = -9 * costab[int(h)];
    b.angle = h, b.Life = Rand(30, 120);
}

// Wave 8: nine large asteroids each already split into its three middle ones, and the mega
// asteroid split into its three large and ten small ones.
void AddFragments() {
    for (int i = 0; i < 9; ++i) {
        const int x = Rand(0, 1023), y = Rand(0, 767);
        for (int k = 0; k < 3; ++k) AddEnemies(x, y, 2, 1.0f);
    }
    const int x = Rand(0, 1023), y = Rand(0, 767);
    for (int k = 0; k < 3; ++k) AddEnemies(x, y, 3, 1.0f);
    for (int k = 0; k < 10; ++k) AddEnemies(x, y, 1, 2.0f);
}

size_t Bursts() {
    size_t n = 0;
    Explosions_list.Walk([&](Explosions& e) { n += e.WhichKind == 0; });
    return n / 20;
}

// Keeps the scene as dense as it started: shots that hit or aged out are replaced, and the
// field and the bursts are laid out afresh when hits have thinned or crowded them.
void TopUp() {
    if (Enemies_list.Count() < kAsteroids - 4 || Enemies_list.Count() > kAsteroids + 8) {
        Enemies_list.Clear();
        AddFragments();
    }
    while (PlayerBullets_list.Count() < kShots) AddShot();
    while (Bosses_list.Count() < kCraft) AddCraft();
    while (EnemyBullets_list.Count() < kEnemyShots) AddEnemyShot();
    size_t bursts = Bursts();
    if (bursts > kBursts + 4) {
        Explosions_list.Clear();
        bursts = 0;
    }
    for (; bursts < kBursts; ++bursts) AddExplosions(Rand(0, 1023), Rand(0, 767), 2, 0);
    while (Powerups_list.Count() < kPowerups) AddPowerups(Rand(32, 1000), Rand(32, 730));
    while (Powerups_list.Count() > kPowerups) Powerups_list.Remove(*Powerups_list.First());   // the queue delivered
    if (PowerupQue_list.Count() < kQueued) AddPowerupsToQue(int(kQueued - PowerupQue_list.Count()));
    while (PowerupInfo_list.Count() < kCaptions) {
        PowerupInfo& c = PowerupInfo_list.Add();
        c.x = 32, c.y = 600, c.count = 180, c.mode = 1, c.text = "Splitting the atom";
    }
    Dead = 0;   // the ship flies on: losing it is the life-lost sequence, not a frame of play
}

void BuildScene() {
    Cleartypes(1);
    ResetGame(0);
    Wave = 8, Lives = 4, Score = 0, IntermissionCounter = 0, GracePeriod = 0, SoundON = 1;
    NextBonusAt = 40000, NextBonusAt2 = 30000;
    SeedRnd(2024);
    TopUp();
    // The player turns and thrusts all the time.
    leftkey = key::Left, thrustkey = key::AltLeft;
}

// The dense scene on a fresh headless backend that records what is drawn.
void HeadlessScene() {
    plat::UseHeadlessBackend();
    headless::Reset();
    ResetAllState();
    StartUp();
    headless::SetRecording(true);
    BuildScene();
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename Finish>
void RunFrames(benchmark::State& state, Finish finish, void (*present)()) {
    using Clock = std::chrono::steady_clock;
    double total = 0, cpu = 0;
    size_t asteroids = 0, shots = 0, effects = 0, craft = 0, enemy_shots = 0, powerups = 0, captions = 0;
    for (auto _ : state) {
        TopUp();
        asteroids += Enemies_list.Count(), shots += PlayerBullets_list.Count(), effects += Explosions_list.Count();
        craft += Bosses_list.Count(), enemy_shots += EnemyBullets_list.Count();
        powerups += Powerups_list.Count(), captions += PowerupInfo_list.Count();
        const auto t0 = Clock::now();
        const double c0 = ProcessCpuSeconds();
        PlayFrame();
        finish();
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        cpu += ProcessCpuSeconds() - c0;
        state.SetIterationTime(dt);
        total += dt;
        present();
    }
    const double n = double(state.iterations());
    state.counters["asteroids"] = double(asteroids) / n;
    state.counters["shots"] = double(shots) / n;
    state.counters["effects"] = double(effects) / n;
    state.counters["craft"] = double(craft) / n;
    state.counters["enemy_shots"] = double(enemy_shots) / n;
    state.counters["powerups"] = double(powerups) / n;
    state.counters["captions"] = double(captions) / n;
    state.counters["ms_per_frame"] = total / n * 1000.0;
    state.counters["budget"] = total / n / (1.0 / 60.0);
    state.counters["cpu_ms_per_frame"] = cpu / n * 1000.0;
}
}  // namespace

static void BM_FrameHeadless(benchmark::State& state) {
    HeadlessScene();
    headless::PressKey(key::Left);
    headless::PressKey(key::AltLeft);
    // Presenting on the headless backend only hands the frame's record over.
    RunFrames(state, [] {}, [] { plat::Flip(); });
    headless::ReleaseAllKeys();
}
BENCHMARK(BM_FrameHeadless)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

static void BM_CraftMaskTests(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    HeadlessScene();
    size_t tests = 0, hits = 0;
    double total = 0, cpu = 0;
    for (auto _ : state) {
        // The scene moves on as in play, so the craft meet the shots at ever new places.
        TopUp();
        PlayFrame();
        plat::Flip();
        TopUp();
        const auto t0 = Clock::now();
        const double c0 = ThreadSeconds();
        Bosses_list.Walk([&](Bosses& b) {
            const plat::Image* mask = CraftMask(b.WhichOne);
            hits += CraftTouches(b, mask, shipimage, int(player_x), int(player_y), player_turnangle);
            PlayerBullets_list.Walk([&](PlayerBullets& s) {
                hits += CraftTouches(b, mask, BulletImage, int(s.x), int(s.y), 0.0f);
            });
            tests += 1 + PlayerBullets_list.Count();
            if (b.WhichOne > 3) return;
            EnemyBullets_list.Walk([&](EnemyBullets& s) {
                hits += CraftTouches(b, mask, BulletImage, int(s.x), int(s.y), 0.0f);
            });
            tests += EnemyBullets_list.Count();
        });
        cpu += ThreadSeconds() - c0;
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(dt);
        total += dt;
    }
    const double n = double(state.iterations());
    state.counters["cpu_us_per_pass"] = cpu / n * 1e6;
    state.counters["tests_per_pass"] = double(tests) / n;
    state.counters["hits_per_pass"] = double(hits) / n;
    state.counters["us_per_pass"] = total / n * 1e6;
}
BENCHMARK(BM_CraftMaskTests)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The dense scene on the real OpenGL path, its strips sent one by one or gathered into batches,
// the grid as strips or as one picture.
static void FrameOpenGL(benchmark::State& state, bool batched, bool grid_picture) {
    plat::UseSdlBackend();
    ResetAllState();
    StartUp();
    if (!plat::WindowOpen()) {
        state.SkipWithError("no window (run under Xvfb)");
        return;
    }
    gl::SetBatching(batched);
    gl::SetBandLayers(grid_picture);
    BuildScene();
    // The 60 Hz cap lies in presenting, which is left out of the time.
    RunFrames(state, [] { glFinish(); }, [] { plat::Flip(); });
    plat::Shutdown();
}
static void BM_FrameOpenGLImmediate(benchmark::State& state) { FrameOpenGL(state, false, false); }
static void BM_FrameOpenGLBatched(benchmark::State& state) { FrameOpenGL(state, true, false); }
static void BM_FrameOpenGL(benchmark::State& state) { FrameOpenGL(state, true, true); }   // the game's path
BENCHMARK(BM_FrameOpenGLImmediate)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FrameOpenGLBatched)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FrameOpenGL)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The dense scene on the CPU backend in a window (run under Xvfb): the frame's work plus drawing it
// into the window surface's pixels, before presenting; and the same drawn by the headless backend
// with pixels, no display at all.
static void BM_FrameCpu(benchmark::State& state) {
    plat::UseSdlBackend(plat::Renderer::kCpu);
    ResetAllState();
    StartUp();
    if (!plat::WindowOpen()) {
        state.SkipWithError("no window (run under Xvfb)");
        return;
    }
    BuildScene();
    RunFrames(
        state,
        [] {
            int w = 0, h = 0, pitch = 0;
            benchmark::DoNotOptimize(plat::detail::CpuFrame(w, h, pitch));
        },
        [] { plat::Flip(); });
    plat::Shutdown();
}
BENCHMARK(BM_FrameCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

static void BM_FrameCpuHeadless(benchmark::State& state) {
    plat::UseHeadlessPixelBackend(1024, 768);
    headless::Reset();
    ResetAllState();
    StartUp();
    BuildScene();
    RunFrames(state, [] { benchmark::DoNotOptimize(headless::DrawnSoFar().data()); }, [] { plat::Flip(); });
    plat::Shutdown();
    plat::UseHeadlessBackend();
}
BENCHMARK(BM_FrameCpuHeadless)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

#ifdef ZV_BENCH_PIXMAN
// The dense scene's glow lines (the grid left out: both backends lay it as one picture) drawn
// into a 1024 x 768 frame after a clear, by our own loops (the rasteriser, its four bands) and
// by pixman (one thread, each strip's three quads as transformed, filtered pieces of the dot in
// its colour, OVER). "cpu_ms_per_frame" is the processor time of the whole process.
namespace {
struct DenseStrips {
    strips::Dot dot;
    std::vector<strips::Strip> strips;
};

const DenseStrips& Dense() {
    static const DenseStrips scene = [] {
        DenseStrips d;
        HeadlessScene();
        GridON = 0;
        TopUp();
        PlayFrame();
        d.strips = strips::GlowStrips(headless::Current());
        d.dot.width = GlowingDot->width, d.dot.height = GlowingDot->height, d.dot.rgba = GlowingDot->rgba;
        plat::Flip();
        GridON = 1;
        return d;
    }();
    return scene;
}

template <typename DrawFrame>
void TimeStrips(benchmark::State& state, DrawFrame draw) {
    using Clock = std::chrono::steady_clock;
    double cpu = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = ProcessCpuSeconds();
        draw();
        cpu += ProcessCpuSeconds() - c0;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["strips"] = double(Dense().strips.size());
    state.counters["cpu_ms_per_frame"] = cpu / double(state.iterations()) * 1000.0;
}
}  // namespace

static void BM_DenseStripsOwnLoops(benchmark::State& state) {
    const DenseStrips& d = Dense();
    const auto tex = strips::DotTexture(d.dot);
    const auto tris = strips::Triangles(d.strips);
    std::vector<uint32_t> frame(1024 * 768);
    plat::detail::Raster r;
    TimeStrips(state, [&] {
        r.Target(frame.data(), 1024, 768, 1024);
        r.Clear();
        r.Triangles(tris.data(), tris.size(), tex, true, true, -1.0f);
        r.Draw();
        benchmark::DoNotOptimize(frame.data());
    });
}
BENCHMARK(BM_DenseStripsOwnLoops)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void BM_DenseStripsPixman(benchmark::State& state) {
    const DenseStrips& d = Dense();
    std::vector<uint32_t> frame(1024 * 768);
    strips::PixmanStrips p(d.dot);
    p.Target(frame.data(), 1024, 768);
    TimeStrips(state, [&] {
        std::fill(frame.begin(), frame.end(), 0u);
        p.Draw(d.strips);
        benchmark::DoNotOptimize(frame.data());
    });
    // How far pixman's picture is from ours: pixels whose channels differ by more than 4, and
    // the largest difference.
    std::vector<uint32_t> ours(frame.size());
    plat::detail::Raster r;
    r.Target(ours.data(), 1024, 768, 1024);
    r.Clear();
    const auto tris = strips::Triangles(d.strips);
    r.Triangles(tris.data(), tris.size(), strips::DotTexture(d.dot), true, true, -1.0f);
    r.Draw();
    long far = 0;
    int largest = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        int worst = 0;
        for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(int(frame[i] >> shift & 0xFF) - int(ours[i] >> shift & 0xFF)));
        far += worst > 4;
        largest = std::max(largest, worst);
    }
    state.counters["pixels_off_by_more_than_4"] = double(far);
    state.counters["largest_difference"] = double(largest);
}
BENCHMARK(BM_DenseStripsPixman)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

BENCHMARK_MAIN();
