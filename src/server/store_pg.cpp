// The shared store: a PostgreSQL database reached through libpq, which any number of
// zerov-scores instances may use at once. Each write is one short transaction. A check holds
// no connection: its job row is marked with the instance's run token in one transaction and
// its verdict recorded in another, only if the mark is still there. Each instance holds a
// session advisory lock keyed on its token on a connection of its own, so the database
// itself knows which instances live: a claim whose token's lock is free belongs to an
// instance that has gone, and is taken up again at once.
#include <algorithm>
#include <ctime>
#include <mutex>

#include "server/pg_db.h"
#include "server/store.h"

namespace scores {
namespace {

using pg::Command;
using pg::Lease;
using pg::Param;
using pg::Query;
using pg::Result;

// Rows that link a score to a replay are written under a lock per player (as the game means
// the name), so a score post and a verdict for the same player never both take the same
// partner. Uploads of one address are serialised the same way, for their limits.
const char* const kPlayerLock = "SELECT pg_advisory_xact_lock(hashtext('player ' || $1))";
const char* const kAddressLock = "SELECT pg_advisory_xact_lock(hashtext('address ' || $1))";
// A run's lock: its 62-bit token as two 31-bit halves (the two-key space, apart from the
// one-key locks above).
const char* const kRunLock = "SELECT pg_try_advisory_lock(($1::bigint >> 31)::int4, ($1::bigint & 2147483647)::int4)";
const char* const kFreeDeadClaims =
    "UPDATE jobs SET claimed_by = NULL, claimed_at = NULL WHERE claimed_by IS NOT NULL AND claimed_by <> $1 "
    "AND pg_try_advisory_xact_lock((claimed_by >> 31)::int4, (claimed_by & 2147483647)::int4)";

class PgStore;

class PgClaim : public JobClaim {
public:
    explicit PgClaim(PgStore& store) : store_(store) {}
    ~PgClaim() override;
    bool Finish(const Verdict& verdict) override;

private:
    PgStore& store_;
    bool finished_ = false;
};

class PgVideoClaim : public VideoClaim {
public:
    explicit PgVideoClaim(PgStore& store) : store_(store) {}
    ~PgVideoClaim() override;
    bool Finish(bool made) override;

private:
    PgStore& store_;
    bool finished_ = false;
};

class PgStore : public Store {
public:
    PgStore(const std::string& uri, const StoreOptions& options)
        : uri_(uri), pool_(uri, std::max(1, options.connections), std::max(1, options.wait_ms)),
          token_(int64_t(RandomToken() & ((uint64_t(1) << 62) - 1))) {}
    ~PgStore() override {
        if (life_) PQfinish(life_);
    }

    bool Open(std::string& error) {
        PGconn* c = pg::Connect(uri_, error);
        if (!c) return false;
        const bool set_up = pg::SetUp(c, error) && KeyOldReplays(c, error);
        PQfinish(c);
        if (!set_up) return false;
        std::lock_guard<std::mutex> lock(life_m_);
        if (!KeepLife()) {
            error = "cannot take this server's lock in the database";
            return false;
        }
        return true;
    }

    bool Add(const ScoreRow& row) override {
        Lease l(pool_);
        if (!l.c) return false;
        const std::string key = NameKey(row.name);
        return pg::Transaction(l.c, [&] {
            bool ok = Query(l.c, kPlayerLock, {key}).Ok();
            int64_t id = 0;
            if (ok) {
                Result ins = Query(l.c,
                                   "INSERT INTO scores (name, score, level, date, version, platform, received) "
                                   "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
                                   {row.name, row.score, row.level, row.date, row.version, row.platform,
                                    row.received > 0 ? row.received : int64_t(std::time(nullptr))});
                ok = ins.Rows() == 1;
                if (ok) id = ins.Int(0, 0);
            }
            ok = ok && Query(l.c,
                             "UPDATE scores SET replay_id = ("
                             "  SELECT r.id FROM replays r WHERE r.status = 'verified' AND lower(trim(r.player)) = $2"
                             "  AND r.score = $3 AND r.wave = $4"
                             "  AND NOT EXISTS (SELECT 1 FROM scores s WHERE s.replay_id = r.id) ORDER BY r.id LIMIT 1)"
                             " WHERE id = $1",
                             {id, key, row.score, row.level})
                           .Ok();
            return ok;
        });
    }

