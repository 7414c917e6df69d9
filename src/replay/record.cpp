// Recording a game: the start state it began from, the keyboard's changes frame by frame, a
// digest of the field every 60 frames; written to the replay folder when the game ends, the
// folder then pruned to the best and the most recent games.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "game/game.h"
#include "game/random.h"
#include "game/state.h"
#include "persist/persist.h"
#include "play/play.h"
#include "render/render.h"
#include "replay/replay.h"

// Records a game by hooking a frame tap into the platform and later turns the result into a file.
// BeginGameRecording snapshots the start and installs a Recorder, whose Frame then adds
// checkpoints and input changes until EndGameRecording unhooks it, moves the data to g_last,
// writes it and prunes the folder. g_recorder is the shared state: non-null means a recording is
// open, and it owns the object that the platform's tap points to, so the tap has to be cleared
// before the object is deleted. Playback uses the digest and the start value functions here too,
// which ties both sides to the same field order.
std::string LastReplayPath;

namespace {

// ---- The start state: where each start value lives (start_state.cpp lists them, in this order) ----
struct StartPlace {
    const char* name;
    // Exactly one of i and f is set; capture and apply test i first and use f otherwise.
    int32_t* i;   // one of these two
    float* f;
};

// Values are stored by position, not by name: word 0 is player_x, word 5 is Thrusting. An entry
// added, removed or moved here needs the same change in kStartFields, or saved words land in the
// wrong variables; StartPlacesMatchTheirFields checks the two tables against each other.
const StartPlace kStartPlaces[] = {
    {"player_x", nullptr, &player_x},
    {"player_y", nullptr, &player_y},
    {"player_dx", nullptr, &player_dx},
    {"player_dy", nullptr, &player_dy},
    {"player_turnangle", nullptr, &player_turnangle},
    {"Thrusting", &Thrusting, nullptr},
    {"ShieldOn", &ShieldOn, nullptr},
    {"ShieldAngle", &ShieldAngle, nullptr},
    {"FireMode", &FireMode, nullptr},
    {"PlayerFireDelay", &PlayerFireDelay, nullptr},
    {"TimeSinceLastUFO", &TimeSinceLastUFO, nullptr},
    {"TimeSinceLastUFOloft", &TimeSinceLastUFOloft, nullptr},
    {"TestZoom", nullptr, &TestZoom},
    {"newkey", &newkey, nullptr},
    {"VectorZoom", nullptr, &VectorZoom},
    {"ChangePlayerCoords", &ChangePlayerCoords, nullptr},
    {"leftkey", &leftkey, nullptr},
    {"rightkey", &rightkey, nullptr},
    {"thrustkey", &thrustkey, nullptr},
    {"firekey", &firekey, nullptr},
    {"shieldkey", &shieldkey, nullptr},
    {"GridX1Offset", nullptr, &GridX1Offset},
    {"GridY1Offset", nullptr, &GridY1Offset},
    {"GridX2Offset", nullptr, &GridX2Offset},
    {"GridY2Offset", nullptr, &GridY2Offset},
    {"GridX3Offset", nullptr, &GridX3Offset},
    {"GridY3Offset", nullptr, &GridY3Offset},
    {"scratch.x", &scratch::x, nullptr},
    {"scratch.y", &scratch::y, nullptr},
};
constexpr size_t kFieldCount = sizeof kStartPlaces / sizeof kStartPlaces[0];

// ---- The digest: FNV-1a over the values' bytes ----
struct Digest {
    uint64_t h = 0xcbf29ce484222325ULL;
    // Hashes raw memory, so two floats count as equal only when their bits are: 0.0 and -0.0 give
    // different digests.
    void Bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ULL;
    }
    void I(int32_t v) { Bytes(&v, 4); }
    void F(float v) { Bytes(&v, 4); }
    // Counts are narrowed to 32 bits, so the digest does not depend on the width of size_t.
    void N(size_t n) { I(int32_t(n)); }
};

// ---- The recorder: the frame tap while a game is played ----
class Recorder : public plat::FrameTap {
public:
    Replay game;
    bool overflowed = false;   // too long to keep: the game is not written

