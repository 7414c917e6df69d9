// The shared store: a PostgreSQL database reached through libpq, which any number of
// zerov-scores instances may use at once. Each write is one transaction; a replay's check
// holds its job row locked (FOR UPDATE SKIP LOCKED) until the verdict commits, so one
// instance checks it, and a crashed instance's lock goes with its connection.
#include <libpq-fe.h>

#include <condition_variable>
#include <ctime>
#include <mutex>

#include "server/store.h"

namespace scores {
namespace {

constexpr int kMaxConnections = 48;

// A query's result, cleared when it goes.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    bool Ok() const {
        const auto s = PQresultStatus(r_);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    int Rows() const { return Ok() ? PQntuples(r_) : 0; }
    std::string Text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), size_t(PQgetlength(r_, row, col)));
    }
    bool Null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    int64_t Int(int row, int col) const { return Null(row, col) ? 0 : std::stoll(Text(row, col)); }
    std::string Bytes(int row, int col) const {
        size_t n = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r_, row, col)), &n);
        if (!raw) return {};
        std::string out(reinterpret_cast<const char*>(raw), n);
        PQfreemem(raw);
        return out;
    }
    int64_t Affected() const { return Ok() ? std::atoll(PQcmdTuples(r_)) : 0; }

private:
    PGresult* r_;
};

// A query parameter: text, or raw bytes sent in binary (bytea).
struct Param {
    std::string value;
    bool binary = false;
    Param(std::string v) : value(std::move(v)) {}
    Param(const char* v) : value(v) {}
    Param(int64_t v) : value(std::to_string(v)) {}
    Param(int32_t v) : value(std::to_string(v)) {}
    static Param Bytes(const std::string& v) {
        Param p(v);
        p.binary = true;
        return p;
    }
};

