// The score server's storage: scores, uploaded replays and the verification jobs waiting
// for them, behind one interface with two homes, an SQLite file or a PostgreSQL database.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scores {

// ---- What is stored ----

// Pending: waiting for its check. Unverifiable: recorded by another build of the game logic
// and diverged here, so neither reproduced nor refuted; kept whole for a check by that build.
// Duplicate: reproduced, but the same game as a replay verified before it.
enum class ReplayStatus { Pending, Verified, Rejected, Unverifiable, Duplicate };

struct ScoreRow {
    int64_t id = 0;
    std::string name;
    int32_t score = 0;
    int32_t level = 0;
    std::string date, version, platform;
    int64_t replay_id = 0;   // the replay that reproduced this row; 0 when unverified
    int64_t received = 0;    // when it arrived (Unix seconds); Add takes now for 0
    // The upload that speaks for this row when it is read for a leaderboard: its verifying
    // replay, else the newest upload of the same player, score and wave not verified (one
    // pending, rejected, ...); 0 when there is none.
    int64_t upload_id = 0;
    ReplayStatus upload_status = ReplayStatus::Pending;
};

// Which rows a leaderboard lists, best first (equal scores in the order they arrived).
struct BoardQuery {
    bool verified_only = false;
    bool best_per_player = false;   // each player's best row only (players as NameKey sees them)
    int64_t since = 0;              // rows received at or after this (Unix seconds); 0: all
    std::string player;             // this player's rows only (matched by NameKey); empty: all
    bool hidden = false;            // the rows moderators hid instead (they are never listed otherwise)
    int limit = 100;
    int offset = 0;
};


struct ReplayInfo {
    int64_t id = 0;
    std::string player;
    ReplayStatus status = ReplayStatus::Pending;
    int32_t score = 0, wave = 0;
    int64_t frames = 0;
    std::string detail;   // the checker's answer, or why it gave none
    int32_t checks = 0;   // how many verdicts were recorded (one, once checked)
    int64_t size = 0;
    bool body_kept = true;   // false once a rejected or duplicate body has been dropped
    std::string address;     // the uploader's address group
    int32_t claimed_score = -1, claimed_wave = -1;   // the end the file records; -1 when unknown
    int64_t received = 0;    // when it was uploaded (Unix seconds)
    bool hidden = false;     // the score row it verified is hidden: no page shows it
};

// What the checker made of a replay.
struct Verdict {
    bool reproduced = false;
    bool unverifiable = false;   // another build's replay that diverged here
    int32_t score = 0, wave = 0;
    int64_t frames = 0;
    std::string detail;
};

// An upload as the server read it (see replay_header.h for the keys).
struct NewReplay {
    std::string player, body;
    std::string game_key;      // unique among all replays kept
    std::string outcome_key;   // empty when the game has no checkpoint
    std::string address;       // the uploader's address group
    int32_t claimed_score = -1, claimed_wave = -1;   // the end the file records
};

// What one address group may have waiting: pending checks, and bytes of bodies that are
// pending or rejected but not yet dropped.
struct UploadLimits {
    int64_t pending = 4;
    int64_t bytes = int64_t(4) << 20;
};

enum class UploadOutcome { Stored, Copy, TooManyPending, TooManyBytes, Unavailable };
struct UploadResult {
    UploadOutcome outcome = UploadOutcome::Unavailable;
    int64_t id = 0;   // the stored replay, or for a copy the replay it copies
};

// A replay taken for checking. While it is held no other worker, of this server or of
// another sharing the database, gets the same replay; dropping it unfinished hands the
// replay back. A claim holds no database connection or transaction while the check runs.
class JobClaim {
public:
    virtual ~JobClaim() = default;
    int64_t replay_id = 0;
    std::string player;
    std::string body;
    // Records the verdict (and, when reproduced, marks the matching score row verified) in
    // one transaction, provided the claim is still this worker's; false when it could not be
    // stored, and the replay stays pending.
    virtual bool Finish(const Verdict& verdict) = 0;
};

// A verified replay taken for its video, held like a JobClaim: no other worker of any
// instance sharing the database gets it while it is held, and dropping it unfinished (or the
// instance ending) hands it back.
class VideoClaim {
public:
    virtual ~VideoClaim() = default;
    int64_t replay_id = 0;
    int64_t frames = 0;
    std::string body;
    // Records that its video is made (`made`), or that none can be; false when it could not
    // be stored, or the claim is no longer this worker's.
    virtual bool Finish(bool made) = 0;
};

// Pending: no video yet (none made, or one being made). Failed: the checker made none.
enum class VideoState { Pending, Ready, Failed };

// ---- The store ----

struct StoreOptions {
    int connections = 48;   // PostgreSQL: connections in the pool
    int wait_ms = 3000;     // PostgreSQL: how long a call waits for a pooled connection
    int beat_ms = 2000;     // SQLite: how often this run says it is alive
};

class Store {
public:
    virtual ~Store() = default;

