// The embedded store's schema: the tables as the first servers made them, then every column
// added since, each added to an old file that lacks it (old rows take its default).
#include "server/sqlite_db.h"

#include <set>

namespace scores::sqlite {
namespace {

const char* const kTables =
    // Pages freed by dropped replay bodies go back to the file system (new files only).
    "PRAGMA auto_vacuum = INCREMENTAL;"
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
    // The write-ahead log is cut back to 4 MiB after each checkpoint instead of keeping its
    // largest size.
    "PRAGMA journal_size_limit = 4194304;"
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
    "  claimed_at INTEGER);"
    // When each uploader's address last had a job taken (a rising count).
    "CREATE TABLE IF NOT EXISTS turns (address TEXT PRIMARY KEY, served INTEGER NOT NULL);"
    // Each open store: its token, process, where its process id means something, when it last
    // said it was alive (milliseconds since 1970) and how often it says so (milliseconds).
    "CREATE TABLE IF NOT EXISTS runs (token TEXT PRIMARY KEY, pid INTEGER NOT NULL, space TEXT NOT NULL,"
    "  seen INTEGER NOT NULL, beat INTEGER NOT NULL);"
    // The videos of verified replays: 'pending' while one is made (by the run claimed_by),
    // then 'ready' or 'failed'. A verified replay with no row has none yet.
    "CREATE TABLE IF NOT EXISTS videos (replay_id INTEGER PRIMARY KEY REFERENCES replays (id),"
    "  state TEXT NOT NULL DEFAULT 'pending', claimed_by TEXT, claimed_at INTEGER);";

struct Column {
    const char *table, *name, *definition;
};
const Column kAddedColumns[] = {
    {"scores", "replay_id", "INTEGER"},                         // the replay that verified the row
    {"replays", "game_key", "TEXT"},                            // the game's start and input
    {"replays", "outcome_key", "TEXT"},                         // its recorded end and checkpoints
    {"replays", "address", "TEXT NOT NULL DEFAULT ''"},         // the uploader's address group
    {"replays", "decided", "INTEGER NOT NULL DEFAULT 0"},       // when its verdict was recorded
    {"replays", "body_kept", "INTEGER NOT NULL DEFAULT 1"},     // 0 once a spent body is dropped
    {"jobs", "address", "TEXT NOT NULL DEFAULT ''"},
    {"replays", "claimed_score", "INTEGER NOT NULL DEFAULT -1"},   // the end its file records
    {"replays", "claimed_wave", "INTEGER NOT NULL DEFAULT -1"},
    {"scores", "hidden", "INTEGER NOT NULL DEFAULT 0"},         // 1 once a moderator hid it
};

const char* const kIndexes =
    "CREATE UNIQUE INDEX IF NOT EXISTS scores_replay ON scores (replay_id) WHERE replay_id IS NOT NULL;"
    "CREATE UNIQUE INDEX IF NOT EXISTS replays_game ON replays (game_key) WHERE game_key IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS replays_outcome ON replays (outcome_key) WHERE outcome_key IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS replays_address ON replays (address, status);"
    // A leaderboard row's upload, and one player's rows.
    "CREATE INDEX IF NOT EXISTS replays_claim ON replays (claimed_score, claimed_wave);"
    "CREATE INDEX IF NOT EXISTS scores_player ON scores (lower(trim(name)), score DESC, id);";

bool Fail(sqlite3* db, char* msg, std::string& error) {
    error = msg ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    return false;
}

}  // namespace

bool SetUp(sqlite3* db, std::string& error) {
    char* msg = nullptr;
    if (sqlite3_exec(db, kTables, nullptr, nullptr, &msg) != SQLITE_OK) return Fail(db, msg, error);
    for (const Column& c : kAddedColumns) {
        std::set<std::string> have;
        Statement st(db, (std::string("SELECT name FROM pragma_table_info('") + c.table + "')").c_str());
        while (st.Step() == SQLITE_ROW) have.insert(st.Text(0));
        if (have.count(c.name)) continue;
        const std::string add = std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + c.name + " " + c.definition;
        if (sqlite3_exec(db, add.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) return Fail(db, msg, error);
    }
    if (sqlite3_exec(db, kIndexes, nullptr, nullptr, &msg) != SQLITE_OK) return Fail(db, msg, error);
    return true;
}

}  // namespace scores::sqlite