    std::optional<std::vector<ScoreRow>> ReadBoard(const BoardQuery& query) override {
        const BoardSql sql = MakeBoardSql(query, true);
        std::vector<Param> params;
        for (const auto& [number, value] : sql.params) params.emplace_back(value);
        Lease l(pool_);
        if (!l.c) return std::nullopt;
        Result r = Query(l.c, sql.text.c_str(), params);
        if (!r.Ok()) return std::nullopt;
        std::vector<ScoreRow> rows;
        for (int i = 0; i < r.Rows(); ++i) {
            ScoreRow s;
            s.id = r.Int(i, 0);
            s.name = r.Text(i, 1);
            s.score = int32_t(r.Int(i, 2)), s.level = int32_t(r.Int(i, 3));
            s.date = r.Text(i, 4), s.version = r.Text(i, 5), s.platform = r.Text(i, 6);
            s.replay_id = r.Int(i, 7);
            s.received = r.Int(i, 8);
            s.upload_id = r.Int(i, 9);
            s.upload_status = StatusFrom(r.Text(i, 10));
            rows.push_back(std::move(s));
        }
        return rows;
    }

    int64_t Count() override { return CountOf("SELECT COUNT(*) FROM scores"); }
    bool Healthy() override {
        Lease l(pool_);
        return l.c && Query(l.c, "SELECT 1").Rows() == 1;
    }
    int64_t SetHidden(int64_t row_id, const std::string& player, bool hidden) override {
        Lease l(pool_);
        if (!l.c) return -1;
        Result r = row_id > 0 ? Query(l.c, "UPDATE scores SET hidden = $1 WHERE id = $2", {hidden ? "t" : "f", row_id})
                              : Query(l.c, "UPDATE scores SET hidden = $1 WHERE lower(trim(name)) = $2",
                                      {hidden ? "t" : "f", NameKey(player)});
        return r.Ok() ? r.Affected() : -1;
    }
    int64_t PendingJobs() override { return CountOf("SELECT COUNT(*) FROM jobs"); }

    UploadResult AddReplay(const NewReplay& r, const UploadLimits& limits) override {
        Lease l(pool_);
        if (!l.c) return {};
        UploadResult out;
        // The upload is stored only when this commits; any other outcome rolls back.
        if (!pg::Transaction(l.c, [&] { return TryAddReplay(l.c, r, limits, out); }) &&
            out.outcome == UploadOutcome::Stored) {
            out = {};
        }
        return out;
    }

    // One attempt at an upload; whether to commit (only a stored one is), with `out` set.
    static bool TryAddReplay(PGconn* c, const NewReplay& r, const UploadLimits& limits, UploadResult& out) {
        out = {};
        if (!Query(c, kAddressLock, {r.address}).Ok()) return false;
        Result copy = Query(c, "SELECT id FROM replays WHERE game_key = $1", {r.game_key});
        if (!copy.Ok()) return false;
        if (copy.Rows() == 1) {
            out = {UploadOutcome::Copy, copy.Int(0, 0)};
            return false;
        }
        Result held = Query(c,
                            "SELECT COUNT(*) FILTER (WHERE status = 'pending'), COALESCE(SUM(size), 0) FROM replays "
                            "WHERE address = $1 AND body_kept AND status IN ('pending', 'rejected', 'duplicate', 'unverifiable')",
                            {r.address});
        if (held.Rows() != 1) return false;
        if (held.Int(0, 0) + 1 > limits.pending) {
            out.outcome = UploadOutcome::TooManyPending;
            return false;
        }
        if (held.Int(0, 1) + int64_t(r.body.size()) > limits.bytes) {
            out.outcome = UploadOutcome::TooManyBytes;
            return false;
        }
        // A copy stored at this moment through another instance: the unique index says so.
        Result ins = Query(c,
                           "INSERT INTO replays (player, body, size, received, game_key, outcome_key, address, "
                           "claimed_score, claimed_wave) VALUES ($1, $2, $3, $4, $5, NULLIF($6, ''), $7, $8, $9) "
                           "ON CONFLICT (game_key) WHERE game_key IS NOT NULL DO NOTHING RETURNING id",
                           {r.player, Param::Bytes(r.body), int64_t(r.body.size()), int64_t(std::time(nullptr)),
                            r.game_key, r.outcome_key, r.address, r.claimed_score, r.claimed_wave});
        if (!ins.Ok()) return false;
        if (ins.Rows() == 0) {
            Result first = Query(c, "SELECT id FROM replays WHERE game_key = $1", {r.game_key});
            out = {UploadOutcome::Copy, first.Rows() == 1 ? first.Int(0, 0) : 0};
            return false;
        }
        const int64_t id = ins.Int(0, 0);
        if (!Query(c, "INSERT INTO jobs (replay_id, address) VALUES ($1, $2)", {id, r.address}).Ok()) {
            return false;
        }
        out = {UploadOutcome::Stored, id};
        return true;
    }

