// Start-up: resources, tables, images and sounds, settings and window, the name entry on a
// first start, then the menu; the settings are written when the menu returns (or on a quit).
#include <cctype>
#include <cmath>
#include <cstdio>
#include <future>
#include <utility>
#include <vector>

#include "audio/sound.h"
#include "frontend/frontend.h"
#include "frontend/logo_data.h"
#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "persist/persist.h"
#include "platform/platform.h"
#include "platform/resources.h"
#include "play/play.h"
#include "render/render.h"
#include "replay/replay.h"
#include "text/text.h"

namespace {
plat::Image* LoadResourceImage(const char* name) {
    const res::Blob b = res::Find(name);
    plat::Image* img = b.size > 0 ? plat::LoadImage(b.data, b.size) : nullptr;
    if (img) plat::MidHandleImage(img);
    return img;
}

// After each frame presented since start-up, until nothing is left: what the first screen's
// first picture did not need, once that picture is on the screen.
bool g_first_screen_shown = false;
void AfterStartUpFrame() {
    if (!g_first_screen_shown) {
        g_first_screen_shown = true;
        plat::StartControllers();
    }
    if (StepCatalogue()) plat::SetAfterPresent(nullptr);
}

}  // namespace

void (*RegisterResources)() = res::RegisterAll;

void FillDefaultLocalHighscores() {
    for (int i = 0; i < 25; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Quillon%02d", i + 1);
        LocalHighscoreNames[i] = name;
        LocalHighscoreScores[i] = std::to_string(250000 - 10000 * i);
        LocalHighscoreLevels[i] = std::to_string(25 - i);
    }
}

void StartUp() {
    // 1-2: resources by name and the sound registry (the audio layer comes after the first
    // screen's first frame, with the catalogue: see 15).
    res::Clear();
    RegisterResources();
    ResetSoundState();   // an empty registry (anything left from before is freed)
    // 3: trigonometry tables in degrees.
    for (int i = 0; i <= 360; ++i) {
        sintab[i] = float(std::sin(i * M_PI / 180.0));
        costab[i] = float(std::cos(i * M_PI / 180.0));
    }
    // 4-6: the audio system, the home folder and the window title.
    SoundSystem = TFMODSystem::Create();
    SoundSystem->init(100);
    HomeFolder = plat::GetEnv("HOME");
    plat::SetTitle("Zerov Vexon v1.0");
    // 7-8: colour ramp and outline tables (rotated on a worker once the window is open).
    for (int32_t& c : ColorTab) c = 0;
    // 9: one random generator, seeded from a clock that differs from run to run.
    SeedRnd(plat::ClockSeed());
    // 10: high-score tables.
    for (int i = 0; i < kHighscoreSlots; ++i) {
        HighscoreNames[i].clear(), HighscoreScores[i].clear(), HighscoreLevels[i].clear();
        LocalHighscoreNames[i].clear(), LocalHighscoreScores[i].clear(), LocalHighscoreLevels[i].clear();
    }
    FillDefaultLocalHighscores();
    // 11: the title logo.
    for (int32_t& v : VexonLogoArray) v = 0;
    const int segments = frontend::kLogoTable[0];
    for (int i = 0; i < segments * 8 && i < kLogoArraySize; ++i) VexonLogoArray[i] = frontend::kLogoTable[1 + i];
    // 12: font tables and the pop-in curve.
    ResetTextState();
    InitializeFontPopData();
    // 13: the object lists, empty.
    ResetPlayState();
    // 14: images, each with its handle at its centre, then the gradient as a pixel map.
    GlowingDot = LoadResourceImage("res\\dot_white.png");
    shipimage = LoadResourceImage("res\\ship.png");
    Boss1image = LoadResourceImage("res\\boss1.png");
    Boss2image = LoadResourceImage("res\\boss2.png");
    Boss3image = LoadResourceImage("res\\boss3.png");
    Ufo1image = LoadResourceImage("res\\ufo1.png");
    Ufo2image = LoadResourceImage("res\\ufo2.png");
    BulletImage = LoadResourceImage("res\\bullet.png");
    const res::Blob g = res::Find("res\\gradient.png");
    Gradient = g.size > 0 ? plat::LoadPixmap(g.data, g.size) : nullptr;
    // 16-17: settings and window.
    scratch::cl = int32_t(0xFF4030FF);
    LoadSettings();
    // The outlines are rotated into tables of their own on a worker while the first frame goes
    // out, and moved in after it. Not before the window: the display library's start, which
    // reads and parses a good deal, runs markedly slower in a process with more than one
    // thread. The worker touches no shared state meanwhile.
    std::future<RotatedOutlines> outlines = std::async(std::launch::async, MakeRotatedOutlines);
    // 19 (brought forward): the colour ramp, whose frame is the window's first.
    PrepColors();
    // 15: the sound catalogue, decoded once the next screen's first frame is on the screen and
    // filed when that is done, or as soon as the registry is asked about a sound (see sound.h).
    HandOverCatalogue();
    g_first_screen_shown = false;
    plat::SetAfterPresent(AfterStartUpFrame);
    // 8 (finished): the rotated outlines; 18: the font.
    InstallRotatedOutlines(outlines.get());
    FontInitialize();
}

namespace {
bool NameIsUnset() {
    std::string lower = PlayerName;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "noname";
}
}  // namespace

int RunProgram() {
    StartUp();
    if (NameIsUnset()) SetPlayerName(1);
    MainMenu();
    SaveSettings();
    return 0;
}

void QuitProgram() {
    QuitDuringGame();   // a game in progress is recorded (or, being watched, stops here)
    SaveSettings();
    plat::EndProgram(0);
}

void ResetAllState() {
    plat::SetAfterPresent(nullptr);   // no start-up left to finish
    ResetSharedState();
    ResetRenderState();
    ResetTextState();
    ResetPlayState();
    ResetSoundState();
    ResetGameShellState();
    ResetFrontendState();
    ResetPersistState();
    ResetOnlineState();
    ResetReplayState();
    RegisterResources = res::RegisterAll;
    SeedRnd(0);
}
