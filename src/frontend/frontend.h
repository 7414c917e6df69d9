// Front end: the key-name table, the title and main menu, the settings screens, and the
// score and information screens.
#pragma once

#include <cstdint>
#include <string>

// ---- Key names ----
struct KeyNameEntry {
    int32_t code;
    const char* name;
};
extern const KeyNameEntry KeyNames[];   // ends with code 255 "n/a"
const char* KeyName(int32_t code);       // first entry with that code, else "n/a"

// ---- Title ----
extern int32_t LogoYfall, YellowSlide, DoMenuParticles;
void ShowLogoAnimation();
void ShowVexonLogo(int x, int y, int angle, float scale, int yfall, int slide);

// ---- Menu ----
// Runs games until the player leaves; returns to start-up afterwards.
void MainMenu();

// ---- Settings screens ----
// F1..F6: full screen, sound, grid, control keys, player name, glow; returns on Escape.
void Settings();
// Shows the five control keys and redefines them all when the player answers yes.
void RedefineKeys();
void RepeatedRedefineHeadline();
// Waits (without redrawing) until a key of the key-name table is held; leaves it in newkey.
void GetNewKey();
// A label and, unless labelonly is 1, the name of key `code` twelve cells to its right.
void ShowKey(const std::string& text, int code, int x, int y, int labelonly);
// The name editor; firsttime 1 explains why it opened by itself at start-up.
void SetPlayerName(int firsttime);
void GlowAmountAdjust();
