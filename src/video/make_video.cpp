// --replay FILE --video OUT: the replay checked as it is played back headless, every frame it
// presents drawn, mixed and encoded on the way; only a replay that checks keeps its video.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "game/game.h"
#include "platform/cpu/headless_pixels.h"
#include "platform/headless/headless.h"
#include "replay/replay.h"
#include "video/video.h"

namespace {

// Interrupted (Control-C, a kill), the part written so far goes with the program.
char g_part[4096] = {};
// With the default action restored, the raised signal ends the process as if it had never been
// caught, so the parent still sees which signal it was.
void RemovePartAndEnd(int sig) {
    if (g_part[0]) unlink(g_part);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
void RemovePartOnSignals(const std::string& part) {
    // A path that does not fit with its terminator installs no handlers, as a cut-off name could
    // unlink another file.
    if (part.size() >= sizeof g_part) return;
    std::memcpy(g_part, part.c_str(), part.size() + 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, RemovePartAndEnd);
}
void KeepSignals() {
    // Handlers go before the name is cleared.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_DFL);
    g_part[0] = '\0';
}

void Progress(uint32_t done, uint32_t all, std::chrono::steady_clock::time_point began, bool last) {
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Scales the time spent by the frames still to come: 10 s for 300 of 900 gives 20 s. The min
    // keeps the unsigned subtraction from wrapping when done passes all.
    const double left = done > 0 ? spent * double(all - std::min(done, all)) / done : 0.0;
    std::fprintf(stderr, "\rframe %u of %u, %.0f s left   %s", done, all, left, last ? "\n" : "");
    std::fflush(stderr);
}

}  // namespace

bool ParseVideoSize(const std::string& text, int& w, int& h) {
    const size_t x = text.find('x');
    // At most 11 characters leaves no number longer than 9 digits, which atoi can hold in an int.
    if (x == std::string::npos || x == 0 || x + 1 >= text.size() || text.size() > 11) return false;
    // Only the first x is skipped, so a second one fails here as a non-digit.
    for (size_t i = 0; i < text.size(); ++i)
        if (i != x && (text[i] < '0' || text[i] > '9')) return false;
    const int a = std::atoi(text.substr(0, x).c_str()), b = std::atoi(text.substr(x + 1).c_str());
    // Even sides (the picture's colours are kept at half size), from a stamp to 4K.
    if (a < 64 || b < 48 || a > 3840 || b > 2160 || a % 2 || b % 2) return false;
    // The outputs are written only on success; a refused text leaves the caller's values alone.
    w = a, h = b;
    return true;
}

// For /v/out.webm and process 42 this gives /v/.out.webm.part-42. Staying in the same folder lets
// the final rename replace the target in one step, and the process number keeps simultaneous runs
// apart.
std::string VideoPartName(const std::string& out) {
    const std::filesystem::path p(out);
    std::string name = ".";
    name += p.filename().string();
    name += ".part-" + std::to_string(getpid());
    return (p.parent_path() / name).string();
}

// The output appears under its real name only at the end. Until then status carries the first
// failure: each publishing step runs only while it is 0, and any other value removes the part
// file.
int RunVideoCommand(const std::string& replay_path, const std::string& out, const VideoOptions& options) {
    Replay r;
    const std::string why = ReadReplayFile(replay_path, r);
    if (!why.empty()) {
        std::fprintf(stderr, "zerov-vexon: %s: %s\n", replay_path.c_str(), why.c_str());
        return kReplayUnreadable;
    }
    const std::string part = VideoPartName(out);
    // Set before Open, so that an interruption finds the name as soon as the file can exist.
    RemovePartOnSignals(part);
    auto writer = std::make_unique<WebmWriter>();
    std::string error;
    if (!writer->Open(part, options.width, options.height, error)) {
        writer.reset();
        std::remove(part.c_str());
        KeepSignals();
        std::fprintf(stderr, "zerov-vexon: %s: %s\n", out.c_str(), error.c_str());
        return kVideoFailed;
    }

    plat::UseHeadlessPixelBackend(options.width, options.height, true);
    headless::SetRecording(false);   // the pixels are all that is looked at
    headless::KeepShownFrames(false);   // each frame is taken as it is presented
    int status = 0;
    bool written = true;
    uint32_t frames = 0;
    TrackMixer mixer;
    std::vector<int16_t> sound;
    const auto began = std::chrono::steady_clock::now();
    const uint32_t all = r.frames;
    // Frames count from 1, so 900 frames take the poster from frame 451, and a single frame from
    // frame 1.
    const uint32_t poster_at = all / 2 + 1;
    std::vector<uint32_t> poster;
    try {
        StartUp();
        plat::SetSoundTap(&mixer);
        // The hook holds references to this function's locals, so it must be cleared before they
        // go.
        headless::SetFrameHook([&](long) {
            ++frames;
            // Each presented frame takes exactly one picture's worth of sound, which keeps the two
            // tracks in step.
            mixer.Mix(kTrackFramesPerPicture, sound);
            const std::vector<uint32_t>& px = headless::FramePixels();
            // Add gets a bare pointer, so the pixel count is checked first.
            written = px.size() == size_t(options.width) * size_t(options.height) &&
                      writer->Add(px.data(), sound.data(), kTrackFramesPerPicture);
            if (frames == poster_at && !options.poster.empty()) poster = px;
            if (options.progress && (frames % 30 == 0 || frames == all)) Progress(frames, all, began, frames == all);
            if (!written) throw ReplayStop{};   // the playback ends here, as at a difference
        });
        const PlaybackResult res = CheckReplay(r);
        headless::SetFrameHook(nullptr);
        plat::SetSoundTap(nullptr);
        // After a failed write the check was cut short and its result is not reported; status
        // stays 0 and the test of finished below makes it kVideoFailed.
        if (written) status = ReportCheck(r, res);
    } catch (const plat::ProgramEnd& e) {
        // An end with status 0 is still a failure here, since no verdict was reached.
        status = e.status == 0 ? kReplayUnreadable : e.status;
        std::fprintf(stderr, "zerov-vexon: %s: the replay could not be played\n", replay_path.c_str());
    }
    // Repeated for the path through the catch, which skips the same calls above.
    headless::SetFrameHook(nullptr);
    plat::SetSoundTap(nullptr);
    std::fflush(stdout);
    plat::Shutdown();

    // Finish stands on the left so that it runs even after a failed frame.
    const bool finished = writer->Finish(error) && written;
    writer.reset();
    if (status == 0 && !finished) {
        std::fprintf(stderr, "zerov-vexon: %s: %s\n", out.c_str(), error.empty() ? "could not be written" : error.c_str());
        status = kVideoFailed;
    }
    std::error_code ec;
    const std::string poster_part = options.poster.empty() ? "" : VideoPartName(options.poster);
    if (status == 0 && !options.poster.empty()) {
        // The poster is still empty when playback ended before its frame.
        if (poster.empty() || !plat::cpu::WritePng(poster_part, poster.data(), options.width, options.height)) {
            std::fprintf(stderr, "zerov-vexon: %s: could not be written\n", options.poster.c_str());
            status = kVideoFailed;
        } else {
            std::filesystem::rename(poster_part, options.poster, ec);
            if (ec) {
                std::fprintf(stderr, "zerov-vexon: %s: %s\n", options.poster.c_str(), ec.message().c_str());
                status = kVideoFailed;
            }
        }
        if (status != 0) std::filesystem::remove(poster_part, ec);
    }
    if (status == 0) {
        // The video moves last, so a poster that fails keeps it from being published.
        std::filesystem::rename(part, out, ec);
        if (ec) {
            std::fprintf(stderr, "zerov-vexon: %s: %s\n", out.c_str(), ec.message().c_str());
            status = kVideoFailed;
        }
    }
    if (status != 0) std::filesystem::remove(part, ec);
    // Only now, with the part renamed or removed, is there nothing left for the handlers to
    // delete.
    KeepSignals();
    return status;
}