    // Stores one score in one transaction; true only once it is committed. A verified
    // replay of the same player, score and wave that no row claims yet verifies it. Players
    // are matched as the game names them: surrounding spaces and ASCII case do not count.
    virtual bool Add(const ScoreRow& row) = 0;
    // The best `limit` rows, best first; equal scores in the order they arrived. Nothing
    // when the store cannot be read now.
    std::optional<std::vector<ScoreRow>> ReadBest(int limit, bool verified_only) {
        BoardQuery q;
        q.verified_only = verified_only, q.limit = limit;
        return ReadBoard(q);
    }
    // The rows `query` asks for, each with the upload that speaks for it. Nothing when the
    // store cannot be read now.
    virtual std::optional<std::vector<ScoreRow>> ReadBoard(const BoardQuery& query) = 0;
    std::vector<ScoreRow> Best(int limit, bool verified_only = false) {
        return ReadBest(limit, verified_only).value_or(std::vector<ScoreRow>{});
    }
    // Rows stored; -1 when the store cannot be read.
    virtual int64_t Count() = 0;
    // Whether the store answers a query now.
    virtual bool Healthy() = 0;
    // Moderation: hides (or shows again) row `row_id`, or with `row_id` 0 every row of
    // `player` (matched by NameKey). A hidden row stays stored but no board, page or fetch
    // lists it, nor the replay that verified it. Rows matched, -1 on failure.
    virtual int64_t SetHidden(int64_t row_id, const std::string& player, bool hidden) = 0;

    // Stores an uploaded replay and its verification job together, unless the same game is
    // stored already (whatever its verdict) or the address has its fill waiting.
    virtual UploadResult AddReplay(const NewReplay& replay, const UploadLimits& limits) = 0;
    // The next replay waiting for its check, or nothing: round-robin over the uploaders'
    // addresses (the one served least recently first), oldest first within an address.
    virtual std::unique_ptr<JobClaim> ClaimJob() = 0;
    // Pending jobs (claimed or not).
    virtual int64_t PendingJobs() = 0;
    std::optional<ReplayInfo> Replay(int64_t id) {
        auto all = ReadReplays(id, 1);
        if (!all || all->empty()) return std::nullopt;
        return all->front();
    }
    // The same, told apart: nothing when the store cannot be read now, an empty answer when
    // there is no such replay.
    std::optional<std::optional<ReplayInfo>> ReadReplay(int64_t id) {
        auto all = ReadReplays(id, 1);
        if (!all) return std::nullopt;
        return all->empty() ? std::optional<ReplayInfo>() : std::optional<ReplayInfo>(all->front());
    }
    // Every replay, oldest first.
    std::vector<ReplayInfo> Replays() { return ReadReplays(0, 0).value_or(std::vector<ReplayInfo>{}); }
    // The newest `limit` replays, newest first; nothing when the store cannot be read now.
    std::optional<std::vector<ReplayInfo>> RecentReplays(int limit) { return ReadReplays(0, limit); }
    // The file of a verified replay whose row is not hidden; nothing for others, or (with
    // `unavailable` set) when the store cannot be read now.
    virtual std::optional<std::string> VerifiedReplayBody(int64_t id, bool* unavailable = nullptr) = 0;
    // Drops the bodies of replays rejected (or found duplicate) more than `age_seconds` ago;
    // their verdicts stay. How many were dropped, -1 on failure.
    virtual int64_t DropSpentBodies(int64_t age_seconds) = 0;

    // The next verified replay without a video, oldest first, or nothing.
    virtual std::unique_ptr<VideoClaim> ClaimVideo() = 0;
    // Where the video of replay `id` stands; nothing when the store cannot be read now.
    virtual std::optional<VideoState> ReadVideoState(int64_t id) = 0;

protected:
    // The replay with this id (`id` > 0), else every replay oldest first (`limit` 0) or the
    // newest `limit` newest first. Nothing when the store cannot be read.
    virtual std::optional<std::vector<ReplayInfo>> ReadReplays(int64_t id, int limit) = 0;
};

// "postgresql://…" or "postgres://…" opens PostgreSQL through libpq; anything else is the
// name of an SQLite file, created when missing. Nothing, with `error` set, on failure.
std::unique_ptr<Store> OpenStore(const std::string& where, std::string& error, const StoreOptions& options = {});
bool IsPostgresAddress(const std::string& where);

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, std::string& error, const StoreOptions& options);
std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, std::string& error, const StoreOptions& options);

// ---- Shared by both homes ----

// "pending", "verified", "rejected", "unverifiable", "duplicate", as stored; and back.
const char* StatusName(ReplayStatus status);
ReplayStatus StatusFrom(const std::string& name);
// A player's name as the game means it: no surrounding spaces, ASCII letters in lower case.
std::string NameKey(const std::string& name);
// 64 random bits from the kernel: each opened store marks its claims with its own.
uint64_t RandomToken();
// The game and outcome keys of replay `id`, stored before uploads were keyed; a body that
// does not read gets a game key of its own that no upload can match.
struct StoredKeys {
    std::string game, outcome;
};
StoredKeys KeysOfStored(int64_t id, const std::string& body);

// The one query behind ReadBoard in either home's dialect: `dollar` numbers its parameters
// $1, $2, ... (PostgreSQL), else ?1, ?2, ... (SQLite). Values come only as parameters, each a
// number or a text. Its columns: id, name, score, level, date, version, platform,
// replay_id, received, the speaking upload's id and its status.
struct BoardSql {
    std::string text;
    std::vector<std::pair<bool, std::string>> params;   // (is a number, value as text)
};
BoardSql MakeBoardSql(const BoardQuery& query, bool dollar);
// True for a row of table replays that a hidden score row claims (in either dialect).
extern const char* const kHiddenReplaySql;

}  // namespace scores
