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

struct ScoreRow {
    int64_t id = 0;
    std::string name;
    int32_t score = 0;
    int32_t level = 0;
    std::string date, version, platform;
    int64_t replay_id = 0;   // the replay that reproduced this row; 0 when unverified
};

enum class ReplayStatus { Pending, Verified, Rejected };

struct ReplayInfo {
    int64_t id = 0;
    std::string player;
    ReplayStatus status = ReplayStatus::Pending;
    int32_t score = 0, wave = 0;
    int64_t frames = 0;
    std::string detail;   // the checker's answer, or why it gave none
    int32_t checks = 0;   // how many verdicts were recorded (one, once checked)
    int64_t size = 0;
};

// What the checker made of a replay.
struct Verdict {
    bool reproduced = false;
    int32_t score = 0, wave = 0;
    int64_t frames = 0;
    std::string detail;
};

// A replay taken for checking. While it is held no other worker, of this server or of
// another sharing the database, gets the same replay; dropping it unfinished hands the
// replay back.
class JobClaim {
public:
    virtual ~JobClaim() = default;
    int64_t replay_id = 0;
    std::string player;
    std::string body;
    // Records the verdict (and, when reproduced, marks the matching score row verified) in
    // one transaction; false when it could not be stored, and the replay stays pending.
    virtual bool Finish(const Verdict& verdict) = 0;
};

// ---- The store ----

class Store {
public:
    virtual ~Store() = default;

    // Stores one score in one transaction; true only once it is committed. A verified
    // replay of the same player, score and wave that no row claims yet verifies it.
    virtual bool Add(const ScoreRow& row) = 0;
    // The best `limit` rows, best first; equal scores in the order they arrived.
    virtual std::vector<ScoreRow> Best(int limit, bool verified_only = false) = 0;
    // Rows stored; -1 when the store cannot be read.
    virtual int64_t Count() = 0;

    // Stores an uploaded replay and its verification job together; the replay's id, or 0.
    virtual int64_t AddReplay(const std::string& player, const std::string& body) = 0;
    // The next replay waiting for its check, or nothing.
    virtual std::unique_ptr<JobClaim> ClaimJob() = 0;
    // Pending jobs (claimed or not).
    virtual int64_t PendingJobs() = 0;
    std::optional<ReplayInfo> Replay(int64_t id) {
        auto all = ReadReplays(id);
        if (all.empty()) return std::nullopt;
        return all.front();
    }
    std::vector<ReplayInfo> Replays() { return ReadReplays(0); }
    // The file of a verified replay; nothing for others.
    virtual std::optional<std::string> VerifiedReplayBody(int64_t id) = 0;

protected:
    // The replay with this id, or every replay when `id` is 0.
    virtual std::vector<ReplayInfo> ReadReplays(int64_t id) = 0;
};

// "postgresql://…" or "postgres://…" opens PostgreSQL through libpq; anything else is the
// name of an SQLite file, created when missing. Nothing, with `error` set, on failure.
std::unique_ptr<Store> OpenStore(const std::string& where, std::string& error);
bool IsPostgresAddress(const std::string& where);

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, std::string& error);
std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, std::string& error);

const char* StatusName(ReplayStatus status);

}  // namespace scores
