// What a game leaves behind: the score enters the local table and reaches the disk at once,
// and a quit request during play, the life-lost sequence or the Game Over screen saves before
// the program ends. Also the random seed, which differs from run to run.
#include <filesystem>

#include "game_fixture.h"
#include "persist/persist.h"
#include "settings_files.h"

namespace {
std::string SettingsFile() { return plat::GetEnv("HOME") + "/Documents/VavuzEroraSettings.dat"; }

void PlayOneGame() {
    Cleartypes(1);
    ResetGame(0);
    MainGame();
}
}  // namespace

class GameEndTest : public GameTest {
protected:
    // Ends the program's run the way a test can see: the status of the end, -1 when the
    // call returned instead.
    static int StatusOf(const std::function<void()>& run) {
        try {
            run();
        } catch (const plat::ProgramEnd& e) {
            return e.status;
        }
        return -1;
    }
    // The local table as read back from the file on disk.
    static std::string StoredTopName() {
        const std::string keep = LocalHighscoreNames[0];
        ReadSettings();
        std::string top = LocalHighscoreNames[0];
        LocalHighscoreNames[0] = keep;
        return top;
    }
};

TEST_F(GameEndTest, AFinishedGameEntersTheTableAndIsWrittenAtOnce) {
    PlayerName = "Ada";
    OnFrames([](long f) {
        if (f == 1) Score = 400000;
        if (f == 2) headless::HitKey(key::Escape);
        if (f == 3) headless::HitKey(key::Y);
    });
    PlayOneGame();
    EXPECT_EQ(LastScore, 400000);
    EXPECT_EQ(LocalHighscoreNames[0], "Ada");
    EXPECT_EQ(LocalHighscoreLevels[0], "1");
    ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
    EXPECT_EQ(StoredTopName(), "Ada");
}

TEST_F(GameEndTest, AGameOutsideTheTableWritesNothing) {
    OnFrames([](long f) {
        if (f == 2) headless::HitKey(key::Escape);
        if (f == 3) headless::HitKey(key::Y);
    });
    PlayOneGame();
    EXPECT_EQ(LastScore, 0);
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

struct QuitDuring {
    const char* what;
    int lives;             // ships when the loss starts
    long quit_frame;       // frame (counted from the loss) on which the quit comes
    bool close;            // the window's close request, else Control (Left) + Q
    bool score_entered;    // the finished game's score is in the saved table
};

TEST_F(GameEndTest, QuitDuringTheLossSequenceSavesFirst) {
    const QuitDuring cases[] = {
        {"first phase of a lost ship, close", 3, 20, true, false},
        {"first phase of a lost ship, Control+Q", 3, 20, false, false},
        // The 181st frame is the last of the first phase: the respawn wait sees the request.
        {"respawn wait", 3, 181, true, false},
        {"Game Over screen, close", 1, 250, true, true},
        {"Game Over screen, Control+Q", 1, 250, false, true},
    };
    for (const QuitDuring& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(plat::GetEnv("HOME") + "/Documents");
        FillDefaultLocalHighscores();
        Cleartypes(1);
        ResetGame(0);
        Lives = c.lives, Dead = 1, Score = 300000, Wave = 4, GameOver = 0;
        PlayerName = "Quitter";
        long shown = 0;
        OnFrames([&](long f) {
            shown = f;
            if (f == c.quit_frame) {
                if (c.close) headless::RequestClose();
                else headless::PressKey(key::ControlLeft), headless::PressKey(key::Q);
            }
        });
        EXPECT_EQ(StatusOf([] { LifeLostScreen(); }), 0);
        headless::RequestClose(false);
        headless::ReleaseAllKeys();
        EXPECT_EQ(shown, c.quit_frame) << "no frame after the quit request";
        ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
        EXPECT_EQ(StoredTopName(), c.score_entered ? "Quitter" : "Quillon01");
    }
}

TEST_F(GameEndTest, QuitDuringPlaySavesTheSettings) {
    PlayerName = "Midgame";
    OnFrames([](long f) {
        if (f == 5) headless::PressKey(key::ControlLeft), headless::PressKey(key::Q);
    });
    EXPECT_EQ(StatusOf([] { PlayOneGame(); }), 0);
    const std::string saved = settings_bytes::ReadFile(SettingsFile());
    ASSERT_GT(saved.size(), 40u);
    EXPECT_EQ(saved.substr(24, 9), "Midgame\r\n");
}

TEST_F(GameEndTest, SeedDiffersFromRunToRun) {
    // The window backend's seed comes from the wall clock and the process: two start-ups a
    // moment apart draw different games. The headless backend's follows its virtual clock.
    headless::SetClock(1000);
    const uint32_t a = plat::ClockSeed();
    headless::SetClock(1001);
    const uint32_t b = plat::ClockSeed();
    EXPECT_NE(a, b);
    headless::SetClock(1000);
    EXPECT_EQ(plat::ClockSeed(), a);
    // Start-up seeds from it: two start-ups at different moments deal different fields.
    auto first_draws = [](uint32_t ms) {
        headless::Reset();
        ResetAllState();
        headless::SetClock(ms);
        StartUp();
        std::vector<int> v;
        for (int i = 0; i < 8; ++i) v.push_back(Rand(0, 1000000));
        return v;
    };
    EXPECT_NE(first_draws(0), first_draws(7));
    EXPECT_EQ(first_draws(5), first_draws(5));
}
