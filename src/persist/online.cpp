// The online high-score table and the update check: the sync notice, posting the latest
// score, fetching the table and asking the score server for newer versions.
#include <cctype>
#include <vector>

#include "game/state.h"
#include "persist/persist.h"
#include "platform/platform.h"
#include "render/render.h"
#include "text/text.h"

NetLimits OnlineLimits;

namespace {

const char* const kScoreScript = "/scores/vavuzerora_mac.php";
const char* const kVersionScript = "/scores/VersionCheckOSX.php";
const char* const kGameId = "vizozozeroRER";
const char* const kGameVersion = "1.0";
const char* const kPlatform = "mac";
constexpr int kOnlineRows = 25;
constexpr int kFetchedRows = 24;
constexpr int kVersionPairs = 25;

const std::vector<std::string> kSyncNotice = {
    "the game is now attempting to sync",
    "your score with the online server.",
    " ",
    "this shouldn't take more than a second,",
    "but if the game appears to lock up,",
    "just leave it be for a few seconds",
    "and it will automatically continue.",
    " ",
    "this happens if your firewall blocks the",
    "games access to the internet. Allow",
    "the game to go online and you won't see",
    "this message for more than a second or so.",
    "#",
};

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool HostCharactersOk(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (unsigned char c : host) {
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    }
    return true;
}

// The date as the server keeps it: day of month in two digits, month, year.
std::string PostDate() {
    std::string date = plat::CurrentDate();
    if (date.size() > 1 && std::isdigit(static_cast<unsigned char>(date[0])) && date[1] == ' ') date = "0" + date;
    return date;
}

// Sends `post` to the score server; nullptr when the setting is malformed or nobody answers.
std::unique_ptr<plat::TcpStream> SendToServer(THTTPPost& post, const char* path) {
    const ScoreServer server = ScoreServerAddress();
    if (!server.valid) return nullptr;
    return post.Send(server.host, path, server.port);
}

void BlankOnlineTable() {
    for (int i = 0; i < kOnlineRows; ++i) HighscoreNames[i] = " ", HighscoreScores[i] = " ", HighscoreLevels[i] = " ";
}

}  // namespace

ScoreServer ScoreServerAddress() {
    ScoreServer s;
    const std::string value = plat::GetEnv("ZEROV_SCORE_SERVER");
    if (value.empty()) {
        s.host = "localhost", s.port = 8080, s.valid = true;
        return s;
    }
    const size_t colon = value.find(':');
    s.host = value.substr(0, colon);
    s.port = 80;
    if (colon != std::string::npos) {
        const std::string port = value.substr(colon + 1);
        if (port.empty() || port.size() > 5) return s;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return s;
        }
        s.port = std::stoi(port);
        if (s.port < 1 || s.port > 65535) return s;
    }
    s.valid = HostCharactersOk(s.host);
    return s;
}

void FirewallWarning() {
    plat::Cls();
    GridWorks();
    if (GlowingDot) plat::DrawImage(GlowingDot, 10000.0f, 10000.0f, 0);
    float row = 8.0f;
    for (const std::string& line : kSyncNotice) {
        if (line == "#") break;
        CentreText(line, row, 0xFF80FF40);
        row += 2.0f;
    }
    plat::Flip();
}

void SendOSXScore() {
    const std::string user = Lower(PlayerName);
    const std::string point = std::to_string(Score);
    const std::string level = " " + std::to_string(Wave);
    plat::Delay(150);
    plat::FlushKeys();
    THTTPPost post;
    post.AddParam("action", "2");
    post.AddParam("user", user);
    post.AddParam("level", level);
    post.AddParam("point", point);
    post.AddParam("date", PostDate());
    post.AddParam("version", kGameVersion);
    post.AddParam("platform", kPlatform);
    SendToServer(post, kScoreScript);   // the answer is not read; the connection closes here
}

void GetOSXScore() {
    BlankOnlineTable();
    THTTPPost post;
    post.AddParam("action", "1");
    post.AddParam("version", " ");
    post.AddParam("date", " ");
    post.AddParam("level", "0");
    post.AddParam("user", " ");
    post.AddParam("point", "0");
    if (auto s = SendToServer(post, kScoreScript)) {
        for (int i = 0; i < kFetchedRows && !s->Eof(); ++i) {
            HighscoreNames[i] = s->ReadLine();
            HighscoreScores[i] = s->ReadLine();
            HighscoreLevels[i] = s->ReadLine();
        }
    }
    plat::Delay(150);
    plat::FlushKeys();
}

void Check4Update() {
    THTTPPost post;
    post.AddParam("action", "1");
    post.AddParam("GameName", "");
    post.AddParam("GameVersion", "");
    std::string found;
    if (auto s = SendToServer(post, kVersionScript)) {
        for (int pairs = 0; pairs < kVersionPairs && !s->Eof(); ++pairs) {
            const std::string id = s->ReadLine();
            const std::string version = s->ReadLine();
            // The last pair naming the game wins, even one whose version is empty (or cut
            // short by the end of the answer)...
            if (id == kGameId) found = version;
        }
    }
    // ...and an empty version is no version found: nothing is announced.
    Message = " ";
    if (!found.empty() && found != kGameVersion) Message = "updated version " + found + " available";
    plat::Delay(150);
    plat::FlushKeys();
}

void UpdateOnlineScores() {
    FirewallWarning();
    if (Score > 0 && Wave > 0) {
        SendOSXScore();
        SendReplay();
    }
    GetOSXScore();
}

void SyncOnlineScores() {
    BlankOnlineTable();
    UpdateOnlineScores();
    Check4Update();
    plat::FlushKeys();
    Score = 0;
}

void ResetOnlineState() { OnlineLimits = NetLimits{}; }
