// Persistence: the settings file with the local high-score table, and the game window the
// settings open.
#pragma once

#include <string>

// ---- Settings file ----
// Reads the settings file (or sets the defaults), opens the game window as FullScreen says
// and derives the glow widths. A missing display ends the program with a clear message.
void LoadSettings();
// Writes the whole settings file from the globals. The new file is written beside the old
// one and renamed over it, so an interrupted save leaves the previous file whole.
void SaveSettings();
// Where the settings file lives: HomeFolder + "/Documents/VavuzEroraSettings.dat".
std::string SettingsPath();
// Only the reading part of LoadSettings: the globals from the file, or the defaults.
void ReadSettings();
// Longest text line kept from the file; the rest of a longer line is skipped.
constexpr size_t kSettingsLineCap = 64;
// Called after the new file is complete and before it replaces the old one (tests use it
// to interrupt a save). Empty in the game.
extern void (*BeforeSettingsReplace)(const std::string& written_path);

// ---- Local high scores ----
// Enters the score of a finished game into the local table (and LastScore,
// PersonalHighScore); the settings file is written at once when the table changed.
void InsertScoreIntoLocaHighscoreList(int score);

// Program-start values of this subsystem's globals.
void ResetPersistState();

// ---- Game window ----
// Opens (or reopens) the 1024 x 768 window or full-screen mode; alpha blending is selected
// and the glow renderer prepared afterwards. False when no window can be opened.
bool OpenGameWindow();
