// The SDL backend's frame pacing and clock: presenting at 60 frames per second, by vsync where
// the display really runs at 60 Hz and by a sleeping limiter otherwise.
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "platform/sdl/sdl_backend.h"

namespace plat {
namespace detail {
namespace {

using Millis = std::chrono::duration<double, std::milli>;

constexpr double kFramePeriodMs = 1000.0 / 60.0;
// Vsync is only trusted once the first frames show it really waits for a ~60 Hz display.
constexpr int kVsyncTrialSkip = 3;       // the first frames after opening are irregular
constexpr int kVsyncTrialFrames = 30;
constexpr double kVsyncMinIntervalMs = 15.0;

}  // namespace

namespace {
void (*g_watch)() = nullptr;
bool g_paced = true;
}  // namespace

void WatchFramesBeforePresenting(void (*watch)()) { g_watch = watch; }
void PaceFramesInWindows(bool on) { g_paced = on; }

void SdlBackend::Flip() {
    if (cpu_) {
        if (window_) cpu_draw_.Finish();
        if (g_watch && window_) g_watch();
        PaceFrame();
        if (window_) CpuPresent();
        ++window_frames_;
        PumpEvents();
        return;
    }
    just_cleared_ = false;
    if (ctx_ && !ImmediatePrimitiveOpen()) FlushBatch();
    if (g_watch && ctx_ && !ImmediatePrimitiveOpen()) g_watch();
    capturing_ = false;   // a layer never reaches into the next frame
    layer_slot_ = 0;
    // A software renderer draws the frame when it is asked to finish it; doing that before the
    // wait leaves only the copy to the screen after it, so frames reach the screen at an even
    // beat instead of late by however long the frame took to draw.
    if (ctx_ && !vsync_ && !ImmediatePrimitiveOpen()) glFinish();
    queued_area_ = 0;
    PaceFrame();
    if (window_) SDL_GL_SwapWindow(window_);
    ++window_frames_;
    WatchVsync();
    PumpEvents();
}

uint32_t SdlBackend::Millisecs() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
}

void SdlBackend::Delay(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string SdlBackend::CurrentDate() {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    if (!localtime_r(&now, &lt)) return "1 Jan 1970";
    return std::to_string(lt.tm_mday) + " " + kMonths[lt.tm_mon % 12] + " " + std::to_string(lt.tm_year + 1900);
}

void SdlBackend::ChooseFramePacing() {
    vsync_ = false;
    trial_count_ = 0;
    pacing_started_ = false;
    if (cpu_) return;   // no OpenGL to wait for the display: the sleeping limiter
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    const bool sixty = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 &&
                       mode.refresh_rate >= 59 && mode.refresh_rate <= 61;
    if (sixty && SDL_GL_SetSwapInterval(1) == 0) {
        vsync_ = true;
    } else {
        SDL_GL_SetSwapInterval(0);
    }
    pacing_started_ = false;
}

// The sleeping limiter: one deadline every 1/60 s, kept as an exact running sum so the
// average is 60.0 frames per second; falls behind gracefully instead of rushing.
void SdlBackend::PaceFrame() {
    if (!g_paced || (vsync_ && window_)) return;
    const auto now = Clock::now();
    const auto period = std::chrono::duration_cast<Clock::duration>(Millis(kFramePeriodMs));
    if (!pacing_started_) {
        // A window's first frame goes out at once, and so does its second: the first is as a
        // rule only the black frame the game opens its window with, and the beat starts from
        // the first picture rather than holding that back.
        if (window_frames_ == 0) return;
        pacing_started_ = true;
        next_frame_ = now;
        return;
    }
    next_frame_ += period;
    if (next_frame_ > now) {
        std::this_thread::sleep_until(next_frame_);
    } else if (now - next_frame_ > 3 * period) {
        next_frame_ = now;  // far behind (a stall): start afresh rather than race to catch up
    }
}

// While vsync is on, the first frames tell whether it really holds us at the display's
// 60 Hz; when frames come faster, the display does not wait and the limiter takes over.
void SdlBackend::WatchVsync() {
    if (!vsync_ || !window_ || trial_count_ > kVsyncTrialSkip + kVsyncTrialFrames) return;
    ++trial_count_;
    if (trial_count_ == kVsyncTrialSkip) trial_start_ = Clock::now();
    if (trial_count_ == kVsyncTrialSkip + kVsyncTrialFrames) {
        const double avg = Millis(Clock::now() - trial_start_).count() / kVsyncTrialFrames;
        if (avg < kVsyncMinIntervalMs) {
            SDL_GL_SetSwapInterval(0);
            vsync_ = false;
            pacing_started_ = false;
        }
        ++trial_count_;
    }
}

}  // namespace detail
}  // namespace plat
