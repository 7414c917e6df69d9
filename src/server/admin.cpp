// The operator's commands: backup and restore through SQLite's online backup (the copy reads
// one snapshot while the server goes on writing), and hiding or showing rows again.
#include "server/admin.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

#include "server/request_log.h"
#include "server/sqlite_db.h"
#include "server/store.h"

namespace scores {
namespace {

const char* const kAdminUsage =
    "usage: zerov-scores backup FILE [--db FILE]\n"
    "       zerov-scores restore FILE [--db FILE]\n"
    "       zerov-scores hide|unhide ROW_ID... [--db FILE|postgresql://...]\n"
    "       zerov-scores hide|unhide --player NAME [--db FILE|postgresql://...]\n"
    "       zerov-scores list [--hidden] [--player NAME] [--limit N] [--db FILE|postgresql://...]\n";

// Prints the reason and the usage text, and returns exit status 2, so that a caller can write
// `return Misused(...)`. Failed does the same with status 1 and without the usage, for commands
// that were well formed but could not be carried out.
int Misused(const std::string& why) {
    std::fprintf(stderr, "zerov-scores: %s\n%s", why.c_str(), kAdminUsage);
    return 2;
}

int Failed(const std::string& why) {
    std::fprintf(stderr, "zerov-scores: %s\n", why.c_str());
    return 1;
}

// Owns one SQLite connection and closes it when the scope ends. Open is meant to be called once
// per object: a second call would overwrite the handle and leak the first.
struct Db {
    sqlite3* db = nullptr;
    ~Db() { sqlite3_close(db); }
    bool Open(const std::string& path, int flags, std::string& error) {
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            // SQLite hands back a handle even when opening fails, unless it could not allocate
            // one. The message is read from that handle, and the destructor still closes it.
            error = path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
            return false;
        }
        // With this, a statement that meets another connection's lock retries for up to five
        // seconds before it reports SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
        return true;
    }
};

// Copies every page of `from` into `to` in one step, so from one read snapshot of the
// source; waits, bounded, while the source is locked.
bool CopyPages(sqlite3* from, sqlite3* to, std::string& error) {
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (!b) {
        // sqlite3_backup_init leaves its error in the destination connection, not in the source.
        error = sqlite3_errmsg(to);
        return false;
    }
    int rc = SQLITE_OK;
    for (int tries = 0; tries < 100; ++tries) {
        // -1 asks for all remaining pages in one call. Busy and locked are the results worth
        // retrying; success (SQLITE_DONE) and every other error leave the loop. The pauses add up
        // to at most 100 x 100 ms, ten seconds, besides any wait inside SQLite.
        rc = sqlite3_backup_step(b, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Finishing is needed on success and failure alike, as it releases the backup and its locks.
    // The verdict comes from the last step's rc, because finish does not report a step that ended
    // busy or locked as an error.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        error = sqlite3_errstr(rc);
        return false;
    }
    return true;
}

// A copy holds no run and no claim: the server that opens it starts with every job free.
bool ForgetRuns(sqlite3* db, std::string& error) {
    if (!sqlite::Exec(db, "DELETE FROM runs; UPDATE jobs SET claimed_by = NULL, claimed_at = NULL")) {
        error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

// Whether the file reads as a score store, whole.
bool ReadsAsStore(sqlite3* db, std::string& error) {
    {
        // quick_check gives a single row "ok" for a sound file and otherwise rows describing the
        // damage, of which the first goes into the message.
        sqlite::Statement check(db, "PRAGMA quick_check");
        if (check.Step() != SQLITE_ROW || check.Text(0) != "ok") {
            error = "damaged (" + check.Text(0) + ")";
            return false;
        }
    }
    sqlite::Statement tables(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                 "name IN ('scores', 'replays', 'jobs', 'runs')");
    // Table names are unique in a database, so a count of 4 means that each of the four is there.
    // Further tables do no harm, and columns are not looked at.
    if (tables.Step() != SQLITE_ROW || tables.Int(0) != 4) {
        error = "not a score store";
        return false;
    }
    return true;
}

// Removes a database file and the side files SQLite may keep next to it. Errors go into `ec` and
// are ignored, since some of these files are usually absent; without `ec` a failure would throw.
void RemoveWithJournals(const std::string& path) {
    std::error_code ec;
    for (const char* end : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + end, ec);
}

int Backup(const std::string& file, const std::string& db) {
    if (IsPostgresAddress(db)) {
        return Failed("a PostgreSQL store is backed up with pg_dump (see the README: "
                      "pg_dump --format=custom --file=FILE DATABASE), and brought back with pg_restore");
    }
    std::string error;
    if (!BackupSqlite(db, file, error)) return Failed("backup failed: " + error);
    std::printf("zerov-scores: %s copied to %s\n", db.c_str(), file.c_str());
    return 0;
}

int Restore(const std::string& file, const std::string& db) {
    if (IsPostgresAddress(db)) return Failed("a PostgreSQL store is restored with pg_restore (see the README)");
    std::string error;
    if (!RestoreSqlite(file, db, error)) return Failed("restore failed: " + error);
    std::printf("zerov-scores: %s restored from %s\n", db.c_str(), file.c_str());
    return 0;
}

// Accepts decimal digits only, so signs, spaces and "12x" are refused. Eighteen digits at most
// stay below the int64_t limit of about 9.2e18, so stoll cannot overflow. "0" is refused too,
// which leaves 0 free for Hide to pass when it selects by name.
bool RowId(const std::string& text, int64_t& id) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    id = std::stoll(text);
    return id > 0;
}

std::unique_ptr<Store> OpenFor(const std::string& db, std::string& error) {
    StoreOptions options;
    options.connections = 2;
    return OpenStore(db, error, options);
}

// Reads all arguments before opening the store, so a mistyped one changes nothing. `args[0]` is
// the command's own name, hence the loops from 1.
int Hide(const std::vector<std::string>& args, const std::string& db, bool hide) {
    std::vector<int64_t> ids;
    std::string player;
    for (size_t i = 1; i < args.size(); ++i) {
        int64_t id = 0;
        // A second --player, or one with nothing after it, fails this test, falls through to RowId
        // and is reported as not a row id.
        if (args[i] == "--player" && i + 1 < args.size() && player.empty()) {
            player = args[++i];
            if (NameKey(player).empty()) return Misused("--player needs a name");
        } else if (RowId(args[i], id)) {
            ids.push_back(id);
        } else {
            return Misused("not a row id: \"" + EscapeLogField(args[i]) + "\"");
        }
    }
    // The two sides are equal when both row ids and a name were given, or neither; exactly one
    // kind of selection is allowed.
    if (ids.empty() == player.empty()) return Misused(std::string(hide ? "hide" : "unhide") +
                                                      " needs row ids or --player NAME");
    std::string error;
    auto store = OpenFor(db, error);
    if (!store) return Failed("cannot open the database: " + error);
    const char* done = hide ? "hidden" : "shown";
    if (!player.empty()) {
        const int64_t n = store->SetHidden(0, player, hide);
        if (n < 0) return Failed("the database did not take the change");
        std::printf("%lld row%s of \"%s\" %s\n", static_cast<long long>(n), n == 1 ? "" : "s",
                    EscapeLogField(NameKey(player)).c_str(), done);
        // A name that matched no row exits with 1, so a script can tell it from a change that was
        // made.
        return n > 0 ? 0 : 1;
    }
    // A missing row is reported and makes the status 1, but the remaining ids are still handled. A
    // database failure ends the loop at once, after earlier ids have already been reported as
    // done.
    int status = 0;
    for (int64_t id : ids) {
        const int64_t n = store->SetHidden(id, "", hide);
        if (n < 0) return Failed("the database did not take the change");
        if (n == 0) {
            std::fprintf(stderr, "zerov-scores: no row %lld\n", static_cast<long long>(id));
            status = 1;
        } else {
            std::printf("row %lld %s\n", static_cast<long long>(id), done);
        }
    }
    return status;
}

int List(const std::vector<std::string>& args, const std::string& db) {
    BoardQuery q;
    q.limit = 100;
    for (size_t i = 1; i < args.size(); ++i) {
        int64_t n = 0;
        if (args[i] == "--hidden") {
            q.hidden = true;
        } else if (args[i] == "--player" && i + 1 < args.size()) {
            // The bounds test guarantees a value after the option, and ++i steps over it so that
            // it is not read as an option itself.
            q.player = args[++i];
        } else if (args[i] == "--limit" && i + 1 < args.size() && RowId(args[i + 1], n) && n <= 100000) {
            q.limit = int(n), ++i;
        } else {
            return Misused("unknown argument \"" + EscapeLogField(args[i]) + "\"");
        }
    }
    std::string error;
    auto store = OpenFor(db, error);
    if (!store) return Failed("cannot open the database: " + error);
    const auto rows = store->ReadBoard(q);
    // An empty result is not a failure: it prints the heading alone and exits with 0.
    if (!rows) return Failed("the database did not answer");
    // One row a line, tab-separated; names escaped so that none can disturb the terminal.
    std::printf("id\tname\tscore\twave\treceived\tverified by\n");
    for (const ScoreRow& r : *rows) {
        const std::time_t when = std::time_t(r.received);
        std::tm tm{};
        // UTC, to agree with the Z that ends the printed time.
        gmtime_r(&when, &tm);
        char date[32];
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &tm);
        // A replay_id of 0 prints as "-". The temporary string behind c_str() lives until the
        // whole printf call is over, so the pointer stays valid.
        std::printf("%lld\t%s\t%d\t%d\t%s\t%s\n", static_cast<long long>(r.id), EscapeLogField(r.name).c_str(),
                    r.score, r.level, date, r.replay_id ? ("replay " + std::to_string(r.replay_id)).c_str() : "-");
    }
    return 0;
}

}  // namespace

bool IsAdminCommand(const std::string& word) {
    return word == "backup" || word == "restore" || word == "hide" || word == "unhide" || word == "list";
}

bool BackupSqlite(const std::string& from, const std::string& to, std::string& error) {
    // Tested first for a plain message; without SQLITE_OPEN_CREATE the open below would not make
    // an empty database either.
    if (!std::filesystem::exists(from)) {
        error = from + ": no such database";
        return false;
    }
    Db source;
    if (!source.Open(from, SQLITE_OPEN_READWRITE, error)) return false;
    // For "a.db" the work happens in "a.db.part". A leftover from an interrupted run is removed
    // first, so that the copy starts from nothing.
    const std::string part = to + ".part";
    RemoveWithJournals(part);
    {
        // The inner block closes this connection before the file is renamed.
        Db copy;
        if (!copy.Open(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error)) return false;
        // The copy is one file of its own (no write-ahead log beside it); the server that
        // opens it turns the log on again.
        if (!CopyPages(source.db, copy.db, error) || !ForgetRuns(copy.db, error) ||
            !sqlite::Exec(copy.db, "PRAGMA journal_mode = DELETE") || !ReadsAsStore(copy.db, error)) {
            // The three helpers set `error` themselves; it is still empty only when the
            // journal_mode statement failed.
            if (error.empty()) error = sqlite3_errmsg(copy.db);
            // Closed by hand so that the files are no longer in use when they are removed. The
            // null keeps the destructor from closing the handle twice, as sqlite3_close does
            // nothing on null.
            sqlite3_close(copy.db);
            copy.db = nullptr;
            RemoveWithJournals(part);
            return false;
        }
    }
    // A log left beside an older file of that name would be read into the copy.
    RemoveWithJournals(to);
    std::error_code ec;
    // Both names lie in the same directory, so the rename replaces `to` in one step rather than
    // copying data.
    std::filesystem::rename(part, to, ec);
    if (ec) {
        error = to + ": " + ec.message();
        return false;
    }
    return true;
}

bool RestoreSqlite(const std::string& from, const std::string& to, std::string& error) {
    if (!std::filesystem::exists(from)) {
        error = from + ": no such file";
        return false;
    }
    Db source;
    if (!source.Open(from, SQLITE_OPEN_READONLY, error)) return false;
    // Checked before the target is even opened, so a damaged or foreign file leaves `to`
    // untouched.
    if (!ReadsAsStore(source.db, error)) {
        error = from + ": " + error;
        return false;
    }
    Db target;
    if (!target.Open(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error)) return false;
    {
        // A server that beat within its last three heartbeats is running on this file.
        sqlite::Statement live(target.db, "SELECT COUNT(*) FROM runs WHERE seen >= ?1 - 3 * beat");
        // Milliseconds since the epoch, the unit `seen` and `beat` are compared in. With a beat of
        // 5000 and a time of 100000, a run seen at 85000 or later counts as live.
        live.Int(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count());
        // A newly created target has no runs table and so gives no row, which counts as nobody
        // using it.
        if (live.Step() == SQLITE_ROW && live.Int(0) > 0) {
            error = "a server is using " + to + "; stop it first";
            return false;
        }
    }
    return CopyPages(source.db, target.db, error) && ForgetRuns(target.db, error);
}

int RunAdminCommand(const std::vector<std::string>& args, const std::string& default_db) {
    std::string db = default_db;
    std::vector<std::string> rest;
    // Takes --db out wherever it stands, the last one winning, and keeps the other words in order:
    // hide --db x.db 7 leaves "hide", "7". The commands can therefore rely on their name being at
    // index 0.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--db") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return Misused("--db needs a file name or a postgresql:// address");
            db = args[++i];
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.empty()) return Misused("no command");
    const std::string& what = rest[0];
    if (what == "backup" || what == "restore") {
        if (rest.size() != 2 || rest[1].empty()) return Misused(what + " needs one FILE");
        return what == "backup" ? Backup(rest[1], db) : Restore(rest[1], db);
    }
    if (what == "hide" || what == "unhide") return Hide(rest, db, what == "hide");
    if (what == "list") return List(rest, db);
    return Misused("unknown command \"" + EscapeLogField(what) + "\"");
}

}  // namespace scores
