// Persistence: the settings file with the local high-score table, and the game window the
// settings open.
#pragma once

#include <string>

// ---- Settings file ----
// Reads the settings file (or sets the defaults), opens the game window as FullScreen says
// and derives the glow widths. A missing display ends the program with a clear message.
// Switches other than 0 or 1 read as their defaults.
void LoadSettings();
// Writes the whole settings file from the globals; an empty name is saved (and kept) as
// "noname". The new file is written under a name of its own beside the old one (beside its
// target when the file is a link), with the old one's permission bits, and renamed over it,
// so an interrupted save leaves the previous file whole.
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
// and the glow renderer prepared afterwards. FullScreen then says what was opened (0 when
// full screen was asked for and only a window could be had). False when no window opens.
bool OpenGameWindow();

// ---- Online scores ----
// The score server's form poster, the score exchange and the version check. The server is
// ZEROV_SCORE_SERVER ("host" or "host:port", port 80 when none is given), localhost:8080
// when that is unset.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

struct TParam {
    std::string name;
    std::string value;
};

// One form POST: filled with AddParam, sent once, dropped.
struct THTTPPost {
    std::vector<TParam> list;
    std::string error;   // "Error: Can't connect to " + host after a failed Send

    void AddParam(const std::string& name, const std::string& value);
    // name=value& for every field in order; &, =, %, + and control bytes as %XX.
    std::string Body() const;
    // Every byte Send writes: the head lines, the body and one more empty line.
    std::string Request(const std::string& host, const std::string& path) const;
    // Connects, writes the request and skips the response head; the stream is positioned
    // at the first body line, and ends with the body when the head gives its length.
    // nullptr (and `error` set) when no connection is made.
    std::unique_ptr<plat::TcpStream> Send(const std::string& host, const std::string& path, int port);
};

// How long the exchange may wait on the network. Tests shorten them.
struct NetLimits {
    int resolve_ms = 2000;      // name look-up
    int connect_ms = 2000;
    int read_ms = 2000;         // silence within one read
    int exchange_ms = 3000;     // whole response of one request, however it trickles in
    size_t max_line = 256;      // longest line kept from a response
    int max_head_lines = 100;   // response head lines skipped at most
    size_t max_body = 1 << 20;  // longest announced body length believed; past it, ignored
};
extern NetLimits OnlineLimits;

struct ScoreServer {
    std::string host;
    int port = 0;
    bool valid = false;         // false: a malformed setting, no request is made
};
ScoreServer ScoreServerAddress();   // from ZEROV_SCORE_SERVER

void UpdateOnlineScores();   // notice, post the latest score if there is one, fetch the table
void FirewallWarning();      // draws and presents the sync notice
void SendOSXScore();         // posts Score, Wave and the player's name
void SendReplay();           // uploads the kept replay of the game just posted, if any
void GetOSXScore();          // replaces the online table by the server's (rows 0..23)
void Check4Update();         // sets Message from the server's version list
// The whole sync of the high-score screen: online table blanked, UpdateOnlineScores,
// Check4Update, key hits flushed, Score = 0 so the same score is not posted twice.
void SyncOnlineScores();
void ResetOnlineState();     // limits back to their defaults