    void Frame() override {
        ++game.frames;
        // The digest is taken before the frame is presented, the same point at which Player::Frame
        // compares it. Moving it past PresentFrame on one side only would break that pairing.
        if (game.frames % kCheckpointEvery == 0 && !overflowed) game.checkpoints.push_back(GameStateDigest());
        // Read just before presenting, so hits the game has already used up are part of the
        // baseline. Only what PresentFrame gathers then shows as a change, and playback applies it
        // to the keyboard at the same point.
        const plat::KeyboardState before = plat::ReadKeyboard();
        plat::PresentFrame();
        const plat::KeyboardState after = plat::ReadKeyboard();
        if (overflowed) return;
        // The limit is 864000 frames; frame 864001 sets the flag and frees what was gathered. The
        // tap stays installed, so later frames are still counted and presented, but nothing more
        // is stored.
        if (game.frames > kMostReplayFrames) {
            overflowed = true;
            game.events.clear(), game.events.shrink_to_fit();
            game.checkpoints.clear(), game.checkpoints.shrink_to_fit();
            return;
        }
        if (after.close_requested && !before.close_requested)
            game.events.push_back(InputEvent{game.frames, 0, kEventClose});
        // Held is what the game reads: a key tapped between two frames is held for one frame.
        for (int k = 1; k < 256; ++k) {
            // A hit that was already waiting is not logged again. A key pressed at frame 10 and
            // let go at frame 14 gives flags 3 (held and hit) at 10, nothing in between, and 0 at
            // 14.
            const bool hit = after.hit[k] && !before.hit[k];
            if (hit || after.Down(k) != before.Down(k))
                game.events.push_back(InputEvent{game.frames, uint8_t(k),
                                                 uint8_t((after.Down(k) ? kEventHeld : 0) | (hit ? kEventHit : 0))});
        }
    }
};

Recorder* g_recorder = nullptr;
// Filled by EndGameRecording even when the game is not written to disk.
Replay g_last;

// Keeps at most 24 bytes and turns anything but ASCII letters, digits and '-' into '-', so "Ann
// B!" becomes "Ann-B-". An underscore is replaced as well, which is what lets ParseName take the
// last '_' as the start of the score.
std::string Sanitized(const std::string& name) {
    std::string s;
    for (char c : name) {
        if (s.size() >= 24) break;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        s += ok ? c : '-';
    }
    return s.empty() ? "player" : s;
}

// A replay file's name as ReplayFileName makes it: its time stamp and its score.
bool ParseName(const std::string& name, long long& score) {
    // 25 is the shortest length accepted: 19 for the stamp, one '_', one digit and ".zvr". It also
    // keeps the fixed indexes below within the string.
    if (name.size() < 25 || name.compare(name.size() - 4, 4, ".zvr") != 0) return false;
    // YYYY-MM-DD_HH-MM-SS_
    for (size_t i = 0; i < 19; ++i) {
        const char c = name[i];
        // Despite its name, sep is true when the character suits its position, digits included.
        const bool sep = i == 4 || i == 7 || i == 13 || i == 16 ? c == '-' : i == 10 ? c == '_' : c >= '0' && c <= '9';
        if (!sep) return false;
    }
    if (name[19] != '_') return false;
    const size_t end = name.size() - 4;
    // Searches backwards from just before the extension. For a name ending in "_ann_1500-2.zvr"
    // this leaves "1500-2", and cutting at the dash gives 1500.
    size_t us = name.rfind('_', end - 1);
    if (us == std::string::npos || us < 19) return false;
    std::string digits = name.substr(us + 1, end - us - 1);
    const size_t dash = digits.find('-');   // a second game in the same second: "-2"
    if (dash != std::string::npos) digits = digits.substr(0, dash);
    // Ten digits are enough for the largest int32_t score, 2147483647, and cannot overflow the
    // long long.
    if (digits.empty() || digits.size() > 10) return false;
    score = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        score = score * 10 + (c - '0');
    }
    return true;
}

bool MakeFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The answer comes from is_directory because create_directories also returns false when the
    // folder already exists.
    return std::filesystem::is_directory(path, ec);
}

}  // namespace

// ---- Start state ----

std::vector<uint32_t> CaptureStartValues() {
    std::vector<uint32_t> v(kFieldCount);
    for (size_t i = 0; i < kFieldCount; ++i) {
        // Copies the bits instead of converting, so a float comes back exactly: 512.0f is stored
        // as 0x44000000.
        if (kStartPlaces[i].i) std::memcpy(&v[i], kStartPlaces[i].i, 4);
        else std::memcpy(&v[i], kStartPlaces[i].f, 4);
    }
    return v;
}

// Does no range check; PlayBack runs CheckStartValues before it applies a replay's values. With a
// short vector the remaining variables keep what they had.
void ApplyStartValues(const std::vector<uint32_t>& values) {
    for (size_t i = 0; i < kFieldCount && i < values.size(); ++i) {
        if (kStartPlaces[i].i) std::memcpy(kStartPlaces[i].i, &values[i], 4);
        else std::memcpy(kStartPlaces[i].f, &values[i], 4);
    }
}

bool StartPlacesMatchTheirFields() {
    // The counts are compared first, so the loop below asks only for indexes both tables have.
    if (kFieldCount != StartFieldCount()) return false;
    for (size_t i = 0; i < kFieldCount; ++i) {
        const StartPlace& p = kStartPlaces[i];
        if (std::strcmp(p.name, StartFieldName(i)) != 0 || (p.f != nullptr) != StartFieldIsReal(i)) return false;
    }
    return true;
}