    std::unique_ptr<JobClaim> ClaimJob() override {
        {
            std::lock_guard<std::mutex> lock(life_m_);
            if (!KeepLife()) return nullptr;   // unmarked claims would look abandoned
        }
        Lease l(pool_);
        if (!l.c || !HandBackOrphans(l.c)) return nullptr;
        auto claim = std::make_unique<PgClaim>(*this);
        if (!pg::Transaction(l.c, [&] { return TryClaimJob(l.c, *claim); })) {
            claim->replay_id = 0;   // nothing to hand back
            return nullptr;
        }
        return claim;
    }

    // One attempt at taking the next job into `claim`; whether there was one to commit.
    bool TryClaimJob(PGconn* c, PgClaim& claim) {
        claim.replay_id = 0;
        if (!Query(c, kFreeDeadClaims, {token_}).Ok()) return false;
        // The address served least recently first; within it, the oldest upload.
        Result pick = Query(c,
                            "SELECT j.replay_id, j.address FROM jobs j LEFT JOIN turns t ON t.address = j.address "
                            "WHERE j.claimed_by IS NULL ORDER BY COALESCE(t.served, 0), j.replay_id LIMIT 1 "
                            "FOR UPDATE OF j SKIP LOCKED");
        if (pick.Rows() != 1) return false;
        const int64_t id = pick.Int(0, 0);
        bool ok = Query(c, "UPDATE jobs SET claimed_by = $1, claimed_at = $2 WHERE replay_id = $3",
                        {token_, int64_t(std::time(nullptr)), id})
                      .Ok() &&
                  Query(c,
                        "INSERT INTO turns (address, served) VALUES ($1, nextval('turns_served')) "
                        "ON CONFLICT (address) DO UPDATE SET served = EXCLUDED.served",
                        {pick.Text(0, 1)})
                      .Ok();
        Result read = Query(c, "SELECT player, body FROM replays WHERE id = $1", {id});
        ok = ok && read.Rows() == 1;
        if (ok) {
            claim.replay_id = id;
            claim.player = read.Text(0, 0);
            claim.body = read.Bytes(0, 1);
        }
        return ok;
    }

    bool FinishClaim(int64_t id, const std::string& player, const Verdict& v) {
        Lease l(pool_);
        return l.c && pg::Transaction(l.c, [&] { return TryFinishClaim(l.c, id, player, v); });
    }

