// The online high-score table and the update check: the sync notice, posting the games that
// wait, fetching the table and asking the score server for newer versions. The exchanges run
// on a worker of their own, which touches no game state; the game takes their results in.
#include <atomic>
#include <cctype>
#include <mutex>
#include <vector>

#include "game/game.h"
#include "game/state.h"
#include "persist/persist.h"
#include "platform/platform.h"
#include "render/render.h"
#include "platform/keys.h"
#include "replay/replay.h"
#include "text/text.h"

NetLimits OnlineLimits;

namespace {

const char* const kScoreScript = "/scores/vavuzerora_mac.php";
const char* const kVersionScript = "/scores/VersionCheckOSX.php";
const char* const kGameId = "vizozozeroRER";
const char* const kOurVersion = "1.0";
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

namespace {

// ---- The worker's side: the exchanges, with nothing but their own record ----

// What a sync takes with it and what it brings back. `outcome` is shared with the game while
// the worker runs (a quit keeps what was delivered so far); the rest is the game's to read
// once the worker is done.
struct SyncRecord {
    ScoreServer server;
    NetLimits limits;
    std::vector<UnpostedGame> games;   // a copy, oldest first
    std::string replay_folder;
    std::atomic<bool> cancel{false};

    enum Outcome { kWaits, kPosted, kDone };
    std::mutex m;
    std::vector<Outcome> outcome;      // per game

