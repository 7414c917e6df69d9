// Front end: the key-name table, the title and main menu with its demonstration field, the
// settings screens, and the score and information screens.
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
extern int32_t LogoYfall;              // lettering offset, -330 after a reset, rising to 0
extern int32_t YellowSlide;            // wing offset, -270 after a reset, rising to 0
extern int32_t DoMenuParticles;        // 1 until the burst for the wings' arrival has gone off
void ResetTitleAnimation();            // the logo falls and slides in anew
// One frame of the title's arrival: offsets, sounds and the burst.
void ShowLogoAnimation();
// The logo centred at (x, y), turned by angle degrees and scaled; lettering moved down by
// yfall, the wings moved sideways by slide.
void ShowVexonLogo(int x, int y, int angle, float scale, int yfall, int slide);

// ---- Menu ----
extern const char* const CreditLine;   // the one-line credit under the menu and the info text
// The hub: games, settings, scores and information until the player leaves; returns to
// start-up afterwards.
void MainMenu();
// The demonstration field behind the menu: asteroids and powerups, the ship parked away.
void PrepmenuAsteroids();
// A menu frame's start, shared with its exit question and the settings: the screen cleared,
// the drifting grid (moved on a step) and the arriving logo.
void DrawMenuBackdrop();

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

// ---- Score and info screens ----
// The high-score screen; sync = 1 syncs with the score server in the first frame. After a
// sync the server did not answer, a line under the tables says so for a few seconds.
void ShowScores(int sync);
constexpr const char* kNoAnswerText = "no answer from the score server";
// One row of a score table as the screen shows it (width 10 locally, 11 online).
std::string ScoreRowText(int rank, const std::string& name, const std::string& score,
                         const std::string& level, int score_width);
void ShowCredits();                    // the information screen

// Program-start values of the front end's globals.
void ResetFrontendState();