    // One attempt at recording a verdict; whether to commit it.
    bool TryFinishClaim(PGconn* c, int64_t id, const std::string& player, const Verdict& v) {
        bool ok = Query(c, kPlayerLock, {NameKey(player)}).Ok();
        ok = ok && Query(c, "DELETE FROM jobs WHERE replay_id = $1 AND claimed_by = $2", {id, token_}).Affected() == 1;
        std::string status = v.reproduced ? "verified" : v.unverifiable ? "unverifiable" : "rejected";
        std::string detail = v.detail;
        if (ok && v.reproduced) {
            // The same game, as it went, verified before under another name or encoding.
            Result key = Query(c, "SELECT outcome_key FROM replays WHERE id = $1 AND outcome_key IS NOT NULL", {id});
            if (key.Rows() == 1) {
                ok = Query(c, "SELECT pg_advisory_xact_lock(hashtext('outcome ' || $1))", {key.Text(0, 0)}).Ok();
                Result same = Query(c,
                                    "SELECT id FROM replays WHERE outcome_key = $1 AND id <> $2 AND status = 'verified' "
                                    "ORDER BY id LIMIT 1",
                                    {key.Text(0, 0), id});
                ok = ok && same.Ok();
                if (same.Rows() == 1) {
                    status = "duplicate";
                    detail = "the same game as replay " + same.Text(0, 0);
                }
            }
        }
        ok = ok && Query(c,
                         "UPDATE replays SET status = $2, score = $3, wave = $4, frames = $5, detail = $6, "
                         "checks = checks + 1, decided = $7 WHERE id = $1",
                         {id, status, v.score, v.wave, v.frames, detail, int64_t(std::time(nullptr))})
                       .Ok();
        if (ok && status == "verified") {
            ok = Query(c,
                       "UPDATE scores SET replay_id = $1 WHERE id = ("
                       "  SELECT s.id FROM scores s WHERE s.replay_id IS NULL AND lower(trim(s.name)) = $2"
                       "  AND s.score = $3 AND s.level = $4 ORDER BY s.id LIMIT 1)",
                       {id, NameKey(player), v.score, v.wave})
                     .Ok();
        }
        return ok;
    }

    void Release(int64_t id) {
        {
            std::lock_guard<std::mutex> lock(life_m_);
            orphans_.push_back(id);
        }
        Lease l(pool_);
        if (l.c) HandBackOrphans(l.c);
    }

    std::unique_ptr<VideoClaim> ClaimVideo() override {
        {
            std::lock_guard<std::mutex> lock(life_m_);
            if (!KeepLife()) return nullptr;
        }
        Lease l(pool_);
        if (!l.c) return nullptr;
        auto claim = std::make_unique<PgVideoClaim>(*this);
        if (!pg::Transaction(l.c, [&] { return TryClaimVideo(l.c, *claim); })) {
            claim->replay_id = 0;   // nothing to hand back
            return nullptr;
        }
        return claim;
    }

    // One attempt at taking the next video to make into `claim`; whether there was one.
    bool TryClaimVideo(PGconn* c, PgVideoClaim& claim) {
        claim.replay_id = 0;
        bool ok = Query(c,
                        "UPDATE videos SET claimed_by = NULL, claimed_at = NULL WHERE claimed_by IS NOT NULL "
                        "AND claimed_by <> $1 "
                        "AND pg_try_advisory_xact_lock((claimed_by >> 31)::int4, (claimed_by & 2147483647)::int4)",
                        {token_})
                      .Ok();
        Result pick = Query(c,
                            "SELECT r.id, r.frames FROM replays r LEFT JOIN videos v ON v.replay_id = r.id "
                            "WHERE r.status = 'verified' AND (v.replay_id IS NULL OR (v.state = 'pending' "
                            "AND v.claimed_by IS NULL)) ORDER BY r.id LIMIT 1");
        if (!ok || pick.Rows() != 1) return false;
        const int64_t id = pick.Int(0, 0);
        // Another instance may take the same replay at once: the row it inserts first wins,
        // and the update below then changes nothing here.
        ok = Query(c,
                   "INSERT INTO videos (replay_id, claimed_by, claimed_at) VALUES ($1, $2, $3) "
                   "ON CONFLICT (replay_id) DO UPDATE SET claimed_by = EXCLUDED.claimed_by, "
                   "claimed_at = EXCLUDED.claimed_at WHERE videos.claimed_by IS NULL AND videos.state = 'pending'",
                   {id, token_, int64_t(std::time(nullptr))})
                 .Affected() == 1;
        Result read = Query(c, "SELECT body FROM replays WHERE id = $1", {id});
        if (!ok || read.Rows() != 1) return false;
        claim.replay_id = id;
        claim.frames = pick.Int(0, 1);
        claim.body = read.Bytes(0, 0);
        return true;
    }