Result Query(PGconn* c, const char* sql, const std::vector<Param>& params = {}) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
        values.push_back(p.value.data());
        lengths.push_back(int(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    return Result(PQexecParams(c, sql, int(params.size()), nullptr, values.data(), lengths.data(), formats.data(), 0));
}

bool Command(PGconn* c, const char* sql) { return Result(PQexec(c, sql)).Ok(); }

ReplayStatus StatusFrom(const std::string& s) {
    if (s == "verified") return ReplayStatus::Verified;
    if (s == "rejected") return ReplayStatus::Rejected;
    return ReplayStatus::Pending;
}

// Schema set-up is serialised across instances starting together.
const char* const kSchema =
    "SET LOCAL client_min_messages = warning;"
    "SELECT pg_advisory_xact_lock(2023061501);"
    "CREATE TABLE IF NOT EXISTS scores ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  level INTEGER NOT NULL,"
    "  date TEXT NOT NULL,"
    "  version TEXT NOT NULL,"
    "  platform TEXT NOT NULL,"
    "  received BIGINT NOT NULL,"
    "  replay_id BIGINT);"
    "CREATE INDEX IF NOT EXISTS scores_best ON scores (score DESC, id);"
    "CREATE UNIQUE INDEX IF NOT EXISTS scores_replay ON scores (replay_id) WHERE replay_id IS NOT NULL;"
    "CREATE TABLE IF NOT EXISTS replays ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  player TEXT NOT NULL,"
    "  body BYTEA NOT NULL,"
    "  size BIGINT NOT NULL,"
    "  received BIGINT NOT NULL,"
    "  status TEXT NOT NULL DEFAULT 'pending',"
    "  score INTEGER NOT NULL DEFAULT 0,"
    "  wave INTEGER NOT NULL DEFAULT 0,"
    "  frames BIGINT NOT NULL DEFAULT 0,"
    "  detail TEXT NOT NULL DEFAULT '',"
    "  checks INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS replays_match ON replays (status, score, wave);"
    "CREATE TABLE IF NOT EXISTS jobs (replay_id BIGINT PRIMARY KEY REFERENCES replays (id));";

// Rows that link a score to a replay are written under a lock per player name, so a score
// post and a verdict for the same player never both take the same partner.
const char* const kPlayerLock = "SELECT pg_advisory_xact_lock(hashtext(lower($1)))";

class PgStore;

class PgClaim : public JobClaim {
public:
    PgClaim(PgStore& store, PGconn* c) : store_(store), c_(c) {}
    ~PgClaim() override;
    bool Finish(const Verdict& verdict) override;

private:
    PgStore& store_;
    PGconn* c_;
    bool finished_ = false;
};

class PgStore : public Store {
public:
    ~PgStore() override {
        for (PGconn* c : idle_) PQfinish(c);
    }

    bool Open(const std::string& uri, std::string& error) {
        uri_ = uri;
        PGconn* c = Connect(error);
        if (!c) return false;
        Result r(PQexec(c, (std::string("BEGIN;") + kSchema + "COMMIT;").c_str()));
        if (!r.Ok()) {
            error = PQerrorMessage(c);
            PQfinish(c);
            return false;
        }
        Give(c);
        return true;
    }

    // A connection from the pool (opening one when none is idle), nullptr when the database
    // cannot be reached. Waits while every allowed connection is in use.
    PGconn* Take() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return !idle_.empty() || open_ < kMaxConnections; });
        if (!idle_.empty()) {
            PGconn* c = idle_.back();
            idle_.pop_back();
            return c;
        }
        ++open_;
        lock.unlock();
        std::string error;
        PGconn* c = Connect(error);
        if (!c) {
            std::lock_guard<std::mutex> relock(m_);
            --open_;
            cv_.notify_one();
        }
        return c;
    }
    // Back to the pool; a broken connection is closed instead.
    void Give(PGconn* c) {
        std::lock_guard<std::mutex> lock(m_);
        if (PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE) {
            idle_.push_back(c);
        } else {
            PQfinish(c);
            --open_;
        }
        cv_.notify_one();
    }

    bool Add(const ScoreRow& row) override {
        Lease l(*this);
        if (!l.c || !Command(l.c, "BEGIN")) return false;
        bool ok = Query(l.c, kPlayerLock, {row.name}).Ok();
        int64_t id = 0;
        if (ok) {
            Result ins = Query(l.c,
                               "INSERT INTO scores (name, score, level, date, version, platform, received) "
                               "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
                               {row.name, row.score, row.level, row.date, row.version, row.platform,
                                int64_t(std::time(nullptr))});
            ok = ins.Rows() == 1;
            if (ok) id = ins.Int(0, 0);
        }
        ok = ok && Query(l.c,
                         "UPDATE scores SET replay_id = ("
                         "  SELECT r.id FROM replays r WHERE r.status = 'verified' AND lower(r.player) = lower($2)"
                         "  AND r.score = $3 AND r.wave = $4"
                         "  AND NOT EXISTS (SELECT 1 FROM scores s WHERE s.replay_id = r.id) ORDER BY r.id LIMIT 1)"
                         " WHERE id = $1",
                         {id, row.name, row.score, row.level})
                       .Ok();
        return End(l.c, ok);
    }

    std::vector<ScoreRow> Best(int limit, bool verified_only) override {
        std::vector<ScoreRow> rows;
        Lease l(*this);
        if (!l.c) return rows;
        Result r = Query(l.c,
                         verified_only
                             ? "SELECT id, name, score, level, date, version, platform, replay_id FROM scores "
                               "WHERE replay_id IS NOT NULL ORDER BY score DESC, id ASC LIMIT $1"
                             : "SELECT id, name, score, level, date, version, platform, replay_id FROM scores "
                               "ORDER BY score DESC, id ASC LIMIT $1",
                         {int64_t(limit)});
        for (int i = 0; i < r.Rows(); ++i) {
            ScoreRow s;
            s.id = r.Int(i, 0);
            s.name = r.Text(i, 1);
            s.score = int32_t(r.Int(i, 2)), s.level = int32_t(r.Int(i, 3));
            s.date = r.Text(i, 4), s.version = r.Text(i, 5), s.platform = r.Text(i, 6);
            s.replay_id = r.Int(i, 7);
            rows.push_back(std::move(s));
        }
        return rows;
    }

    int64_t Count() override { return CountOf("SELECT COUNT(*) FROM scores"); }
    int64_t PendingJobs() override { return CountOf("SELECT COUNT(*) FROM jobs"); }

    int64_t AddReplay(const std::string& player, const std::string& body) override {
        Lease l(*this);
        if (!l.c || !Command(l.c, "BEGIN")) return 0;
        Result ins = Query(l.c, "INSERT INTO replays (player, body, size, received) VALUES ($1, $2, $3, $4) RETURNING id",
                           {player, Param::Bytes(body), int64_t(body.size()), int64_t(std::time(nullptr))});
        const int64_t id = ins.Rows() == 1 ? ins.Int(0, 0) : 0;
        const bool ok = id > 0 && Query(l.c, "INSERT INTO jobs (replay_id) VALUES ($1)", {id}).Ok();
        return End(l.c, ok) ? id : 0;
    }

    std::unique_ptr<JobClaim> ClaimJob() override {
        PGconn* c = Take();
        if (!c) return nullptr;
        if (!Command(c, "BEGIN")) {
            Give(c);
            return nullptr;
        }
        Result r = Query(c,
                         "SELECT j.replay_id, r.player, r.body FROM jobs j JOIN replays r ON r.id = j.replay_id "
                         "ORDER BY j.replay_id LIMIT 1 FOR UPDATE OF j SKIP LOCKED");
        if (r.Rows() != 1) {
            Command(c, "ROLLBACK");
            Give(c);
            return nullptr;
        }
        // The connection stays with the claim, its transaction holding the job's row.
        auto claim = std::make_unique<PgClaim>(*this, c);
        claim->replay_id = r.Int(0, 0);
        claim->player = r.Text(0, 1);
        claim->body = r.Bytes(0, 2);
        return claim;
    }

    bool FinishClaim(PGconn* c, int64_t id, const std::string& player, const Verdict& v) {
        bool ok = Query(c, kPlayerLock, {player}).Ok();
        ok = ok && Query(c, "DELETE FROM jobs WHERE replay_id = $1", {id}).Affected() == 1;
        ok = ok && Query(c,
                         "UPDATE replays SET status = $2, score = $3, wave = $4, frames = $5, detail = $6, "
                         "checks = checks + 1 WHERE id = $1",
                         {id, v.reproduced ? "verified" : "rejected", v.score, v.wave, v.frames, v.detail})
                       .Ok();
        if (ok && v.reproduced) {
            ok = Query(c,
                       "UPDATE scores SET replay_id = $1 WHERE id = ("
                       "  SELECT s.id FROM scores s WHERE s.replay_id IS NULL AND lower(s.name) = lower($2)"
                       "  AND s.score = $3 AND s.level = $4 ORDER BY s.id LIMIT 1)",
                       {id, player, v.score, v.wave})
                     .Ok();
        }
        return End(c, ok);
    }

    std::optional<std::string> VerifiedReplayBody(int64_t id) override {
        Lease l(*this);
        if (!l.c) return std::nullopt;
        Result r = Query(l.c, "SELECT body FROM replays WHERE id = $1 AND status = 'verified'", {id});
        if (r.Rows() != 1) return std::nullopt;
        return r.Bytes(0, 0);
    }

