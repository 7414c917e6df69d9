// The settings file: keys, glow, name, switches and both high-score tables, read once at
// start-up and written when the player leaves (or quits, or a game enters the local table).
#include <cstdio>

#include "game/state.h"
#include "persist/persist.h"
#include "platform/platform.h"
#include "render/render.h"

void (*BeforeSettingsReplace)(const std::string& written_path);

void ResetPersistState() { BeforeSettingsReplace = nullptr; }

namespace {
const char* const kNote[4] = {"Don't bother trying to changing any", "of these values, because they're not",
                              "synced with the online server - only", "the latest in-game score is synced."};

std::string DocumentsFolder() { return HomeFolder + "\\Documents"; }

void SetDefaults() {
    leftkey = 37, rightkey = 39, thrustkey = 164, firekey = 162, shieldkey = 32;
    PlayerName = "noname";
    FullScreen = 0, SoundON = 1, GridON = 1;
    const std::string blank(1, ' ');
    for (int i = 0; i < 25; ++i) HighscoreNames[i] = blank, HighscoreScores[i] = blank, HighscoreLevels[i] = blank;
}

// Reads the fields in file order. A file that ends inside an integer stops the reading there:
// that field and every later one keep their defaults. Line fields past the end read empty.
void ReadFields(plat::File& f) {
    int32_t* const keys[6] = {&leftkey, &rightkey, &thrustkey, &firekey, &shieldkey, &GlowAdjust};
    for (int32_t* k : keys) {
        int32_t v;
        if (!f.ReadInt(v)) return;
        *k = v;
    }
    PlayerName = f.ReadLine(kSettingsLineCap);
    for (int32_t* k : {&FullScreen, &SoundON, &GridON}) {
        int32_t v;
        if (!f.ReadInt(v)) return;
        *k = v;
    }
    for (int i = 0; i < 25; ++i) {
        HighscoreNames[i] = f.ReadLine(kSettingsLineCap);
        HighscoreScores[i] = f.ReadLine(kSettingsLineCap);
        HighscoreLevels[i] = f.ReadLine(kSettingsLineCap);
    }
    for (int i = 0; i < 25; ++i) {
        LocalHighscoreNames[i] = f.ReadLine(kSettingsLineCap);
        LocalHighscoreScores[i] = f.ReadLine(kSettingsLineCap);
        LocalHighscoreLevels[i] = f.ReadLine(kSettingsLineCap);
    }
}

void WriteFields(plat::File& f) {
    for (int32_t v : {leftkey, rightkey, thrustkey, firekey, shieldkey, GlowAdjust}) f.WriteInt(v);
    f.WriteLine(PlayerName);
    for (int32_t v : {FullScreen, SoundON, GridON}) f.WriteInt(v);
    for (int i = 0; i < 25; ++i) {
        f.WriteLine(HighscoreNames[i]);
        f.WriteLine(HighscoreScores[i]);
        f.WriteLine(HighscoreLevels[i]);
    }
    for (int i = 0; i < 25; ++i) {
        f.WriteLine(LocalHighscoreNames[i]);
        f.WriteLine(LocalHighscoreScores[i]);
        f.WriteLine(LocalHighscoreLevels[i]);
    }
    f.WriteBytes("\r\n\r\n", 4);
    for (const char* line : kNote) f.WriteLine(line);
}
}  // namespace

std::string GameName(const std::string& player_name) { return player_name.empty() ? "noname" : player_name; }

std::string SettingsPath() { return plat::FixPath(DocumentsFolder() + "\\VavuzEroraSettings.dat"); }

void ReadSettings() {
    SetDefaults();
    if (auto f = plat::File::OpenRead(SettingsPath())) ReadFields(*f);
    // Whatever the file held, the game works with a glow level it knows and switches that
    // are on or off: a damaged switch is read as its default, so F1, F2 and F3 toggle it.
    if (GlowAdjust < -3) GlowAdjust = -3;
    if (GlowAdjust > 3) GlowAdjust = 3;
    if (FullScreen != 0 && FullScreen != 1) FullScreen = 0;
    if (SoundON != 0 && SoundON != 1) SoundON = 1;
    if (GridON != 0 && GridON != 1) GridON = 1;
}

void LoadSettings() {
    ReadSettings();
    if (!OpenGameWindow()) {
        std::fprintf(stderr, "zerov-vexon: cannot open a 1024x768 window (is a display available?)\n");
        plat::EndProgram(1);
    }
    MakeGlowAmountAdjust();
}

void SaveSettings() {
    // An erased name is never kept: whichever way the editor was left (Return, Escape, a
    // quit), the file holds "noname" and the editor opens again at the next start.
    PlayerName = GameName(PlayerName);
    // The Documents folder is made under a home folder, never at the root of the disk.
    if (!HomeFolder.empty()) plat::MakeFolder(DocumentsFolder());
    // A settings file that is a link is replaced where it points, so the link stays. The new
    // file gets a name of its own beside it, so two copies of the game saving at once each
    // rename a whole file of their own.
    const std::string path = plat::FinalTarget(SettingsPath());
    if (path.empty()) return;
    std::string temp;
    auto f = plat::File::OpenReplacement(path, temp);
    if (!f) return;
    WriteFields(*f);
    const bool whole = f->Finish();
    f.reset();
    if (whole && BeforeSettingsReplace) BeforeSettingsReplace(temp);
    if (!whole || !plat::RenameFile(temp, path)) plat::RemoveFile(temp);
}

bool OpenGameWindow() {
    if (!plat::OpenWindow(1024, 768, FullScreen == 1)) return false;
    // A display that cannot give full screen opens a window instead: the switch says what
    // is on the screen, so the next toggle asks for full screen again and a window is saved.
    FullScreen = plat::IsFullScreen() ? 1 : 0;
    plat::SetAlphaBlend();
    TPoly::Initialise();
    return true;
}
