// Full screen asked for on a display that can only give a window: the switch follows what was
// opened, at start-up, with Tab in play and with F1 on the settings screen.
#include <filesystem>

#include "frontend/frontend.h"
#include "game_fixture.h"
#include "persist/persist.h"
#include "settings_files.h"

using namespace settings_bytes;

class WindowModeTest : public GameTest {
protected:
    void TearDown() override {
        headless::RefuseFullScreen(false);
        GameTest::TearDown();
    }
    static std::string FilePath() { return plat::GetEnv("HOME") + "/Documents/VavuzEroraSettings.dat"; }
    static void PutFile(const std::string& bytes) {
        std::filesystem::create_directories(plat::GetEnv("HOME") + "/Documents");
        WriteFile(FilePath(), bytes);
    }
    static void ExpectWindow() {
        EXPECT_TRUE(plat::WindowOpen());
        EXPECT_FALSE(plat::IsFullScreen());
        EXPECT_EQ(FullScreen, 0);
    }
    static void ExpectFullScreen() {
        EXPECT_TRUE(plat::WindowOpen());
        EXPECT_TRUE(plat::IsFullScreen());
        EXPECT_EQ(FullScreen, 1);
    }
};

TEST_F(WindowModeTest, AFileAskingForFullScreenOnAWindowOnlyDisplayStartsAndSavesAWindow) {
    PutFile(FirstStartFile("ANNA", 1));
    headless::RefuseFullScreen();
    LoadSettings();
    ExpectWindow();
    SaveSettings();
    EXPECT_EQ(ReadFile(FilePath()), FirstStartFile("ANNA", 0));
    // The same file where full screen can be had opens it.
    PutFile(FirstStartFile("ANNA", 1));
    headless::RefuseFullScreen(false);
    LoadSettings();
    ExpectFullScreen();
}

// One press of each toggle: Tab in play, F1 on the settings screen.
struct Toggle {
    const char* what;
    void (*press)();
};

void TabInPlay() {
    headless::HitKey(key::Tab);
    MovePlayer();
}

void F1OnTheSettingsScreen() {
    const long start = headless::FramesPresented();
    headless::SetFrameHook([start](long f) {
        if (f - start == 1) headless::HitKey(key::F1);
        if (f - start == 2) headless::HitKey(key::Escape);
        if (f - start > 100) throw std::runtime_error("the settings screen did not close");
    });
    Settings();
    headless::SetFrameHook(nullptr);
}

TEST_F(WindowModeTest, ARefusedFullScreenLeavesTheSwitchOffAndTheNextToggleAsksAgain) {
    const Toggle toggles[] = {{"Tab in play", TabInPlay}, {"F1 on the settings screen", F1OnTheSettingsScreen}};
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.what);
        // Started with full screen asked for, on a display that can only give a window.
        PutFile(FirstStartFile("ANNA", 1));
        headless::RefuseFullScreen();
        LoadSettings();
        ExpectWindow();
        // The toggle asks for full screen again; still refused, the switch stays off.
        t.press();
        ExpectWindow();
        // Once the display can give it, one press brings full screen, the next one a window.
        headless::RefuseFullScreen(false);
        t.press();
        ExpectFullScreen();
        SaveSettings();
        EXPECT_EQ(ReadFile(FilePath()), FirstStartFile("ANNA", 1));
        t.press();
        ExpectWindow();
        SaveSettings();
        EXPECT_EQ(ReadFile(FilePath()), FirstStartFile("ANNA", 0));
    }
}
