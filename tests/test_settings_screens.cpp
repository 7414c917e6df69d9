// The settings screens driven by scripted keys: the name editor, the function keys of the
// settings screen, key redefinition and the glow screen, and the quit request on each.
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "frontend/frontend.h"
#include "game_fixture.h"
#include "persist/persist.h"
#include "settings_files.h"

namespace {
// Key hits for the frames to come: step k is handed in after the k-th frame presented.
using Steps = std::vector<std::vector<int>>;

}  // namespace

class SettingsScreenTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        SoundON = 1;
    }
    // Hits the keys of each step after a frame; after the script, Escape every frame.
    void Script(Steps steps) {
        OnFrames(
            [steps](long f) {
                const auto k = size_t(f - 1);
                if (k < steps.size())
                    for (int c : steps[k]) headless::HitKey(c);
                else
                    headless::HitKey(key::Escape);
            },
            5000);
    }
    std::string SavedFile() const {
        return settings_bytes::ReadFile(plat::GetEnv("HOME") + "/Documents/VavuzEroraSettings.dat");
    }
};

// ---- Name editor ----

struct NameCase {
    const char* what;
    std::string start;
    Steps steps;          // the last step should end the editor
    std::string expected;
};

TEST_F(SettingsScreenTest, NameEditorKeyTables) {
    const int A = key::A, B = key::A + 1, Z = key::A + 25, S = key::Space, R = key::Return, E = key::Escape;
    const int BS = key::Backspace, D0 = key::Num0, D7 = key::Num0 + 7;
    const std::vector<NameCase> cases = {
        {"letters in capitals, digits and a space", "", {{A}, {D7}, {S}, {Z}, {R}}, "A7 Z"},
        {"escape keeps the edit as well", "", {{B}, {E}}, "B"},
        {"more than ten characters keep the first ten", "",
         Steps(12, std::vector<int>{A}), "AAAAAAAAAA"},
        {"backspace removes the last character", "JOHN", {{BS}, {BS}, {R}}, "JO"},
        {"backspace on an empty name changes nothing; empty becomes noname", "", {{BS}, {R}}, "noname"},
        {"a 0 hit with the space bar wins over it", "", {{S, D0}, {R}}, "0"},
        {"any other key loses to the space bar", "", {{S, B}, {R}}, " "},
        {"one character per frame, lowest code first", "", {{B, A}, {R}}, "A"},
        {"keypad digits are not taken", "", {{key::Numpad0 + 3}, {key::NumpadAdd}, {R}}, "noname"},
        {"typing goes on from the stored name", "noname", {{A}, {R}}, "nonameA"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerName = c.start;
        Steps steps = c.steps;
        if (c.steps.size() == 12) steps.push_back({R});
        long frames = 0;
        OnFrames(
            [&](long f) {
                frames = f;
                const auto k = size_t(f - 1);
                if (k < steps.size())
                    for (int code : steps[k]) headless::HitKey(code);
                if (f > 40) throw std::runtime_error("the editor did not end");
            },
            100);
        SetPlayerName(0);
        EXPECT_EQ(PlayerName, c.expected);
        EXPECT_EQ(size_t(frames), steps.size()) << "the editor ended on the frame of the last step";
    }
}

TEST_F(SettingsScreenTest, NameEditorSounds) {
    PlayerName = "ABCDEFGHI";
    bool ding_after_ninth = false, ding_at_limit = true;
    OnFrames([&](long f) {
        if (f == 1) headless::HitKey(key::A);   // the tenth character sounds
        if (f == 2) ding_after_ninth = Sound::IsPlaying("DingSND") != 0, Sound::Stop("DingSND"), headless::HitKey(key::A);
        if (f == 3) ding_at_limit = Sound::IsPlaying("DingSND") != 0, headless::HitKey(key::Return);
    });
    SetPlayerName(0);
    EXPECT_TRUE(ding_after_ninth);
    EXPECT_FALSE(ding_at_limit);
    EXPECT_TRUE(Sound::IsPlaying("PowerupSND"));
}

TEST_F(SettingsScreenTest, FirstTimeEditorExplainsItself) {
    // The explanation adds its lines to what the editor draws from the settings screen,
    // which has a title of its own instead.
    size_t first = 0, later = 0;
    OnFrames([&](long f) {
        if (f == 1) first = headless::LastFrame().bands.size(), headless::HitKey(key::Return);
    });
    SetPlayerName(1);
    OnFrames([&](long f) {
        if (f == 1) later = headless::LastFrame().bands.size(), headless::HitKey(key::Return);
    });
    SetPlayerName(0);
    EXPECT_GT(first, later + 50);
}

// ---- Start-up asks for a name while it is "noname" in any case ----

TEST_F(SettingsScreenTest, StartUpAsksForANameOnlyWhileItIsNoname) {
    struct Case {
        const char* stored;   // nullptr: no file at all
        bool asks;
    };
    const Case cases[] = {{nullptr, true}, {"noname", true}, {"NoNaMe", true}, {"", false}, {"nonamer", false}};
    for (const Case& c : cases) {
        const std::string stored = c.stored ? c.stored : "noname";
        SCOPED_TRACE(c.stored ? "\"" + stored + "\"" : "(no file)");
        const std::string docs = plat::GetEnv("HOME") + "/Documents";
        std::filesystem::remove_all(docs);
        if (c.stored) {
            std::filesystem::create_directories(docs);
            settings_bytes::WriteFile(docs + "/VavuzEroraSettings.dat", settings_bytes::FirstStartFile(stored));
        }
        headless::Reset();
        ResetAllState();
        // Frame 1 is the colour ramp's. If the editor opened, Backspace removes a character
        // and Return leaves it; then a close request ends whatever runs next.
        headless::SetFrameHook([](long f) {
            if (f == 2) headless::HitKey(key::Backspace);
            if (f == 3) headless::HitKey(key::Return);
            if (f >= 4) headless::RequestClose();
            if (f > 1000) throw std::runtime_error("the program did not end");
        });
        int status = -1;
        try {
            status = RunProgram();   // the menu noticed the close request and returned
        } catch (const plat::ProgramEnd& e) {
            status = e.status;       // a game or screen answered it itself
        }
        headless::RequestClose(false);
        EXPECT_EQ(status, 0);
        std::string name = c.asks ? stored.substr(0, stored.size() - 1) : stored;
        if (name.empty()) name = "noname";   // an empty name is saved as "noname"
        EXPECT_EQ(SavedFile().substr(24, name.size() + 2), name + "\r\n");
    }
}

// ---- Settings screen ----

TEST_F(SettingsScreenTest, FunctionKeys) {
    // F2 off: silent; F2 on: ding; F3 grid; F1 full screen and back.
    std::vector<int> sound_after, grid_after, full_after;
    bool ding_off = true, ding_on = false, window_full = false, window_back = true;
    OnFrames([&](long f) {
        switch (f) {
            case 1: headless::HitKey(key::F1 + 1); break;   // sound off
            case 2:
                ding_off = Sound::IsPlaying("DingSND") != 0;
                sound_after.push_back(SoundON);
                headless::HitKey(key::F1 + 1);   // sound on
                break;
            case 3:
                ding_on = Sound::IsPlaying("DingSND") != 0;
                sound_after.push_back(SoundON);
                headless::HitKey(key::F1 + 2);
                break;
            case 4: grid_after.push_back(GridON); headless::HitKey(key::F1); break;
            case 5:
                window_full = plat::IsFullScreen() && plat::WindowOpen() && FullScreen == 1;
                headless::HitKey(key::F1);
                break;
            case 6:
                window_back = plat::IsFullScreen();
                full_after.push_back(FullScreen);
                headless::HitKey(key::Escape);
                break;
            default: break;
        }
    });
    Settings();
    EXPECT_EQ(sound_after, (std::vector<int>{0, 1}));
    EXPECT_FALSE(ding_off);
    EXPECT_TRUE(ding_on);
    EXPECT_EQ(grid_after, std::vector<int>{0});
    EXPECT_TRUE(window_full);
    EXPECT_FALSE(window_back);
    EXPECT_EQ(full_after, std::vector<int>{0});
    EXPECT_EQ(headless::FramesPresented() > 6, true);
}

TEST_F(SettingsScreenTest, F5OpensTheNameEditorAndF6TheGlowScreen) {
    Script({{key::F1 + 4}, {key::A + 1}, {key::Return}, {key::F1 + 5}, {key::Right}, {key::Escape}, {}});
    PlayerName = "";
    Settings();
    EXPECT_EQ(PlayerName, "B");
    EXPECT_EQ(GlowAdjust, 1);
    EXPECT_EQ(size16, 17);
}

TEST_F(SettingsScreenTest, SettingsScreenShowsTheNameInBrackets) {
    PlayerName = "KIM";
    // The name line is drawn from its own glyphs: compare a frame with and without it.
    size_t with_name = 0, without = 0;
    OnFrames([&](long f) {
        if (f == 1) with_name = headless::LastFrame().vertices.size(), PlayerName = "";
        if (f == 2) without = headless::LastFrame().vertices.size(), headless::HitKey(key::Escape);
    });
    Settings();
    EXPECT_GT(with_name, without);
}

// ---- Glow screen ----

struct GlowCase {
    const char* what;
    int start;
    Steps steps;
    int expected;
};

TEST_F(SettingsScreenTest, GlowKeyTables) {
    const int L = key::Left, R = key::Right, U = key::Up, D = key::Down;
    const std::vector<GlowCase> cases = {
        {"right raises", 0, {{R}, {key::Escape}}, 1},
        {"down raises, up lowers", 0, {{D}, {D}, {U}, {key::Return}}, 1},
        {"nothing above 3", 2, {{R}, {R}, {D}, {key::Escape}}, 3},
        {"nothing below -3", -2, {{L}, {L}, {U}, {key::Escape}}, -3},
        {"lower and raise in one frame", 0, {{L, R}, {key::Escape}}, 0},
        {"the turn keys work too", 0, {{key::A}, {key::A}, {key::Escape}}, -2},
        {"the fire key leaves", 1, {{key::ControlLeft}}, 1},
    };
    for (const GlowCase& c : cases) {
        SCOPED_TRACE(c.what);
        leftkey = key::A;
        GlowAdjust = c.start;
        MakeGlowAmountAdjust();
        long frames = 0;
        OnFrames(
            [&](long f) {
                frames = f;
                const auto k = size_t(f - 1);
                if (k < c.steps.size())
                    for (int code : c.steps[k]) headless::HitKey(code);
                if (f > 30) throw std::runtime_error("the glow screen did not end");
            },
            100);
        GlowAmountAdjust();
        EXPECT_EQ(GlowAdjust, c.expected);
        EXPECT_EQ(size16, 16 + c.expected);
        EXPECT_EQ(size24, 24 + 3 * c.expected);
        EXPECT_EQ(size_t(frames), c.steps.size());
    }
}

// ---- Key redefinition ----

class RedefineTest : public SettingsScreenTest {
protected:
    // Holds Y on the question screen, then each key of `keys` when a new key is awaited,
    // then N to leave the question.
    void Redefine(std::vector<int> keys) {
        next_ = 0;
        keys_ = std::move(keys);
        OnFrames(
            [this](long f) {
                if (f == 1) headless::PressKey(key::Y);
            },
            500);
        headless::SetWaitHook([this](int ms) {
            if (ms == 200) headless::ReleaseAllKeys();   // the answer has been taken
            if (ms == 100) {   // a new key is awaited (or, after the fifth, the question comes back)
                headless::ReleaseAllKeys();
                headless::PressKey(next_ < keys_.size() ? keys_[next_] : key::N);
                ++next_;
            }
            if (ms == 5) {   // still waiting: the key held is not one the game knows; try the next
                ++polls_;
                if (polls_ % 50 == 0 && next_ < keys_.size()) {
                    headless::ReleaseAllKeys();
                    headless::PressKey(keys_[next_++]);
                }
                if (polls_ > 10000) throw std::runtime_error("waited forever for a key");
            }
        });
        RedefineKeys();
        headless::SetWaitHook(nullptr);
        headless::ReleaseAllKeys();
    }
    std::vector<int> keys_;
    size_t next_ = 0;
    long polls_ = 0;
};

TEST_F(RedefineTest, NoLeavesTheKeysAlone) {
    OnFrames([](long f) {
        if (f == 2) headless::PressKey(key::N);
    });
    RedefineKeys();
    EXPECT_EQ(leftkey, 37);
    EXPECT_EQ(firekey, 162);
}

TEST_F(RedefineTest, EscapeAndNoWinOverYes) {
    for (int no : {key::N, key::Escape}) {
        OnFrames([no](long f) {
            if (f == 1) headless::PressKey(key::Y), headless::PressKey(no);
        });
        RedefineKeys();
        headless::ReleaseAllKeys();
        EXPECT_EQ(leftkey, 37);
    }
}

TEST_F(RedefineTest, AllFiveInOrderSameKeyAllowed) {
    Redefine({key::A, key::A, key::Up, key::Space, key::ShiftLeft});
    EXPECT_EQ(leftkey, key::A);
    EXPECT_EQ(rightkey, key::A);
    EXPECT_EQ(thrustkey, key::Up);
    EXPECT_EQ(shieldkey, key::Space);
    EXPECT_EQ(firekey, key::ShiftLeft);
}

TEST_F(RedefineTest, UnlistedKeysCannotBeChosen) {
    // 108 is nowhere in the key-name table: the wait goes on until a listed key comes.
    Redefine({108, key::F1, (key::A + 25), key::Down, key::Return, key::Num0});
    EXPECT_EQ(leftkey, key::F1);
    EXPECT_EQ(rightkey, (key::A + 25));
    EXPECT_EQ(firekey, key::Num0);
    EXPECT_GT(polls_, 0);
}

TEST_F(RedefineTest, KeyNamesShownOnTheQuestionScreen) {
    EXPECT_STREQ(KeyName(32), "Space");
    EXPECT_STREQ(KeyName(107), "Numpad +");
    EXPECT_STREQ(KeyName(189), "Minus");
    EXPECT_STREQ(KeyName(13), "Return");
    EXPECT_STREQ(KeyName(108), "n/a");
    EXPECT_STREQ(KeyName(-1), "n/a");
    // The question screen draws the shield key's name: compare with a key whose name is shorter.
    size_t space = 0, tab = 0;
    OnFrames([&](long f) {
        if (f == 1) space = headless::LastFrame().vertices.size(), shieldkey = key::Tab;
        if (f == 2) tab = headless::LastFrame().vertices.size(), headless::PressKey(key::N);
    });
    RedefineKeys();
    EXPECT_NE(space, tab);
}

// ---- Quit requests ----

TEST_F(SettingsScreenTest, QuitRequestOnEveryScreenSavesAndEnds) {
    struct Screen {
        const char* name;
        std::function<void()> run;
    };
    const Screen screens[] = {
        {"settings", [] { Settings(); }},
        {"name editor", [] { SetPlayerName(0); }},
        {"first-start name editor", [] { SetPlayerName(1); }},
        {"glow screen", [] { GlowAmountAdjust(); }},
        {"redefine question", [] { RedefineKeys(); }},
        {"waiting for a new key", [] { GetNewKey(); }},
    };
    for (const Screen& s : screens) {
        for (bool by_keys : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (by_keys ? " / Control+Q" : " / close request"));
            std::filesystem::remove_all(plat::GetEnv("HOME") + "/Documents");
            PlayerName = std::string("Q") + s.name[0];
            firekey = key::F1 + 11;   // Control (Left) would also leave the glow screen as the fire key
            auto quit = [by_keys] {
                if (by_keys) headless::PressKey(key::ControlLeft), headless::PressKey(key::Q);
                else headless::RequestClose();
            };
            OnFrames([&](long f) {
                if (f == 2) quit();
            });
            headless::SetWaitHook([&](int ms) {
                if (ms == 5) quit();
            });
            int status = -1;
            try {
                s.run();
            } catch (const plat::ProgramEnd& e) {
                status = e.status;
            }
            headless::SetWaitHook(nullptr);
            headless::RequestClose(false);
            headless::ReleaseAllKeys();
            EXPECT_EQ(status, 0);
            const std::string saved = SavedFile();
            ASSERT_GT(saved.size(), 24u + PlayerName.size());
            EXPECT_EQ(saved.substr(24, PlayerName.size() + 2), PlayerName + "\r\n");
        }
    }
}

// ---- The whole program: first start, a name, leaving through the menu ----

TEST_F(SettingsScreenTest, FirstStartNameAndLeavingThroughTheMenuWritesTheWorkedExample) {
    headless::Reset();
    ResetAllState();
    // Frame 1 is the colour ramp's; the name editor opens by itself with "noname": six
    // Backspaces, then R, O, Y and Return; then on the menu Escape and Y to leave.
    std::vector<std::vector<int>> steps;
    for (int i = 0; i < 6; ++i) steps.push_back({key::Backspace});
    for (int k : {key::A + 17, key::A + 14, key::A + 24}) steps.push_back({k});
    steps.push_back({key::Return});
    const long menu = long(steps.size()) + 2;
    headless::SetFrameHook([&](long f) {
        const long k = f - 2;
        if (k >= 0 && k < long(steps.size()))
            for (int code : steps[size_t(k)]) headless::HitKey(code);
        if (f == menu + 3) headless::HitKey(key::Escape);
        if (f == menu + 6) headless::HitKey(key::Y);
        if (f > 2000) throw std::runtime_error("the program did not end");
    });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(PlayerName, "ROY");
    EXPECT_EQ(SavedFile(), settings_bytes::FirstStartFile("ROY"));
}