    bool FinishVideo(int64_t id, bool made) {
        Lease l(pool_);
        return l.c && Query(l.c,
                            "UPDATE videos SET state = $3, claimed_by = NULL, claimed_at = NULL "
                            "WHERE replay_id = $1 AND claimed_by = $2",
                            {id, token_, made ? "ready" : "failed"})
                              .Affected() == 1;
    }

    // A claim that cannot be handed back now stays this instance's until it ends.
    void ReleaseVideo(int64_t id) {
        Lease l(pool_);
        if (l.c) {
            Query(l.c, "UPDATE videos SET claimed_by = NULL, claimed_at = NULL WHERE replay_id = $1 AND claimed_by = $2",
                  {id, token_});
        }
    }

    std::optional<VideoState> ReadVideoState(int64_t id) override {
        Lease l(pool_);
        if (!l.c) return std::nullopt;
        Result r = Query(l.c, "SELECT state FROM videos WHERE replay_id = $1", {id});
        if (!r.Ok()) return std::nullopt;
        if (r.Rows() != 1) return VideoState::Pending;
        const std::string state = r.Text(0, 0);
        return state == "ready" ? VideoState::Ready : state == "failed" ? VideoState::Failed : VideoState::Pending;
    }

    std::optional<std::string> VerifiedReplayBody(int64_t id, bool* unavailable) override {
        Lease l(pool_);
        if (unavailable) *unavailable = true;
        if (!l.c) return std::nullopt;
        Result r = Query(l.c,
                         (std::string("SELECT body FROM replays WHERE id = $1 AND status = 'verified' AND NOT ") +
                          kHiddenReplaySql).c_str(),
                         {id});
        if (unavailable) *unavailable = !r.Ok();
        if (r.Rows() != 1) return std::nullopt;
        return r.Bytes(0, 0);
    }

    int64_t DropSpentBodies(int64_t age_seconds) override {
        Lease l(pool_);
        if (!l.c) return -1;
        Result r = Query(l.c,
                         "UPDATE replays SET body = ''::bytea, body_kept = false WHERE body_kept "
                         "AND status IN ('rejected', 'duplicate', 'unverifiable') AND decided <= $1",
                         {int64_t(std::time(nullptr)) - age_seconds});
        // Turns of addresses with nothing waiting that come before everyone waiting anyway.
        Command(l.c,
                "DELETE FROM turns WHERE address NOT IN (SELECT address FROM jobs) AND (NOT EXISTS (SELECT 1 FROM jobs) "
                "OR served < (SELECT MIN(COALESCE(t.served, 0)) FROM jobs j LEFT JOIN turns t ON t.address = j.address))");
        return r.Ok() ? r.Affected() : -1;
    }

private:
    // Replays stored before uploads were keyed get their keys, oldest first, so that copies
    // of them are refused too; of two old copies of one game the later stays unkeyed.
    static bool KeyOldReplays(PGconn* c, std::string& error) {
        for (;;) {
            Result batch = Query(c, "SELECT id, body FROM replays WHERE game_key IS NULL ORDER BY id LIMIT 64");
            if (!batch.Ok()) {
                error = PQerrorMessage(c);
                return false;
            }
            if (batch.Rows() == 0) return true;
            for (int i = 0; i < batch.Rows(); ++i) {
                const int64_t id = batch.Int(i, 0);
                const StoredKeys keys = KeysOfStored(id, batch.Bytes(i, 1));
                if (Query(c, "UPDATE replays SET game_key = $2, outcome_key = NULLIF($3, '') WHERE id = $1",
                          {id, keys.game, keys.outcome})
                        .Ok()) {
                    continue;
                }
                if (!Query(c, "UPDATE replays SET game_key = 'copy ' || id WHERE id = $1", {id}).Ok()) {
                    error = PQerrorMessage(c);
                    return false;
                }
            }
        }
    }

    // Claims this instance dropped unfinished go back to the queue; those that could not be
    // handed back when dropped are tried again with each claim.
    bool HandBackOrphans(PGconn* c) {
        std::vector<int64_t> ids;
        {
            std::lock_guard<std::mutex> lock(life_m_);
            ids.swap(orphans_);
        }
        std::vector<int64_t> left;
        for (int64_t id : ids) {
            if (!Query(c, "UPDATE jobs SET claimed_by = NULL, claimed_at = NULL WHERE replay_id = $1 AND claimed_by = $2",
                       {id, token_})
                     .Ok()) {
                left.push_back(id);
            }
        }
        std::lock_guard<std::mutex> lock(life_m_);
        orphans_.insert(orphans_.end(), left.begin(), left.end());
        return left.empty();
    }

