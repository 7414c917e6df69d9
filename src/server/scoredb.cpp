// SQLite storage of the posted scores. Statements are always parameterised; one mutex
// serialises the connection.
#include "server/scoredb.h"

#include <sqlite3.h>

#include <ctime>

namespace scores {
namespace {

// A prepared statement that finalises itself.
struct Statement {
    sqlite3_stmt* s = nullptr;
    // The length -1 makes SQLite read the SQL up to its terminating zero. When it does not
    // compile, s stays null, which the bool operator reports.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    // Finalising a null statement does nothing. Each method declares its Statement after the lock
    // guard, so this runs while the mutex is still held.
    ~Statement() { sqlite3_finalize(s); }
    explicit operator bool() const { return s != nullptr; }
};

// Copies the text, because SQLite's pointer lasts only until the next step or finalise. The byte
// count is asked for after the text, so it measures the UTF-8 form; NULL becomes an empty string.
std::string Column(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s, i))) : std::string();
}

}  // namespace

ScoreDb::~ScoreDb() {
    if (db_) sqlite3_close(db_);
}

bool ScoreDb::Open(const std::string& path, std::string& error) {
    std::lock_guard<std::mutex> lock(m_);
    // A failed open usually still yields a handle, which carries the message and has to be closed;
    // it is null only when memory ran out.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    // Runs on every open, so the tables and index are created only if absent. The index has the
    // same order as the query in Best, which can then read rows without sorting.
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=FULL;"
        "CREATE TABLE IF NOT EXISTS scores ("
        "  id INTEGER PRIMARY KEY,"
        "  name TEXT NOT NULL,"
        "  score INTEGER NOT NULL,"
        "  level INTEGER NOT NULL,"
        "  date TEXT NOT NULL,"
        "  version TEXT NOT NULL,"
        "  platform TEXT NOT NULL,"
        "  received INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS scores_best ON scores (score DESC, id);";
    char* msg = nullptr;
    if (sqlite3_exec(db_, setup, nullptr, nullptr, &msg) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before being freed.
        error = msg ? msg : "cannot set up the database";
        sqlite3_free(msg);
        sqlite3_close(db_);
        // Null marks the store as closed: the other methods then fail early and the destructor
        // does not close twice.
        db_ = nullptr;
        return false;
    }
    return true;
}

bool ScoreDb::Add(const ScoreRow& row) {
    std::lock_guard<std::mutex> lock(m_);
    if (!db_) return false;
    Statement st(db_,
                 "INSERT INTO scores (name, score, level, date, version, platform, received) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!st) return false;
    // Parameters count from 1, while the result columns in Best count from 0.
    sqlite3_bind_text(st.s, 1, row.name.data(), int(row.name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st.s, 2, row.score);
    sqlite3_bind_int(st.s, 3, row.level);
    sqlite3_bind_text(st.s, 4, row.date.data(), int(row.date.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st.s, 5, row.version.data(), int(row.version.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st.s, 6, row.platform.data(), int(row.platform.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st.s, 7, int64_t(std::time(nullptr)));
    // In autocommit mode a finished step is a committed (and, with synchronous=FULL, synced) row.
    return sqlite3_step(st.s) == SQLITE_DONE;
}

// With scores 50, 70, 50 under ids 1, 2, 3, a limit of 2 returns ids 2 and 1.
std::vector<ScoreRow> ScoreDb::Best(int limit) {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<ScoreRow> rows;
    if (!db_) return rows;
    Statement st(db_,
                 "SELECT name, score, level, date, version, platform FROM scores "
                 "ORDER BY score DESC, id ASC LIMIT ?1");
    if (!st) return rows;
    sqlite3_bind_int(st.s, 1, limit);
    while (sqlite3_step(st.s) == SQLITE_ROW) {
        ScoreRow r;
        r.name = Column(st.s, 0);
        r.score = sqlite3_column_int(st.s, 1);
        r.level = sqlite3_column_int(st.s, 2);
        r.date = Column(st.s, 3);
        r.version = Column(st.s, 4);
        r.platform = Column(st.s, 5);
        rows.push_back(std::move(r));
    }
    return rows;
}

// An empty table gives 0; -1 means the count could not be read.
int64_t ScoreDb::Count() {
    std::lock_guard<std::mutex> lock(m_);
    if (!db_) return -1;
    Statement st(db_, "SELECT COUNT(*) FROM scores");
    if (!st || sqlite3_step(st.s) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(st.s, 0);
}

}  // namespace scores
