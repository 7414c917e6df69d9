// Recorded games in the real window: a game played with keys sent to the SDL window as a
// player's would arrive (from another thread, at no particular frame) is recorded; watching
// it in the window ends with the same score while other keys are pressed at the viewer;
// the program's --replay FILE --check passes on it, and names the right frame for a copy
// with one input event moved.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "game/game.h"
#include "game/state.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "play/play.h"
#include "replay/replay.h"

namespace {

void Push(SDL_Scancode sc, SDL_Keycode sym, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
}

void Tap(SDL_Scancode sc, SDL_Keycode sym, int ms = 40) {
    Push(sc, sym, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    Push(sc, sym, false);
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The program's output and exit status.
int RunCommand(const std::string& cmd, std::string& out) {
    out.clear();
    std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class WindowReplay : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ResetAllState();
        StartUp();   // the window, the sounds, the settings of the empty HOME
        PlayerName = "Window";
        // The game, with the keys arriving from another thread while it runs.
        std::atomic<bool> over{false};
        std::thread player([&over] {
            Sleep(300);
            Push(SDL_SCANCODE_LALT, SDLK_LALT, true);   // thrust
            Sleep(400);
            Push(SDL_SCANCODE_LALT, SDLK_LALT, false);
            Push(SDL_SCANCODE_RIGHT, SDLK_RIGHT, true);
            Sleep(500);
            Push(SDL_SCANCODE_RIGHT, SDLK_RIGHT, false);
            for (int i = 0; i < 12; ++i) Tap(SDL_SCANCODE_LCTRL, SDLK_LCTRL), Sleep(80);   // fire
            Push(SDL_SCANCODE_LEFT, SDLK_LEFT, true);
            Push(SDL_SCANCODE_LALT, SDLK_LALT, true);
            Sleep(350);
            Push(SDL_SCANCODE_LALT, SDLK_LALT, false);
            Push(SDL_SCANCODE_LEFT, SDLK_LEFT, false);
            for (int i = 0; i < 12; ++i) Tap(SDL_SCANCODE_LCTRL, SDLK_LCTRL), Sleep(80);
            // Leave through the exit question (again, should a lost ship's screen take the key).
            while (!over) {
                Tap(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
                Sleep(250);
                Tap(SDL_SCANCODE_Y, SDLK_y);
                Sleep(250);
            }
        });
        Cleartypes(1);
        ResetGame(0);
        plat::FlushKeys();
        MainGame();
        over = true;
        player.join();
        recorded_ = LastRecordedGame();
        path_ = LastReplayPath;
        score_ = Score;
    }

    static Replay recorded_;
    static std::string path_;
    static int32_t score_;
};
Replay WindowReplay::recorded_;
std::string WindowReplay::path_;
int32_t WindowReplay::score_ = 0;

TEST_F(WindowReplay, AGamePlayedInTheWindowIsRecordedAndWatchedToTheSameScore) {
    ASSERT_FALSE(path_.empty()) << "the game was not written";
    ASSERT_TRUE(std::filesystem::exists(path_));
    EXPECT_EQ(recorded_.end, GameEnd::Left);
    EXPECT_EQ(recorded_.score, score_);
    // However slowly the window draws, the keys reached the game as input of its frames.
    EXPECT_GT(recorded_.events.size(), 10u);
    EXPECT_GT(recorded_.frames, 30u);
    Replay r;
    ASSERT_EQ(ReadReplayFile(path_, r), "");

    // The viewer presses keys of the game's own (fire, thrust) and Return throughout: the
    // game never sees them; Return also leaves the final score screen.
    std::atomic<bool> done{false};
    std::thread viewer([&done] {
        while (!done) {
            Tap(SDL_SCANCODE_LCTRL, SDLK_LCTRL, 30);
            Tap(SDL_SCANCODE_LALT, SDLK_LALT, 30);
            Tap(SDL_SCANCODE_RETURN, SDLK_RETURN, 30);
            Sleep(150);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const PlaybackResult res = WatchReplay(r);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    viewer.join();
    EXPECT_TRUE(res.ended_as_recorded) << "diverged at frame " << res.diverged_at;
    EXPECT_EQ(res.score, score_);
    EXPECT_EQ(res.frames, r.frames);
    EXPECT_FALSE(res.left_by_viewer);
    // Shown at 60 frames per second, not faster.
    EXPECT_GT(seconds, r.frames / 60.0 * 0.8);
}

// The game's --check and the checker program answer alike: the same lines, the same statuses.
TEST_F(WindowReplay, TheCheckPassesAndNamesTheFrameOfAMovedEvent) {
    ASSERT_FALSE(path_.empty());
    // The first press of the thrust key that is not let go at once, one frame later.
    Replay moved = recorded_;
    auto it = std::find_if(moved.events.begin(), moved.events.end(), [&](const InputEvent& e) {
        if (e.code != key::AltLeft || !(e.flags & kEventHeld)) return false;
        return std::none_of(moved.events.begin(), moved.events.end(), [&](const InputEvent& o) {
            return o.code == e.code && o.frame > e.frame && o.frame <= e.frame + 2;
        });
    });
    ASSERT_NE(it, moved.events.end());
    const uint32_t f = it->frame;
    it->frame = f + 1;
    std::stable_sort(moved.events.begin(), moved.events.end(), [](const InputEvent& a, const InputEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.code < b.code;
    });
    const std::string copy = path_ + ".moved.zvr";
    std::string error;
    ASSERT_TRUE(WriteReplayFile(copy, moved, error)) << error;
    // The same two games as another build of the game logic recorded them.
    Replay elsewhere = recorded_, moved_elsewhere = moved;
    elsewhere.logic_id = moved_elsewhere.logic_id = kLogicBuildId ^ 0x5a5a;
    const std::string other = path_ + ".other.zvr", moved_other = path_ + ".moved-other.zvr";
    ASSERT_TRUE(WriteReplayFile(other, elsewhere, error)) << error;
    ASSERT_TRUE(WriteReplayFile(moved_other, moved_elsewhere, error)) << error;
    // A file that cannot be read.
    const std::string cut = path_ + ".cut.zvr";
    std::filesystem::copy_file(path_, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);

    char ok[64];
    std::snprintf(ok, sizeof ok, "ok %d %d %u\n", recorded_.score, recorded_.wave, recorded_.frames);
    // The ship moves differently from the frame after the press: the next checkpoint shows it.
    const std::string at = "at frame " + std::to_string((f + 1 + 59) / 60 * 60) + "\n";
    const std::string diverged = "diverged " + at;
    for (const std::string bin : {ZV_GAME_BIN, ZV_CHECK_BIN}) {
        SCOPED_TRACE(bin);
        std::string out;
        EXPECT_EQ(RunCommand(bin + " --replay '" + path_ + "' --check", out), 0) << out;
        EXPECT_EQ(out, ok);
        EXPECT_EQ(RunCommand(bin + " --replay '" + copy + "' --check", out), 1) << out;
        EXPECT_EQ(out, diverged) << "press at " << f;
        // Another build that plays the game the same way verifies it; one that plays it
        // otherwise cannot say whether the player did.
        EXPECT_EQ(RunCommand(bin + " --replay '" + other + "' --check", out), 0) << out;
        EXPECT_EQ(out, ok);
        EXPECT_EQ(RunCommand(bin + " --replay '" + moved_other + "' --check", out), 3) << out;
        EXPECT_EQ(out.rfind("unverifiable: recorded by another build of the game logic", 0), 0u) << out;
        EXPECT_NE(out.find(at), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        // A file that cannot be read: one line, status 2.
        EXPECT_EQ(RunCommand(bin + " --replay '" + cut + "' --check", out), 2) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    for (const std::string& p : {copy, other, moved_other, cut}) std::filesystem::remove(p);
}

}  // namespace