// Recorded checkpoints are compared with this value, so adding, dropping or reordering a field
// makes existing replays diverge at their first checkpoint. Each list's count goes in ahead of its
// items, and each caption's length ahead of its text, to mark where one ends and the next begins.
uint64_t GameStateDigest() {
    Digest d;
    d.I(Score), d.I(Wave), d.I(Lives);
    d.F(player_x), d.F(player_y), d.F(player_dx), d.F(player_dy), d.F(player_turnangle), d.F(player_turnspeed);
    d.I(CurrentPlayerShip), d.I(Dead), d.I(ShieldOn), d.I(ShieldLife), d.I(ShieldType), d.I(FireMode);
    d.I(PlayerFireDelay), d.I(GracePeriod);
    d.N(Enemies_list.Count());
    Enemies_list.Walk([&](Enemies& e) {
        d.F(e.x), d.F(e.y), d.F(e.angle), d.F(e.xspeed), d.F(e.yspeed), d.F(e.rotation);
        d.I(e.size), d.I(e.id), d.I(e.TargettedLife), d.I(e.Life), d.I(e.Dead);
    });
    d.N(PlayerBullets_list.Count());
    PlayerBullets_list.Walk([&](PlayerBullets& b) {
        d.F(b.x), d.F(b.y), d.F(b.xspeed), d.F(b.yspeed), d.F(b.angle);
        d.I(b.Life), d.I(b.id), d.I(b.shottype), d.I(b.hp);
    });
    d.N(Bosses_list.Count());
    Bosses_list.Walk([&](Bosses& b) {
        d.I(b.WhichOne), d.F(b.X), d.F(b.Y), d.F(b.Angle), d.F(b.xspeed), d.F(b.yspeed), d.I(b.NoshootGrace);
    });
    d.N(EnemyBullets_list.Count());
    EnemyBullets_list.Walk([&](EnemyBullets& b) {
        d.F(b.x), d.F(b.y), d.F(b.xspeed), d.F(b.yspeed), d.F(b.angle), d.I(b.Life);
    });
    d.N(Powerups_list.Count());
    Powerups_list.Walk([&](Powerups& p) {
        d.F(p.x), d.F(p.y), d.F(p.dx), d.F(p.dy), d.I(p.frame), d.F(p.speed), d.F(p.angle), d.F(p.turnangle);
        d.F(p.turnspeed), d.I(p.id);
    });
    d.N(PowerupInfo_list.Count());
    PowerupInfo_list.Walk([&](PowerupInfo& p) {
        d.F(p.x), d.F(p.y), d.I(p.count), d.I(p.count2), d.I(p.mode);
        d.N(p.text.size());
        d.Bytes(p.text.data(), p.text.size());
    });
    return d.h;
}

// ---- Recording ----

bool RecordingGame() { return g_recorder != nullptr; }
const Replay& LastRecordedGame() { return g_last; }

void BeginGameRecording() {
    // A game being played back is not recorded again.
    if (plat::CurrentFrameTap() && plat::CurrentFrameTap() != g_recorder) return;
    // A game left without its end (a test that stopped it) is dropped.
    if (g_recorder) plat::SetFrameTap(nullptr);
    // The tap was cleared above, so the platform no longer points at the object freed here.
    delete g_recorder;
    g_recorder = new Recorder;
    Replay& r = g_recorder->game;
    r.version = kReplayVersion;
    r.game_version = kGameVersion;
    r.logic_id = kLogicBuildId;
    r.player = GameName(PlayerName).substr(0, kMostNameBytes);
    r.date = int64_t(std::time(nullptr));
    r.rng = RndState();
    r.start_values = CaptureStartValues();
    r.start_keys = plat::ReadKeyboard();
    // Down(k) is folded into held before pressed is cleared; the other order could lose a key
    // known only through pressed.
    for (int k = 0; k < 256; ++k) r.start_keys.held[k] = r.start_keys.Down(k), r.start_keys.pressed[k] = false;
    // Code 0 stands for the close request in events, and Frame logs keys from 1 up, so a key 0
    // left set here could never be released in playback.
    r.start_keys.held[0] = r.start_keys.hit[0] = false;
    PowerupInfo_list.Walk([&](PowerupInfo& p) {
        if (r.captions.size() < kMostCaptions)
            r.captions.push_back(StartCaption{p.x, p.y, p.count, p.count2, p.mode, p.temp2i,
                                              p.text.substr(0, kMostCaptionText)});
    });
    plat::SetFrameTap(g_recorder);
}