private:
    // A pooled connection for the length of one call.
    struct Lease {
        PgStore& s;
        PGconn* c;
        explicit Lease(PgStore& store) : s(store), c(store.Take()) {}
        ~Lease() {
            if (c) s.Give(c);
        }
    };

    PGconn* Connect(std::string& error) {
        PGconn* c = PQconnectdb(uri_.c_str());
        if (!c || PQstatus(c) != CONNECTION_OK) {
            error = c ? PQerrorMessage(c) : "out of memory";
            while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
            if (c) PQfinish(c);
            return nullptr;
        }
        return c;
    }

    // Commits when `ok`, rolls back otherwise; true only for a committed transaction.
    static bool End(PGconn* c, bool ok) {
        if (ok && Command(c, "COMMIT")) return true;
        Command(c, "ROLLBACK");
        return false;
    }

    int64_t CountOf(const char* sql) {
        Lease l(*this);
        if (!l.c) return -1;
        Result r = Query(l.c, sql);
        return r.Rows() == 1 ? r.Int(0, 0) : -1;
    }

    std::vector<ReplayInfo> ReadReplays(int64_t id) override {
        std::vector<ReplayInfo> out;
        Lease l(*this);
        if (!l.c) return out;
        const char* cols = "SELECT id, player, status, score, wave, frames, detail, checks, size FROM replays ";
        Result r = id > 0 ? Query(l.c, (std::string(cols) + "WHERE id = $1").c_str(), {id})
                          : Query(l.c, (std::string(cols) + "ORDER BY id").c_str());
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
            out.push_back(std::move(x));
        }
        return out;
    }

    std::string uri_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<PGconn*> idle_;
    int open_ = 1;   // the connection Open makes
};

PgClaim::~PgClaim() {
    if (!finished_) Command(c_, "ROLLBACK");   // the job goes back to the queue
    store_.Give(c_);
}

bool PgClaim::Finish(const Verdict& verdict) {
    if (finished_) return false;
    finished_ = true;
    return store_.FinishClaim(c_, replay_id, player, verdict);
}

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, std::string& error) {
    auto store = std::make_unique<PgStore>();
    if (!store->Open(uri, error)) return nullptr;
    return store;
}

}  // namespace scores
