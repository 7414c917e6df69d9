// The shared store's connections and schema. Every column added since the first servers is
// added to an old database that lacks it (old rows take its default).
#include "server/pg_db.h"

namespace scores::pg {
namespace {

// One statement a step, each making the object it names after "IF NOT EXISTS". A step
// whose object is there already is not run at all: even a step that would change nothing
// locks its table, and a server starting on a database in use would then hold one table
// while it waits for the next, against the other servers' transactions.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS scores ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  level INTEGER NOT NULL,"
    "  date TEXT NOT NULL,"
    "  version TEXT NOT NULL,"
    "  platform TEXT NOT NULL,"
    "  received BIGINT NOT NULL,"
    "  replay_id BIGINT)",
    "CREATE INDEX IF NOT EXISTS scores_best ON scores (score DESC, id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS scores_replay ON scores (replay_id) WHERE replay_id IS NOT NULL",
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
    "  checks INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS replays_match ON replays (status, score, wave)",
    "CREATE TABLE IF NOT EXISTS jobs (replay_id BIGINT PRIMARY KEY REFERENCES replays (id))",
    // Added since: the game and outcome keys, the uploader's address group, when the verdict
    // came and whether the body is still kept; who holds a job (a run's token) and since when.
    "ALTER TABLE replays ADD COLUMN IF NOT EXISTS game_key TEXT",
    "ALTER TABLE replays ADD COLUMN IF NOT EXISTS outcome_key TEXT",
    "ALTER TABLE replays ADD COLUMN IF NOT EXISTS address TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE replays ADD COLUMN IF NOT EXISTS decided BIGINT NOT NULL DEFAULT 0",
    "ALTER TABLE replays ADD COLUMN IF NOT EXISTS body_kept BOOLEAN NOT NULL DEFAULT true",
    "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS address TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS claimed_by BIGINT",
    "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS claimed_at BIGINT",
    // The end a replay's file records (-1: uploaded before it was kept).
    "ALTER TABLE replays ADD COLUMN IF NOT EXISTS claimed_score INTEGER NOT NULL DEFAULT -1",
    "ALTER TABLE replays ADD COLUMN IF NOT EXISTS claimed_wave INTEGER NOT NULL DEFAULT -1",
    "CREATE INDEX IF NOT EXISTS replays_claim ON replays (claimed_score, claimed_wave)",
    // Rows a moderator hid: kept, never listed.
    "ALTER TABLE scores ADD COLUMN IF NOT EXISTS hidden BOOLEAN NOT NULL DEFAULT false",
    "CREATE INDEX IF NOT EXISTS scores_player ON scores (lower(trim(name)), score DESC, id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS replays_game ON replays (game_key) WHERE game_key IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS replays_outcome ON replays (outcome_key) WHERE outcome_key IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS replays_address ON replays (address, status)",
    // When each uploader's address last had a job taken.
    "CREATE SEQUENCE IF NOT EXISTS turns_served",
    "CREATE TABLE IF NOT EXISTS turns (address TEXT PRIMARY KEY, served BIGINT NOT NULL)",
    // The videos of verified replays: 'pending' while one is made (by the instance
    // claimed_by), then 'ready' or 'failed'. A verified replay with no row has none yet.
    "CREATE TABLE IF NOT EXISTS videos (replay_id BIGINT PRIMARY KEY REFERENCES replays (id),"
    "  state TEXT NOT NULL DEFAULT 'pending', claimed_by BIGINT, claimed_at BIGINT)",
};

// The first failure on this thread since the last ResetFailures: its SQLSTATE. Each
// transaction runs on one thread from BEGIN to its end, so this is that transaction's.
thread_local std::string t_first_failure;

void NoteFailure(const Result& r) {
    if (r.Failed() && t_first_failure.empty()) t_first_failure = r.State().empty() ? "?" : r.State();
}

// Whether a schema step's object is there: a table, index or sequence by its name, a
// column of a table by both. A step of another form, or a failed look, counts as missing,
// and the step runs.
bool Present(PGconn* c, const std::string& step) {
    const std::string mark = "IF NOT EXISTS ";
    const size_t at = step.find(mark);
    if (at == std::string::npos) return false;
    const size_t from = at + mark.size();
    const std::string name = step.substr(from, step.find_first_of(" (", from) - from);
    const std::string alter = "ALTER TABLE ";
    if (step.compare(0, alter.size(), alter) == 0) {
        const std::string table = step.substr(alter.size(), step.find(' ', alter.size()) - alter.size());
        return Query(c,
                     "SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass($1) AND attname = $2 "
                     "AND attnum > 0 AND NOT attisdropped",
                     {table, name})
                   .Rows() == 1;
    }
    Result r = Query(c, "SELECT to_regclass($1) IS NOT NULL", {name});
    return r.Rows() == 1 && r.Text(0, 0) == "t";
}

}  // namespace

