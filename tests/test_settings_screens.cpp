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
#include "strokes.h"

namespace {
// Key hits for the frames to come: step k is handed in after the k-th frame presented.
using Steps = std::vector<std::vector<int>>;

constexpr uint32_t kWhite = 0xFFFFFFFF, kYellow = 0xFFFFFF00, kRed = 0xFFFF4040, kGreen = 0xFF80FF40;

// A glow level whose widths differ from each other and from the plain 16 of the editor's
// "noname", so that each text shows which width it was drawn with.
void UseGlowLevel(int level) {
    GlowAdjust = level;
    MakeGlowAmountAdjust();
}

// The settings screen, text by text, with the player's name in brackets beside the F5 line.
std::vector<TextAt> SettingsLayout(const std::string& name) {
    const uint32_t mint = 0xFF40FFC0;
    return {
        CentredAt("press        to return", 35, 0xFF40C0FF, size16),
        CentredAt("      escape          ", 35, kYellow, size16),
        {"(" + name + ")", 29.5f, 23.3f, 0.75f, 0.75f, kWhite, size16},
        {"F1 = Toggle fullscreen mode", 12, 17, 0.7f, 0.7f, mint, size16},
        {"F2 = Toggle sound on/off", 12, 19, 0.7f, 0.7f, mint, size16},
        {"F3 = Toggle grid on/off", 12, 21, 0.7f, 0.7f, mint, size16},
        {"F4 = Set controlkeys", 12, 23, 0.7f, 0.7f, mint, size16},
        {"F5 = Set playername", 12, 25, 0.7f, 0.7f, mint, size16},
        {"F6 = Set amount of glow", 12, 27, 0.7f, 0.7f, mint, size16},
        {" ", 12, 29, 0.7f, 0.7f, mint, size16},
    };
}

// The name editor: from the settings screen a title, at a first start the explanation in
// its place; then the instructions (each line in yellow with its key words over it in red),
// and the name.
std::vector<TextAt> NameEditorLayout(int firsttime, const std::string& name) {
    std::vector<TextAt> t;
    if (firsttime == 0) t.push_back({"set name", 2.5f, 2, 3, 1, kGreen, size32});
    if (firsttime == 1) {
        t.push_back({"it appears that your playername is set to", 1, 1, 0.75f, 0.75f, kWhite, size16});
        t.push_back({"noname", 43, 1, 0.75f, 0.75f, kRed, 16});
        t.push_back({"which is why you see this message.  here you can ", 1, 2.5f, 0.75f, 0.75f, kWhite, size16});
        t.push_back({"change it to something more personal if you want", 1, 4, 0.75f, 0.75f, kWhite, size16});
        t.push_back({"  to upload your scores to the online server.", 1, 5.5f, 0.75f, 0.75f, kWhite, size16});
    }
    const std::vector<TextAt> rest = {
        {"edit name using keys     and    .", 2, 7, 1, 1, kYellow, size16},
        {"                     a-z     0-9.", 2, 7, 1, 1, kRed, size16},
        {"use           to erase characters.", 2, 8.5f, 1, 1, kYellow, size16},
        {"    backspace                     ", 2, 8.5f, 1, 1, kRed, size16},
        {"      or     to end editing.", 5, 10, 1, 1, kYellow, size16},
        {"enter    esc                ", 5, 10, 1, 1, kRed, size16},
        {"(max 10 chars)", 11, 20, 1, 1, kRed, size16},
        {"current player:", 5, 18, 1, 1, 0xFF00FFFF, size16},
        {name, 21, 18, 1, 1, 0xFF8080FF, size16},
    };
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}

// The five control keys as the redefinition screens show them: each label in column 6 and,
// for the first `named` of them, the key's name twelve cells to its right; `label_only` is
// the one whose new key is awaited.
std::vector<TextAt> ControlKeysLayout(const std::vector<std::string>& names, int label_only = -1) {
    const char* labels[5] = {"Turn Left", "Turn Right", "thrust Key", "shield Key", "Fire Key"};
    std::vector<TextAt> t;
    for (int i = 0; i < 5; ++i) {
        const float row = float(9 + 2 * i);
        if (i < int(names.size())) {
            t.push_back({labels[i], 6, row, 1, 1, kYellow, size16});
            t.push_back({names[size_t(i)], 18, row, 1, 1, kYellow, size16});
        }
        if (i == label_only) t.push_back({labels[i], 6, row, 1, 1, kYellow, size16});
    }
    return t;
}

// The glow screen at the current glow level: every width follows the level.
std::vector<TextAt> GlowLayout(const char* caption) {
    return {
        {"set glow", 2.5f, 2, 3, 1, kGreen, size24},
        {"use arrows to adjust glow and fire to exit.", 2.5f, 35.5f, 0.75f, 0.75f, 0xFF00FFFF, size20},
        ExplanationAt("The amount of glow shown can depend on", -12, size18),
        ExplanationAt("you monitor, as they are all different.", -11, size18),
        ExplanationAt("Use this to adjust the amount of glow", -9, size18),
        ExplanationAt("if you think it needs more or less.", -8, size18),
        ExplanationAt(caption, 4, size18),
    };
}
}  // namespace

class SettingsScreenTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        SoundON = 1;
    }
    ScreenTextRecord texts_;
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
    // At a first start the explanation stands where the editor opened from the settings
    // screen has its title; the name shown follows the typing.
    UseGlowLevel(1);
    for (int firsttime : {1, 0}) {
        SCOPED_TRACE(firsttime == 1 ? "first start" : "from the settings screen");
        PlayerName = "noname";
        OnFrames([&](long f) {
            if (f == 1) {
                ExpectTexts(headless::LastFrame().vector_texts, NameEditorLayout(firsttime, "noname"));
                headless::HitKey(key::Backspace);
            }
            if (f == 2) {
                ExpectTexts(headless::LastFrame().vector_texts, NameEditorLayout(firsttime, "nonam"));
                headless::HitKey(key::Return);
            }
        });
        SetPlayerName(firsttime);
    }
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
    long frames = 0;
    UseGlowLevel(-2);
    PlayerName = "ANN";
    OnFrames([&](long f) {
        frames = f;
        // The screen goes on in each mode that F1 switches to, as it was.
        if (f == 5 || f == 6) {
            SCOPED_TRACE("frame " + std::to_string(f));
            ExpectTexts(headless::LastFrame().vector_texts, SettingsLayout("ANN"));
        }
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
    EXPECT_EQ(frames, 6) << "the screen ends on the frame that Escape is hit after";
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
    // Frame by frame with another name each time, at two glow levels.
    const std::vector<std::pair<int, std::string>> cases = {{1, "KIM"}, {1, ""}, {3, "AB 12 CD"}, {3, "noname"}};
    PlayerName = cases[0].second;
    UseGlowLevel(cases[0].first);
    OnFrames([&](long f) {
        if (size_t(f) > cases.size()) {
            ADD_FAILURE() << "the screen went on after Escape";
            headless::HitKey(key::Escape);
            return;
        }
        const auto& [level, name] = cases[size_t(f - 1)];
        SCOPED_TRACE("name \"" + name + "\" at glow level " + std::to_string(level));
        ExpectTexts(headless::LastFrame().vector_texts, SettingsLayout(name));
        if (size_t(f) == cases.size()) {
            headless::HitKey(key::Escape);
            return;
        }
        PlayerName = cases[size_t(f)].second;
        UseGlowLevel(cases[size_t(f)].first);
    });
    Settings();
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

TEST_F(SettingsScreenTest, GlowScreenShowsTheCaptionOfEachLevel) {
    // From the lowest level up, one step a frame. A frame's keys are read after its texts are
    // drawn, so frame f shows the level of the step before: -3, -3, -2, ... 3.
    const char* const captions[7] = {"Glow amount: minimal",       "Glow amount: almost minimal",
                                     "Glow amount: below average", "Glow amount: normal",
                                     "Glow amount: above average", "Glow amount: maximum amount",
                                     "Glow amount: (probably) too much :-)"};
    UseGlowLevel(-3);
    long frames = 0;
    OnFrames(
        [&](long f) {
            frames = f;
            const int shown = f == 1 ? -3 : int(f) - 5, now = GlowAdjust;
            SCOPED_TRACE("glow level " + std::to_string(shown));
            UseGlowLevel(shown);   // the widths the frame was drawn with
            ExpectTexts(headless::LastFrame().vector_texts, GlowLayout(captions[shown + 3]));
            UseGlowLevel(now);
            headless::HitKey(f < 8 ? key::Right : key::Escape);
        },
        20);
    GlowAmountAdjust();
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(GlowAdjust, 3);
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
                awaiting_.push_back(headless::LastFrame().vector_texts);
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
    std::vector<std::vector<headless::VectorTextDraw>> awaiting_;   // the screen while each key is awaited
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
    UseGlowLevel(1);
    Redefine({key::A, key::A, key::Up, key::Space, key::ShiftLeft});
    // While each key is awaited: the thinner titles, the keys defined so far with their new
    // names and the awaited one as a label alone; after the fifth, all five named.
    const std::vector<std::string> names = {"A", "A", "Cursor (Up)", KeyName(key::Space), "Shift (Left)"};
    ASSERT_EQ(awaiting_.size(), 6u);
    for (size_t k = 0; k <= 5; ++k) {
        SCOPED_TRACE("awaiting key " + std::to_string(k + 1));
        std::vector<TextAt> expected = {{"redefine", 2.5f, 2, 3, 1, kGreen, size16},
                                        {"keys", 4.5f, 5, 3, 1, kGreen, size16}};
        const auto keys = ControlKeysLayout(std::vector<std::string>(names.begin(), names.begin() + long(k)), int(k));
        expected.insert(expected.end(), keys.begin(), keys.end());
        ExpectTexts(awaiting_[k], expected);
    }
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
    // The question screen names each control key, and a key that changes shows its new name.
    UseGlowLevel(2);
    leftkey = 107, rightkey = 189, thrustkey = key::Return, shieldkey = 108, firekey = key::F1 + 11;
    const auto question = [](const std::string& shield) {
        std::vector<TextAt> t = {{"redefine", 2.5f, 2, 3, 1, kGreen, size32}, {"keys", 4.5f, 5, 3, 1, kGreen, size32}};
        const auto keys = ControlKeysLayout({"Numpad +", "Minus", "Return", shield, "F12"});
        t.insert(t.end(), keys.begin(), keys.end());
        t.push_back({" these are the currrent keys", 4.5f, 22, 1, 1, kGreen, size16});
        t.push_back({"do you want to redefine (y/n)", 4.5f, 23.5f, 1, 1, kGreen, size16});
        return t;
    };
    long frames = 0;
    OnFrames([&](long f) {
        frames = f;
        if (f == 1) ExpectTexts(headless::LastFrame().vector_texts, question("n/a")), shieldkey = key::Tab;
        if (f == 2) ExpectTexts(headless::LastFrame().vector_texts, question("Tab")), headless::PressKey(key::N);
    });
    RedefineKeys();
    EXPECT_EQ(frames, 2);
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
