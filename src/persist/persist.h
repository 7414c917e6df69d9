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
// The name a game is played, recorded, posted and uploaded under, one rule for all: the
// player's name, or "noname" when it is empty. The settings file and the local table keep it.
std::string GameName(const std::string& player_name);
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

struct TParam {
    std::string name;
    std::string value;
};

// One form POST: filled with AddParam, sent once, dropped.
struct THTTPPost {
    std::vector<TParam> list;
    std::string error;   // "Error: Can't connect to " + host after a failed Send
    int status = 0;      // the answer's status code after Send; 0 when none came (or no HTTP)

    void AddParam(const std::string& name, const std::string& value);
    // name=value& for every field in order; &, =, %, + and control bytes as %XX.
    std::string Body() const;
    // Every byte Send writes: the head lines, the body and one more empty line.
    std::string Request(const std::string& host, const std::string& path) const;
    // Connects, writes the request and skips the response head; the stream is positioned
    // at the first body line, and ends with the body when the head gives its length.
    // nullptr (and `error` set) when no connection is made.
    std::unique_ptr<plat::TcpStream> Send(const std::string& host, const std::string& path, int port);
    // The same with limits of its own (the sync's worker passes the copy it took).
    std::unique_ptr<plat::TcpStream> Send(const std::string& host, const std::string& path, int port,
                                          const NetLimits& limits);
};
// The status code of an HTTP status line ("HTTP/1.1 200 OK" gives 200); 0 for anything else.
int StatusCode(const std::string& line);


struct ScoreServer {
    std::string host;
    int port = 0;
    bool valid = false;         // false: a malformed setting, no request is made
};
ScoreServer ScoreServerAddress();   // from ZEROV_SCORE_SERVER

// ---- Games not yet posted ----
// Every finished game worth posting (score and wave above 0) waits in a small file beside the
// replay folder, $XDG_DATA_HOME/zerov-vexon/unposted-scores, until the server has taken it:
// one text line per game, each with a check of its own, written to a new file renamed over
// the old one. At most 25 wait; when more, the best.
struct UnpostedGame {
    int32_t score = 0, wave = 0;
    std::string date;      // the day it was played, as posted: "05 Dec 2026"
    std::string name;      // the name it was played, recorded and is posted under
    std::string replay;    // its replay's file name in the replay folder; "" when none was kept
    bool posted = false;   // the score went out; only its replay waits
    bool operator==(const UnpostedGame&) const = default;
};
constexpr int kMostUnposted = 25;
// The waiting games, oldest first; read from the file at first use.
std::vector<UnpostedGame>& UnpostedGames();
std::string UnpostedPath();   // "" without a home folder
// The file's text for these games, and the games a text holds: a damaged or cut line is
// passed over, the others are kept.
std::string EncodeUnposted(const std::vector<UnpostedGame>& games);
std::vector<UnpostedGame> DecodeUnposted(const std::string& text);
// Writes UnpostedGames() to the file (removed when none wait); false when it could not be
// written (the games still wait in memory for this run).
bool SaveUnpostedGames();
// Adds a game, keeping the best kMostUnposted, and saves.
void AddUnpostedGame(const UnpostedGame& game);
// The game that has just ended (Score, Wave, its replay), when it is worth posting.
void KeepFinishedGame();
// Replay files a waiting game still needs: the replay folder keeps them.
std::vector<std::string> UnpostedReplayFiles();
void ResetUnpostedState();   // forgotten; read from the file again at next use

// ---- The sync ----
void FirewallWarning();      // draws and presents the sync notice
void GetOSXScore();          // replaces the online table by the server's (rows 0..23), at once
// The whole sync of the high-score screen: the online table blanked; every waiting game
// posted, oldest first, each followed by its replay; the table fetched; the version list
// asked for; key hits flushed; Score = 0. The exchanges run aside while the notice keeps
// being presented, frame by frame, over the moving grid; their results reach the game when
// they are over. A quit request keeps what was delivered and ends the program at once.
struct SyncReport {
    bool answered = false;   // the server answered at least one request
    bool escape = false;     // Escape was pressed while the sync ran
};
SyncReport SyncOnlineScores();
void ResetOnlineState();     // limits back to their defaults, the waiting games forgotten