PGconn* Connect(const std::string& uri, std::string& error) {
    PGconn* c = PQconnectdb(uri.c_str());
    if (!c || PQstatus(c) != CONNECTION_OK) {
        error = c ? PQerrorMessage(c) : "out of memory";
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        if (c) PQfinish(c);
        return nullptr;
    }
    // No statement (a lock wait included) runs without bound.
    Command(c, "SET statement_timeout = 30000");
    return c;
}

Pool::~Pool() {
    for (PGconn* c : idle_) PQfinish(c);
}

PGconn* Pool::Take() {
    std::unique_lock<std::mutex> lock(m_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms_);
    if (!cv_.wait_until(lock, until, [this] { return !idle_.empty() || open_ < size_; })) return nullptr;
    if (!idle_.empty()) {
        PGconn* c = idle_.back();
        idle_.pop_back();
        return c;
    }
    ++open_;
    lock.unlock();
    std::string error;
    PGconn* c = Connect(uri_, error);
    if (!c) {
        std::lock_guard<std::mutex> relock(m_);
        --open_;
        cv_.notify_one();
    }
    return c;
}

void Pool::Give(PGconn* c) {
    std::lock_guard<std::mutex> lock(m_);
    if (PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE) {
        idle_.push_back(c);
    } else {
        PQfinish(c);
        --open_;
    }
    cv_.notify_one();
}

Result Query(PGconn* c, const char* sql, const std::vector<Param>& params) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
        values.push_back(p.value.data());
        lengths.push_back(int(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    Result r(PQexecParams(c, sql, int(params.size()), nullptr, values.data(), lengths.data(), formats.data(), 0));
    NoteFailure(r);
    return r;
}

bool Command(PGconn* c, const char* sql) {
    Result r(PQexec(c, sql));
    NoteFailure(r);
    return r.Ok();
}

bool End(PGconn* c, bool ok) {
    if (ok && Command(c, "COMMIT")) return true;
    Command(c, "ROLLBACK");
    return false;
}

bool FirstFailureRetryable() { return t_first_failure == "40P01" || t_first_failure == "40001"; }

void ResetFailures() { t_first_failure.clear(); }

bool SetUp(PGconn* c, std::string& error) {
    const bool ok = Transaction(c, [&] {
        error.clear();
        if (!Command(c, "SET LOCAL client_min_messages = warning") ||
            !Query(c, "SELECT pg_advisory_xact_lock(2023061501)").Ok()) {
            error = PQerrorMessage(c);
            return false;
        }
        for (const char* step : kSchema) {
            if (Present(c, step)) continue;
            if (!Command(c, step)) {
                error = PQerrorMessage(c);
                return false;
            }
        }
        return true;
    });
    if (ok) return true;
    if (error.empty()) error = PQerrorMessage(c);
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    if (error.empty()) error = "cannot set up the database";
    return false;
}

}  // namespace scores::pg
