// Persistence: the settings and the game window they open.
#pragma once

// Sets the settings to their defaults, opens the game window as FullScreen says and
// derives the glow widths. A missing display ends the program with a clear message.
void LoadSettings();
// Opens (or reopens) the 1024 x 768 window or full-screen mode; alpha blending is selected
// and the glow renderer prepared afterwards. False when no window can be opened.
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
    // at the first body line. nullptr (and `error` set) when no connection is made.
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
void GetOSXScore();          // replaces the online table by the server's (rows 0..23)
void Check4Update();         // sets Message from the server's version list
// The whole sync of the high-score screen: online table blanked, UpdateOnlineScores,
// Check4Update, key hits flushed, Score = 0 so the same score is not posted twice.
void SyncOnlineScores();
void ResetOnlineState();     // limits back to their defaults