    // This instance's lock on its own connection, opened again when that connection broke.
    // With life_m_ held.
    bool KeepLife() {
        const auto now = std::chrono::steady_clock::now();
        if (life_ && now - life_checked_ < std::chrono::seconds(1)) return true;
        life_checked_ = now;
        if (life_ && PQstatus(life_) == CONNECTION_OK && Command(life_, "SELECT 1")) return true;
        if (life_) PQfinish(life_);
        std::string error;
        life_ = pg::Connect(uri_, error);
        Result held = life_ ? Query(life_, kRunLock, {token_}) : Result(nullptr);
        if (held.Rows() == 1 && held.Text(0, 0) == "t") return true;
        if (life_) PQfinish(life_);
        life_ = nullptr;
        return false;
    }

    int64_t CountOf(const char* sql) {
        Lease l(pool_);
        if (!l.c) return -1;
        Result r = Query(l.c, sql);
        return r.Rows() == 1 ? r.Int(0, 0) : -1;
    }

    std::optional<std::vector<ReplayInfo>> ReadReplays(int64_t id, int limit) override {
        Lease l(pool_);
        if (!l.c) return std::nullopt;
        const std::string cols =
            "SELECT id, player, status, score, wave, frames, detail, checks, size, body_kept, address, "
            "claimed_score, claimed_wave, received, " + std::string(kHiddenReplaySql) + " FROM replays ";
        Result r = id > 0      ? Query(l.c, (cols + "WHERE id = $1").c_str(), {id})
                   : limit > 0 ? Query(l.c, (cols + "ORDER BY id DESC LIMIT $1").c_str(), {int64_t(limit)})
                               : Query(l.c, (cols + "ORDER BY id").c_str());
        if (!r.Ok()) return std::nullopt;
        std::vector<ReplayInfo> out;
        for (int i = 0; i < r.Rows(); ++i) {
            ReplayInfo x;
            x.id = r.Int(i, 0);
            x.player = r.Text(i, 1);
            x.status = StatusFrom(r.Text(i, 2));
            x.score = int32_t(r.Int(i, 3)), x.wave = int32_t(r.Int(i, 4));
            x.frames = r.Int(i, 5);
            x.detail = r.Text(i, 6);
            x.checks = int32_t(r.Int(i, 7));
            x.size = r.Int(i, 8);
            x.body_kept = r.Text(i, 9) == "t";
            x.address = r.Text(i, 10);
            x.claimed_score = int32_t(r.Int(i, 11)), x.claimed_wave = int32_t(r.Int(i, 12));
            x.received = r.Int(i, 13);
            x.hidden = r.Text(i, 14) == "t";
            out.push_back(std::move(x));
        }
        return out;
    }

    std::string uri_;
    pg::Pool pool_;
    const int64_t token_;   // this run's, 62 random bits
    std::mutex life_m_;
    PGconn* life_ = nullptr;
    std::chrono::steady_clock::time_point life_checked_;
    std::vector<int64_t> orphans_;   // dropped claims not yet handed back
};

PgVideoClaim::~PgVideoClaim() {
    if (!finished_ && replay_id > 0) store_.ReleaseVideo(replay_id);
}

bool PgVideoClaim::Finish(bool made) {
    if (finished_) return false;
    finished_ = store_.FinishVideo(replay_id, made);
    return finished_;
}

PgClaim::~PgClaim() {
    if (!finished_ && replay_id > 0) store_.Release(replay_id);   // back to the queue
}

bool PgClaim::Finish(const Verdict& verdict) {
    if (finished_) return false;
    finished_ = store_.FinishClaim(replay_id, player, verdict);
    return finished_;
}

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, std::string& error, const StoreOptions& options) {
    auto store = std::make_unique<PgStore>(uri, options);
    if (!store->Open(error)) return nullptr;
    return store;
}

}  // namespace scores
