// Glow-line throughput on the real OpenGL path: a frame of 1,000 lines of width 16,
// sent strip by strip in immediate mode against gathered into batches. Run under Xvfb.
// BM_GridPictureCompose: the CPU work of the grid's picture, paid in every frame in which the grid
// moves (the menus' drift, the ship in flight): the three layers at a new offset each time.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "game/state.h"
#include "glow_window.h"
#include "platform/gl.h"
#include "platform/sdl/sdl_bands.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "render/render.h"

namespace {
bool Ready() {
    static bool ok = [] {
        plat::UseSdlBackend();
        plat::SetTitle("Zerov Vexon v1.0");
        return OpenGlowWindow();
    }();
    return ok;
}

void ThousandLines(benchmark::State& state, bool batched) {
    if (!Ready()) {
        state.SkipWithError("no window");
        return;
    }
    gl::SetBatching(batched);
    for (auto _ : state) {
        plat::Cls();
        TPoly::_Begin();
        for (int i = 0; i < 1000; ++i) {
            const float y = float(20 + (i % 36) * 20), x = float((i / 36) * 36);
            TPoly::Line(GlowingDot, 0, x, y, 0xFFFFFFFF, x + 300, y + 40, 0xFF40FFC0, 16, 1, 0);
        }
        TPoly::_End();
        plat::Cls();   // a flush point for the batch; the drawing is complete after glFinish
        glFinish();
    }
    gl::SetBatching(false);
}
}  // namespace

static void BM_GlowLinesImmediate(benchmark::State& s) { ThousandLines(s, false); }
static void BM_GlowLinesBatched(benchmark::State& s) { ThousandLines(s, true); }
BENCHMARK(BM_GlowLinesImmediate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GlowLinesBatched)->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void BM_GridPictureCompose(benchmark::State& state) {
    res::Clear();
    res::RegisterAll();
    const res::Blob b = res::Find("res\\dot_white.png");
    plat::Image* dot = plat::LoadImage(b.data, b.size);
    if (!dot) {
        state.SkipWithError("no dot image");
        return;
    }
    gl::BandLayer layers[3] = {{64, 0, 0, 17, 13, 0, 767, 0, 1023, 0xFF30286E, 16},
                               {96, 0, 0, 11, 9, 0, 767, 0, 1023, 0xFF4F233B, 21},
                               {128, -128, 0, 10, 7, 0, 767, 0, 1023, 0xFF484848, 24}};
    plat::detail::BandPainter painter;
    float offset = 0;
    for (auto _ : state) {
        offset = offset >= 63 ? 0 : offset + 0.75f;   // the ship's drift: every layer moves
        layers[0].x_first = offset, layers[0].y_first = offset / 2;
        layers[1].x_first = 2 * offset, layers[1].y_first = offset;
        layers[2].x_first = -128 + offset, layers[2].y_first = 1.5f * offset;
        painter.Compose(*dot, layers, 3, 1024, 768);
        benchmark::DoNotOptimize(painter.Picture().data());
    }
    plat::FreeImage(dot);
}
BENCHMARK(BM_GridPictureCompose)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
