// The games whose score has not reached the score server yet: kept in a small file beside the
// replay folder until a sync delivers them, so that no finished game's score is lost.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "game/state.h"
#include "persist/persist.h"
#include "platform/platform.h"
#include "replay/replay.h"

namespace {

const char* const kHeader = "zerov-vexon unposted scores 1";
constexpr size_t kMostFileBytes = 64 * 1024;   // far more than 25 lines can need
constexpr size_t kMostFieldBytes = 128;

std::vector<UnpostedGame> g_games;
bool g_loaded = false;

// Fields are separated by tabs; a tab, a line end, "%" and other control bytes go as %XX.
std::string Escaped(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c < 32 || c == '%' || c == 127) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unescaped(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out.size() <= kMostFieldBytes;
}

// FNV-1a over the line's text before its check: a line changed anywhere is passed over.
std::string Check(const std::string& text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", unsigned(h));
    return buf;
}

bool PositiveNumber(const std::string& text, int32_t& out) {
    if (text.empty() || text.size() > 10) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v <= 0 || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
}

// A replay named in the file is only ever a file of the replay folder itself.
bool PlainReplayName(const std::string& name) {
    if (name.empty()) return true;
    return name.size() > 4 && name[0] != '.' && name.find('/') == std::string::npos &&
           name.compare(name.size() - 4, 4, ".zvr") == 0;
}

std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> parts(1);
    for (char c : line) {
        if (c == sep) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

std::string Basename(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The date as the server keeps it: day of month in two digits, month, year.
std::string PostDate() {
    std::string date = plat::CurrentDate();
    if (date.size() > 1 && std::isdigit(static_cast<unsigned char>(date[0])) && date[1] == ' ') date = "0" + date;
    return date;
}

// The worst game goes: the lowest score, and among equals the later one.
void KeepTheBest(std::vector<UnpostedGame>& games) {
    while (games.size() > size_t(kMostUnposted)) {
        size_t worst = 0;
        for (size_t i = 1; i < games.size(); ++i)
            if (games[i].score <= games[worst].score) worst = i;
        games.erase(games.begin() + long(worst));
    }
}

std::string ReadWhole(const std::string& path) {
    std::string text;
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0 && text.size() <= kMostFileBytes) text.append(chunk, n);
    std::fclose(fp);
    if (text.size() > kMostFileBytes) text.resize(kMostFileBytes);   // what lies beyond is no game of ours
    return text;
}

}  // namespace

std::string EncodeUnposted(const std::vector<UnpostedGame>& games) {
    std::string text = std::string(kHeader) + "\n";
    for (const UnpostedGame& g : games) {
        const std::string line = std::to_string(g.score) + "\t" + std::to_string(g.wave) + "\t" +
                                 (g.posted ? "1" : "0") + "\t" + Escaped(g.date) + "\t" + Escaped(g.name) + "\t" +
                                 Escaped(g.replay);
        text += line + "\t" + Check(line) + "\n";
    }
    return text;
}

std::vector<UnpostedGame> DecodeUnposted(const std::string& text) {
    std::vector<UnpostedGame> games;
    const std::vector<std::string> lines = Split(text, '\n');
    // Only whole lines count: the last piece has no line end unless the text ended with one.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t tab = line.rfind('\t');
        if (tab == std::string::npos || line.substr(tab + 1) != Check(line.substr(0, tab))) continue;
        const std::vector<std::string> f = Split(line.substr(0, tab), '\t');
        if (f.size() != 6 || (f[2] != "0" && f[2] != "1")) continue;
        UnpostedGame g;
        if (!PositiveNumber(f[0], g.score) || !PositiveNumber(f[1], g.wave)) continue;
        g.posted = f[2] == "1";
        if (!Unescaped(f[3], g.date) || !Unescaped(f[4], g.name) || !Unescaped(f[5], g.replay)) continue;
        if (!PlainReplayName(g.replay)) continue;
        games.push_back(std::move(g));
    }
    KeepTheBest(games);
    return games;
}

std::string UnpostedPath() {
    const std::string replays = ReplayFolder();
    if (replays.empty()) return {};
    return replays.substr(0, replays.rfind('/')) + "/unposted-scores";
}

std::vector<UnpostedGame>& UnpostedGames() {
    if (!g_loaded) {
        g_loaded = true;
        const std::string path = UnpostedPath();
        g_games = path.empty() ? std::vector<UnpostedGame>{} : DecodeUnposted(ReadWhole(path));
    }
    return g_games;
}

bool SaveUnpostedGames() {
    const std::vector<UnpostedGame>& games = UnpostedGames();
    const std::string path = UnpostedPath();
    if (path.empty()) return false;
    if (games.empty()) {
        plat::RemoveFile(path);
        return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(path.substr(0, path.rfind('/')), ec);
    const std::string text = EncodeUnposted(games);
    const std::string temp = path + ".part";
    auto f = plat::File::OpenWrite(temp);
    if (!f) return false;
    f->WriteBytes(text.data(), text.size());
    if (!f->Finish() || !plat::RenameFile(temp, path)) {
        plat::RemoveFile(temp);
        return false;
    }
    return true;
}

void AddUnpostedGame(const UnpostedGame& game) {
    std::vector<UnpostedGame>& games = UnpostedGames();
    games.push_back(game);
    KeepTheBest(games);
    SaveUnpostedGames();   // when it cannot be written, the game still waits for this run's syncs
}

void KeepFinishedGame() {
    if (Score <= 0 || Wave <= 0) return;
    UnpostedGame g;
    g.score = Score, g.wave = Wave;
    g.date = PostDate();
    g.name = GameName(PlayerName);
    // Its replay, when the game just recorded is this one.
    const Replay& r = LastRecordedGame();
    if (!LastReplayPath.empty() && r.score == Score && r.wave == Wave && r.player == g.name)
        g.replay = Basename(LastReplayPath);
    AddUnpostedGame(g);
}

std::vector<std::string> UnpostedReplayFiles() {
    std::vector<std::string> names;
    for (const UnpostedGame& g : UnpostedGames())
        if (!g.replay.empty()) names.push_back(g.replay);
    return names;
}

void ResetUnpostedState() {
    g_games.clear();
    g_loaded = false;
}
