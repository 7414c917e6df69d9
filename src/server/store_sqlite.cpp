// The embedded store: one SQLite file in WAL mode, one connection serialised by a mutex,
// every write one transaction committed (and synced) before it is acknowledged. A job is
// claimed in a transaction and marked with the claiming process, so claims of a process
// that has ended are taken up again.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "server/store.h"

namespace scores {
namespace {

// A prepared statement that finalises itself; Bind… take 1-based positions.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Statement() { sqlite3_finalize(s_); }
    explicit operator bool() const { return s_ != nullptr; }
    Statement& Text(int i, const std::string& v) {
        sqlite3_bind_text(s_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Blob(int i, const std::string& v) {
        sqlite3_bind_blob(s_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Int(int i, int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    int Step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
    bool Done() { return Step() == SQLITE_DONE; }
    int64_t Int(int col) const { return sqlite3_column_int64(s_, col); }
    std::string Text(int col) const {
        const void* t = sqlite3_column_blob(s_, col);
        return t ? std::string(static_cast<const char*>(t), size_t(sqlite3_column_bytes(s_, col))) : std::string();
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

ReplayStatus StatusFrom(const std::string& s) {
    if (s == "verified") return ReplayStatus::Verified;
    if (s == "rejected") return ReplayStatus::Rejected;
    return ReplayStatus::Pending;
}

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) { open_ = Exec(db_, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (open_) Exec(db_, "ROLLBACK");
    }
    explicit operator bool() const { return open_; }
    bool Commit() {
        if (!open_ || !Exec(db_, "COMMIT")) return false;
        open_ = false;
        return true;
    }

private:
    sqlite3* db_;
    bool open_ = false;
};

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS scores ("
    "  id INTEGER PRIMARY KEY,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  level INTEGER NOT NULL,"
    "  date TEXT NOT NULL,"
    "  version TEXT NOT NULL,"
    "  platform TEXT NOT NULL,"
    "  received INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS scores_best ON scores (score DESC, id);"
    "CREATE TABLE IF NOT EXISTS replays ("
    "  id INTEGER PRIMARY KEY,"
    "  player TEXT NOT NULL,"
    "  body BLOB NOT NULL,"
    "  size INTEGER NOT NULL,"
    "  received INTEGER NOT NULL,"
    "  status TEXT NOT NULL DEFAULT 'pending',"
    "  score INTEGER NOT NULL DEFAULT 0,"
    "  wave INTEGER NOT NULL DEFAULT 0,"
    "  frames INTEGER NOT NULL DEFAULT 0,"
    "  detail TEXT NOT NULL DEFAULT '',"
    "  checks INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS replays_match ON replays (status, score, wave);"
    "CREATE TABLE IF NOT EXISTS jobs ("
    "  replay_id INTEGER PRIMARY KEY REFERENCES replays (id),"
    "  claimed_by TEXT,"
    "  claimed_at INTEGER);";

class SqliteStore;

class SqliteClaim : public JobClaim {
public:
    SqliteClaim(SqliteStore& store, std::string token) : store_(store), token_(std::move(token)) {}
    ~SqliteClaim() override;
    bool Finish(const Verdict& verdict) override;

private:
    SqliteStore& store_;
    std::string token_;
    bool finished_ = false;
};

class SqliteStore : public Store {
public:
    ~SqliteStore() override {
        if (db_) sqlite3_close(db_);
    }

    bool Open(const std::string& path, std::string& error) {
        std::lock_guard<std::mutex> lock(m_);
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            error = db_ ? sqlite3_errmsg(db_) : "out of memory";
            return false;
        }
        sqlite3_busy_timeout(db_, 5000);
        char* msg = nullptr;
        if (sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, &msg) != SQLITE_OK ||
            sqlite3_exec(db_, kSchema, nullptr, nullptr, &msg) != SQLITE_OK) {
            error = msg ? msg : "cannot set up the database";
            sqlite3_free(msg);
            return false;
        }
        // Files from before replays existed gain the column that links a row to its replay.
        bool has_replay_column = false;
        {
            Statement st(db_, "SELECT name FROM pragma_table_info('scores')");
            while (st.Step() == SQLITE_ROW) has_replay_column |= st.Text(0) == "replay_id";
        }
        if ((!has_replay_column && !Exec(db_, "ALTER TABLE scores ADD COLUMN replay_id INTEGER")) ||
            !Exec(db_, "CREATE UNIQUE INDEX IF NOT EXISTS scores_replay ON scores (replay_id) "
                       "WHERE replay_id IS NOT NULL")) {
            error = sqlite3_errmsg(db_);
            return false;
        }
        return true;
    }

    bool Add(const ScoreRow& row) override {
        std::lock_guard<std::mutex> lock(m_);
        Transaction tx(db_);
        if (!tx) return false;
        Statement ins(db_,
                      "INSERT INTO scores (name, score, level, date, version, platform, received) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        ins.Text(1, row.name).Int(2, row.score).Int(3, row.level).Text(4, row.date).Text(5, row.version);
        ins.Text(6, row.platform).Int(7, int64_t(std::time(nullptr)));
        if (!ins.Done()) return false;
        Statement link(db_,
                       "UPDATE scores SET replay_id = ("
                       "  SELECT r.id FROM replays r WHERE r.status = 'verified' AND lower(r.player) = lower(?1)"
                       "  AND r.score = ?2 AND r.wave = ?3"
                       "  AND NOT EXISTS (SELECT 1 FROM scores s WHERE s.replay_id = r.id) ORDER BY r.id LIMIT 1)"
                       " WHERE id = last_insert_rowid()");
        link.Text(1, row.name).Int(2, row.score).Int(3, row.level);
        // In WAL mode with synchronous=FULL a finished commit is on disk.
        return link.Done() && tx.Commit();
    }

    std::vector<ScoreRow> Best(int limit, bool verified_only) override {
        std::lock_guard<std::mutex> lock(m_);
        std::vector<ScoreRow> rows;
        Statement st(db_, verified_only
                              ? "SELECT id, name, score, level, date, version, platform, replay_id FROM scores "
                                "WHERE replay_id IS NOT NULL ORDER BY score DESC, id ASC LIMIT ?1"
                              : "SELECT id, name, score, level, date, version, platform, replay_id FROM scores "
                                "ORDER BY score DESC, id ASC LIMIT ?1");
        st.Int(1, limit);
        while (st.Step() == SQLITE_ROW) {
            ScoreRow r;
            r.id = st.Int(0);
            r.name = st.Text(1);
            r.score = int32_t(st.Int(2));
            r.level = int32_t(st.Int(3));
            r.date = st.Text(4), r.version = st.Text(5), r.platform = st.Text(6);
            r.replay_id = st.Int(7);
            rows.push_back(std::move(r));
        }
        return rows;
    }

    int64_t Count() override { return CountOf("SELECT COUNT(*) FROM scores"); }
    int64_t PendingJobs() override { return CountOf("SELECT COUNT(*) FROM jobs"); }

    int64_t AddReplay(const std::string& player, const std::string& body) override {
        std::lock_guard<std::mutex> lock(m_);
        Transaction tx(db_);
        if (!tx) return 0;
        Statement ins(db_, "INSERT INTO replays (player, body, size, received) VALUES (?1, ?2, ?3, ?4)");
        ins.Text(1, player).Blob(2, body).Int(3, int64_t(body.size())).Int(4, int64_t(std::time(nullptr)));
        if (!ins.Done()) return 0;
        const int64_t id = sqlite3_last_insert_rowid(db_);
        Statement job(db_, "INSERT INTO jobs (replay_id) VALUES (?1)");
        job.Int(1, id);
        return job.Done() && tx.Commit() ? id : 0;
    }

    std::unique_ptr<JobClaim> ClaimJob() override {
        std::lock_guard<std::mutex> lock(m_);
        Transaction tx(db_);
        if (!tx) return nullptr;
        // The first job nobody holds; a claim whose process has ended (a server killed
        // mid-check) holds nothing any more.
        int64_t id = 0;
        {
            Statement pick(db_, "SELECT replay_id, claimed_by FROM jobs ORDER BY replay_id LIMIT 1000");
            while (id == 0 && pick.Step() == SQLITE_ROW) {
                const std::string holder = pick.Text(1);
                const long pid = std::atol(holder.c_str());
                if (holder.empty() || (pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)) {
                    id = pick.Int(0);
                }
            }
            if (id == 0) return nullptr;
        }
        // Unique among every handle on the file: process, handle and count.
        const std::string token = std::to_string(::getpid()) + ":" + std::to_string(reinterpret_cast<uintptr_t>(this)) +
                                  ":" + std::to_string(++claims_);
        Statement take(db_, "UPDATE jobs SET claimed_by = ?1, claimed_at = ?2 WHERE replay_id = ?3");
        take.Text(1, token).Int(2, int64_t(std::time(nullptr))).Int(3, id);
        if (!take.Done()) return nullptr;
        auto claim = std::make_unique<SqliteClaim>(*this, token);
        claim->replay_id = id;
        Statement read(db_, "SELECT player, body FROM replays WHERE id = ?1");
        read.Int(1, id);
        if (read.Step() != SQLITE_ROW) return nullptr;
        claim->player = read.Text(0);
        claim->body = read.Text(1);
        if (!tx.Commit()) return nullptr;
        return claim;
    }

    bool FinishClaim(int64_t id, const std::string& token, const Verdict& v) {
        std::lock_guard<std::mutex> lock(m_);
        Transaction tx(db_);
        if (!tx) return false;
        Statement drop(db_, "DELETE FROM jobs WHERE replay_id = ?1 AND claimed_by = ?2");
        drop.Int(1, id).Text(2, token);
        if (!drop.Done() || sqlite3_changes(db_) != 1) return false;   // no longer ours
        Statement rec(db_,
                      "UPDATE replays SET status = ?2, score = ?3, wave = ?4, frames = ?5, detail = ?6, "
                      "checks = checks + 1 WHERE id = ?1");
        rec.Int(1, id).Text(2, v.reproduced ? "verified" : "rejected").Int(3, v.score).Int(4, v.wave);
        rec.Int(5, v.frames).Text(6, v.detail);
        if (!rec.Done()) return false;
        if (v.reproduced) {
            Statement link(db_,
                           "UPDATE scores SET replay_id = ?1 WHERE id = ("
                           "  SELECT s.id FROM scores s, replays r WHERE r.id = ?1 AND s.replay_id IS NULL"
                           "  AND lower(s.name) = lower(r.player) AND s.score = ?2 AND s.level = ?3"
                           "  ORDER BY s.id LIMIT 1)");
            link.Int(1, id).Int(2, v.score).Int(3, v.wave);
            if (!link.Done()) return false;
        }
        return tx.Commit();
    }

    void Release(int64_t id, const std::string& token) {
        std::lock_guard<std::mutex> lock(m_);
        Statement st(db_, "UPDATE jobs SET claimed_by = NULL, claimed_at = NULL WHERE replay_id = ?1 AND claimed_by = ?2");
        st.Int(1, id).Text(2, token);
        st.Done();
    }

    std::optional<std::string> VerifiedReplayBody(int64_t id) override {
        std::lock_guard<std::mutex> lock(m_);
        Statement st(db_, "SELECT body FROM replays WHERE id = ?1 AND status = 'verified'");
        st.Int(1, id);
        if (st.Step() != SQLITE_ROW) return std::nullopt;
        return st.Text(0);
    }

private:
    int64_t CountOf(const char* sql) {
        std::lock_guard<std::mutex> lock(m_);
        Statement st(db_, sql);
        if (st.Step() != SQLITE_ROW) return -1;
        return st.Int(0);
    }

    // One replay (id > 0) or all of them, oldest first.
    std::vector<ReplayInfo> ReadReplays(int64_t id) override {
        std::lock_guard<std::mutex> lock(m_);
        std::vector<ReplayInfo> out;
        Statement st(db_, id > 0 ? "SELECT id, player, status, score, wave, frames, detail, checks, size FROM replays "
                                   "WHERE id = ?1"
                                 : "SELECT id, player, status, score, wave, frames, detail, checks, size FROM replays "
                                   "ORDER BY id");
        if (id > 0) st.Int(1, id);
        while (st.Step() == SQLITE_ROW) {
            ReplayInfo r;
            r.id = st.Int(0);
            r.player = st.Text(1);
            r.status = StatusFrom(st.Text(2));
            r.score = int32_t(st.Int(3)), r.wave = int32_t(st.Int(4));
            r.frames = st.Int(5);
            r.detail = st.Text(6);
            r.checks = int32_t(st.Int(7));
            r.size = st.Int(8);
            out.push_back(std::move(r));
        }
        return out;
    }

    std::mutex m_;
    sqlite3* db_ = nullptr;
    std::atomic<int64_t> claims_{0};
};

SqliteClaim::~SqliteClaim() {
    if (!finished_) store_.Release(replay_id, token_);
}

bool SqliteClaim::Finish(const Verdict& verdict) {
    if (finished_) return false;
    finished_ = store_.FinishClaim(replay_id, token_, verdict);
    return finished_;
}

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, std::string& error) {
    auto store = std::make_unique<SqliteStore>();
    if (!store->Open(path, error)) return nullptr;
    return store;
}

bool IsPostgresAddress(const std::string& where) {
    return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> OpenStore(const std::string& where, std::string& error) {
    return IsPostgresAddress(where) ? OpenPostgresStore(where, error) : OpenSqliteStore(where, error);
}

const char* StatusName(ReplayStatus status) {
    switch (status) {
        case ReplayStatus::Verified: return "verified";
        case ReplayStatus::Rejected: return "rejected";
        case ReplayStatus::Pending: break;
    }
    return "pending";
}

}  // namespace scores