    std::vector<std::string> rows[3];  // names, scores, levels as fetched
    std::string version;               // the last version naming the game
    bool answered = false;
};

std::unique_ptr<plat::TcpStream> SendTo(SyncRecord& rec, THTTPPost& post, const char* path) {
    if (!rec.server.valid) return nullptr;
    auto s = post.Send(rec.server.host, path, rec.server.port, rec.limits);
    if (post.status != 0) rec.answered = true;
    return s;
}

// The server has had its say on a request: taken, or refused for good. No answer, a server
// error or "too many, later" leaves it to the next sync.
bool Settled(int status) {
    if (status >= 200 && status < 300) return true;
    return status >= 400 && status < 500 && status != 408 && status != 429;
}

// One game's score, with the fields and in the order the score post always had.
int SendOSXScore(SyncRecord& rec, const UnpostedGame& g) {
    THTTPPost post;
    post.AddParam("action", "2");
    post.AddParam("user", Lower(g.name));
    post.AddParam("level", " " + std::to_string(g.wave));
    post.AddParam("point", std::to_string(g.score));
    post.AddParam("date", g.date);
    post.AddParam("version", kOurVersion);
    post.AddParam("platform", kPlatform);
    SendTo(rec, post, kScoreScript);   // the answer's body is not read; the connection closes here
    return post.status;
}

// The game's replay, uploaded so that the server can verify its score: only a replay file
// that is this game's. -1 when there is none to send.
int SendReplay(SyncRecord& rec, const UnpostedGame& g) {
    if (g.replay.empty() || rec.replay_folder.empty() || !rec.server.valid) return -1;
    Replay game;
    if (!ReadReplayFile(rec.replay_folder + "/" + g.replay, game).empty()) return -1;
    if (game.score != g.score || game.wave != g.wave || Lower(game.player) != Lower(g.name)) return -1;
    const std::vector<uint8_t> body = EncodeReplay(game);
    const NetLimits& lim = rec.limits;
    const uint32_t ip = plat::ResolveHost(rec.server.host, lim.resolve_ms);
    std::unique_ptr<plat::TcpStream> s = ip ? plat::TcpStream::Connect(ip, rec.server.port, lim.connect_ms) : nullptr;
    if (!s) return 0;
    s->SetTimeout(lim.read_ms);
    s->SetDeadline(lim.exchange_ms);
    s->SetMaxLine(lim.max_line);
    std::string request = "POST /replays HTTP/1.0\r\nHost: " + rec.server.host +
                          "\r\nContent-type: application/octet-stream\r\nUser-agent: vopapost/1.0\r\n"
                          "Content-length: " + std::to_string(body.size()) + "\r\n\r\n";
    request.append(reinterpret_cast<const char*>(body.data()), body.size());
    s->WriteBytes(request.data(), request.size());
    // The status line: the upload is taken in before the connection goes.
    const int status = StatusCode(s->ReadLine());
    if (status != 0) rec.answered = true;
    return status;
}

void FetchTable(SyncRecord& rec) {
    for (auto& column : rec.rows) column.clear();
    THTTPPost post;
    post.AddParam("action", "1");
    post.AddParam("version", " ");
    post.AddParam("date", " ");
    post.AddParam("level", "0");
    post.AddParam("user", " ");
    post.AddParam("point", "0");
    if (auto s = SendTo(rec, post, kScoreScript)) {
        for (int i = 0; i < kFetchedRows && !s->Eof(); ++i) {
            rec.answered = true;
            for (auto& column : rec.rows) column.push_back(s->ReadLine());
        }
    }
}

void Check4Update(SyncRecord& rec) {
    THTTPPost post;
    post.AddParam("action", "1");
    post.AddParam("GameName", "");
    post.AddParam("GameVersion", "");
    if (auto s = SendTo(rec, post, kVersionScript)) {
        for (int pairs = 0; pairs < kVersionPairs && !s->Eof(); ++pairs) {
            rec.answered = true;
            const std::string id = s->ReadLine();
            const std::string version = s->ReadLine();
            // The last pair naming the game wins, even one whose version is empty (or cut
            // short by the end of the answer).
            if (id == kGameId) rec.version = version;
        }
    }
}

// Every waiting game oldest first, its score and then its replay; then the table and the
// version list. A score the server does not take stops the posting (the rest wait for the
// next sync); a replay it cannot take now waits with its game, whose score has gone.
void UpdateOnlineScores(SyncRecord& rec) {
    bool uploads = true;
    for (size_t i = 0; i < rec.games.size() && !rec.cancel; ++i) {
        const UnpostedGame& g = rec.games[i];
        if (!g.posted) {
            if (!Settled(SendOSXScore(rec, g))) break;
            std::lock_guard<std::mutex> lock(rec.m);
            rec.outcome[i] = SyncRecord::kPosted;
        }
        if (rec.cancel) break;
        int status = -1;
        if (uploads) {
            status = SendReplay(rec, g);
            if (status >= 0 && !Settled(status)) {
                uploads = false;   // it waits, and so do the replays after it
                continue;
            }
        } else if (!g.replay.empty()) {
            continue;
        }
        std::lock_guard<std::mutex> lock(rec.m);
        rec.outcome[i] = SyncRecord::kDone;
    }
    if (rec.cancel) return;
    FetchTable(rec);
    if (rec.cancel) return;
    Check4Update(rec);
}

// ---- The game's side ----

// What the worker delivered leaves the waiting games (and their file).
void TakeDelivered(SyncRecord& rec) {
    std::vector<UnpostedGame>& games = UnpostedGames();
    std::vector<UnpostedGame> still;
    {
        std::lock_guard<std::mutex> lock(rec.m);
        for (size_t i = 0; i < games.size(); ++i) {
            const SyncRecord::Outcome o = i < rec.outcome.size() ? rec.outcome[i] : SyncRecord::kWaits;
            if (o == SyncRecord::kDone) continue;
            still.push_back(games[i]);
            if (o == SyncRecord::kPosted) still.back().posted = true;
        }
    }
    if (still == games) return;
    games = std::move(still);
    SaveUnpostedGames();
}

void TakeResults(SyncRecord& rec) {
    TakeDelivered(rec);
    BlankOnlineTable();
    for (size_t i = 0; i < rec.rows[0].size() && i < size_t(kFetchedRows); ++i) {
        HighscoreNames[i] = rec.rows[0][i];
        HighscoreScores[i] = rec.rows[1][i];
        HighscoreLevels[i] = rec.rows[2][i];
    }
    // An empty version is no version found: nothing is announced.
    Message = " ";
    if (!rec.version.empty() && rec.version != kOurVersion) Message = "updated version " + rec.version + " available";
}

std::shared_ptr<SyncRecord> NewSync() {
    auto rec = std::make_shared<SyncRecord>();
    rec->server = ScoreServerAddress();
    rec->limits = OnlineLimits;
    rec->games = UnpostedGames();
    rec->replay_folder = ReplayFolder();
    rec->outcome.assign(rec->games.size(), SyncRecord::kWaits);
    return rec;
}

}  // namespace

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

void GetOSXScore() {
    auto rec = NewSync();
    FetchTable(*rec);
    BlankOnlineTable();
    for (size_t i = 0; i < rec->rows[0].size(); ++i) {
        HighscoreNames[i] = rec->rows[0][i];
        HighscoreScores[i] = rec->rows[1][i];
        HighscoreLevels[i] = rec->rows[2][i];
    }
}

SyncReport SyncOnlineScores() {
    BlankOnlineTable();
    std::shared_ptr<SyncRecord> rec = NewSync();
    plat::BackgroundJob worker([rec] { UpdateOnlineScores(*rec); });
    SyncReport report;
    // The notice over the moving grid, a frame at a time, until the worker is done; its waits
    // are bounded by the limits it took.
    for (;;) {
        if (QuitRequested()) {
            rec->cancel = true;    // the worker stops after its current exchange
            TakeDelivered(*rec);   // what reached the server is not posted again
            QuitProgram();
        }
        FirewallWarning();
        GridMove();
        if (plat::KeyHit(key::Escape)) report.escape = true;
        if (worker.WaitDone(2)) break;
    }
    TakeResults(*rec);
    report.answered = rec->answered;
    plat::FlushKeys();
    Score = 0;
    return report;
}

void ResetOnlineState() {
    OnlineLimits = NetLimits{};
    ResetUnpostedState();
}