void EndGameRecording(GameEnd how) {
    // Makes a second call, or one during playback with no recording open, do nothing.
    if (!g_recorder) return;
    if (plat::CurrentFrameTap() == g_recorder) plat::SetFrameTap(nullptr);
    Recorder* rec = g_recorder;
    g_recorder = nullptr;
    rec->game.end = how;
    rec->game.score = Score < 0 ? 0 : Score;
    rec->game.wave = Wave < 0 ? 0 : Wave;
    const bool overflowed = rec->overflowed || rec->game.frames == 0;
    g_last = std::move(rec->game);
    delete rec;
    // Cleared before the early returns, so after a failure it does not name an earlier game's
    // file.
    LastReplayPath.clear();
    if (overflowed) {
        std::fprintf(stderr, "zerov-vexon: the game was too long to keep as a replay\n");
        return;
    }
    const std::string folder = ReplayFolder();
    if (folder.empty() || !MakeFolders(folder)) {
        std::fprintf(stderr, "zerov-vexon: no replay folder (%s); the game is not kept\n", folder.c_str());
        return;
    }
    std::string path = folder + "/" + ReplayFileName(g_last.date, g_last.player, g_last.score);
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(path, ec) && n < 100; ++n) {
        // "-2", "-3", ... before the file's ".zvr".
        const std::string name = ReplayFileName(g_last.date, g_last.player, g_last.score);
        // The name is rebuilt from the plain one each time, so suffixes do not pile up:
        // "_1500.zvr", "_1500-2.zvr", "_1500-3.zvr".
        path = folder + "/" + name.substr(0, name.size() - 4) + "-" + std::to_string(n) + name.substr(name.size() - 4);
    }
    std::string error;
    if (!WriteReplayFile(path, g_last, error)) {
        std::fprintf(stderr, "zerov-vexon: the replay could not be written: %s\n", error.c_str());
        return;
    }
    LastReplayPath = path;
    // Runs after the write, so the new game competes for its place like the others.
    PruneReplayFolder(folder, UnpostedReplayFiles());
}

std::string ReplayFolder() {
    std::string base = plat::GetEnv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of HOME. With neither usable the result is
    // empty, and EndGameRecording then keeps no file.
    if (base.empty() || base[0] != '/') {
        const std::string home = plat::GetEnv("HOME");
        if (home.empty()) return {};
        base = home + "/.local/share";
    }
    return base + "/zerov-vexon/replays";
}

std::string ReplayFileName(int64_t date, const std::string& player, int32_t score) {
    const std::time_t t = std::time_t(date);
    std::tm lt{};
    char stamp[32] = "1970-01-01_00-00-00";
    // The stamp is local time. If the conversion fails the preset text stays, which ParseName
    // still accepts.
    if (localtime_r(&t, &lt)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &lt);
    return std::string(stamp) + "_" + Sanitized(player) + "_" + std::to_string(score < 0 ? 0 : score) + ".zvr";
}

void PruneReplayFolder(const std::string& folder, const std::vector<std::string>& spare) {
    struct Entry {
        std::string name;
        long long score;
    };
    std::vector<Entry> all;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string name = it->path().filename().string();
        long long score;
        // Files whose names do not parse never enter the list, so pruning leaves them alone.
        if (ParseName(name, score)) all.push_back({name, score});
    }
    // With 25 files or fewer the best-score pass would keep them all anyway.
    if (all.size() <= size_t(kKeepBest)) return;
    std::vector<bool> keep(all.size(), false);
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The most recent: names begin with the date and time.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return all[a].name > all[b].name; });
    // The two passes mark the same array, so a game that is both recent and among the best takes
    // one place. Of 60 files, between 25 and 50 survive before spare is counted.
    for (size_t i = 0; i < order.size() && i < size_t(kKeepRecent); ++i) keep[order[i]] = true;
    // The best: highest score, the earlier game first among equals.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (all[a].score != all[b].score) return all[a].score > all[b].score;
        return all[a].name < all[b].name;
    });
    for (size_t i = 0; i < order.size() && i < size_t(kKeepBest); ++i) keep[order[i]] = true;
    for (size_t i = 0; i < all.size(); ++i)
        if (std::find(spare.begin(), spare.end(), all[i].name) != spare.end()) keep[i] = true;
    for (size_t i = 0; i < all.size(); ++i)
        if (!keep[i]) plat::RemoveFile(folder + "/" + all[i].name);
}

// Drops an open recording without writing it, clearing the tap before the delete.
void ResetRecordingState() {
    if (g_recorder && plat::CurrentFrameTap() == g_recorder) plat::SetFrameTap(nullptr);
    delete g_recorder;
    g_recorder = nullptr;
    g_last = Replay{};
    LastReplayPath.clear();
}
