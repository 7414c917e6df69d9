// The embedded store: one SQLite file in WAL mode, one connection serialised by a mutex,
// every write one transaction committed (and synced) before it is acknowledged. Each opened
// store is a run with a random token and a heartbeat row; a job is claimed in a short
// transaction and marked with the run's token, so claims of a run that has ended (its
// heartbeat stale, or its process gone) are taken up again, whatever process id it had.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "server/sqlite_db.h"
#include "server/store.h"

namespace scores {
namespace {

using sqlite::Exec;
using sqlite::Statement;
using sqlite::Transaction;

// Wall-clock milliseconds, because the heartbeat times are stored in the file and compared by
// other processes, which a clock counting from an arbitrary start would not allow.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Where process ids mean the same as ours: this boot of this machine, this pid namespace.
// Empty when unknown; then only heartbeats tell whether a run lives.
const std::string& ProcessSpace() {
    // Worked out once per process and then reused. The value is the boot id and the pid namespace
    // link joined by a slash; if either can't be read the whole is empty, so that half a key never
    // matches another run's half.
    static const std::string space = [] {
        std::string boot;
        std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
        char ns[128] = {};
        // readlink does not write a terminating zero, so the string below is built from the
        // returned length, and a result of zero or less counts as unknown.
        const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
        return boot.empty() || n <= 0 ? std::string() : boot + "/" + std::string(ns, size_t(n));
    }();
    return space;
}

class SqliteStore;

// Holds one job for as long as the object lives. Unless Finish has succeeded, the destructor hands
// the job back, so a worker that gives up needs no special step. It keeps a reference to the
// store, which must therefore outlive it.
class SqliteClaim : public JobClaim {
public:
    explicit SqliteClaim(SqliteStore& store) : store_(store) {}
    ~SqliteClaim() override;
    bool Finish(const Verdict& verdict) override;

private:
    SqliteStore& store_;
    // Becomes true once a verdict is committed; from then on the destructor leaves the job alone
    // and a second Finish returns false.
    bool finished_ = false;
};

// The same arrangement for making a video: a claim dropped before Finish succeeds makes the replay
// available to the next ClaimVideo.
class SqliteVideoClaim : public VideoClaim {
public:
    explicit SqliteVideoClaim(SqliteStore& store) : store_(store) {}
    ~SqliteVideoClaim() override;
    bool Finish(bool made) override;

private:
    SqliteStore& store_;
    bool finished_ = false;
};

class SqliteStore : public Store {
public:
    // The heartbeat is never shorter than 50 ms, whatever the options ask for. The token is 16 hex
    // digits plus the terminating zero, hence the 17 characters; it is what claims and the run's
    // row are matched by.
    explicit SqliteStore(const StoreOptions& options) : beat_ms_(std::max(50, options.beat_ms)) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(RandomToken()));
        token_ = hex;
    }
    ~SqliteStore() override {
        {
            // The flag is set under the mutex the heartbeat thread waits with; otherwise the
            // change could fall between its check and its sleep, and the join below would last a
            // whole beat longer.
            std::lock_guard<std::mutex> lock(beat_m_);
            stopping_ = true;
        }
        beat_cv_.notify_all();
        // The thread uses db_, so it has to be over before the connection is touched here. It also
        // must not write the run's row again after that row is deleted.
        if (beat_.joinable()) beat_.join();
        if (db_) {
            // A clean end: whatever this run still held is free at once.
            Statement gone(db_, "DELETE FROM runs WHERE token = ?1");
            gone.Text(1, token_).Done();
            sqlite3_close(db_);
        }
    }

    // Call once, before any other method. The order matters: the schema is set up first, then old
    // replays are keyed, then the run is listed, and the heartbeat thread starts last.
    bool Open(const std::string& path, std::string& error) {
        std::lock_guard<std::mutex> lock(m_);
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            // sqlite3_open_v2 usually leaves a handle even when it fails, and the message is read
            // from it; a null handle means that SQLite could not allocate one.
            error = db_ ? sqlite3_errmsg(db_) : "out of memory";
            return false;
        }
        // When another process holds the file's lock, SQLite keeps trying for up to 5 seconds
        // before a statement fails as busy.
        sqlite3_busy_timeout(db_, 5000);
        if (!sqlite::SetUp(db_, error) || !KeyOldReplays()) {
            if (error.empty()) error = sqlite3_errmsg(db_);
            return false;
        }
        // The run must be listed before it claims anything, since a claim whose token is not in
        // runs is treated as abandoned. A store that can't write this row does not open.
        if (!Beat()) {
            error = sqlite3_errmsg(db_);
            return false;
        }
        // wait_for returns false when a beat's time has passed and true once stopping_ is set, so
        // the loop beats on each timeout and ends on the destructor's signal. The thread takes
        // beat_m_ first and m_ second; code holding m_ must not wait for beat_m_, or the two could
        // block each other.
        beat_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(beat_m_);
            while (!beat_cv_.wait_for(lock, std::chrono::milliseconds(beat_ms_), [this] { return stopping_; })) {
                std::lock_guard<std::mutex> db_lock(m_);
                Beat();
            }
        });
        return true;
    }

    // Stores the score and, in the same transaction, ties it to a verified replay that already
    // exists. When the replay is verified after the score arrives, FinishClaim makes the link from
    // the other side.
    bool Add(const ScoreRow& row) override {
        std::lock_guard<std::mutex> lock(m_);
        Transaction tx(db_);
        if (!tx) return false;
        Statement ins(db_,
                      "INSERT INTO scores (name, score, level, date, version, platform, received) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        ins.Text(1, row.name).Int(2, row.score).Int(3, row.level).Text(4, row.date).Text(5, row.version);
        // A received time of zero or less is replaced by the current time in seconds.
        ins.Text(6, row.platform).Int(7, row.received > 0 ? row.received : int64_t(std::time(nullptr)));
        if (!ins.Done()) return false;
        // Takes the oldest verified replay with the same folded name, score and wave that no score
        // uses yet, so two equal scores need two replays. With no match the subquery gives NULL
        // and the update still succeeds. last_insert_rowid() belongs to the connection, and the
        // lock keeps other inserts from coming between.
        Statement link(db_,
                       "UPDATE scores SET replay_id = ("
                       "  SELECT r.id FROM replays r WHERE r.status = 'verified' AND lower(trim(r.player)) = ?1"
                       "  AND r.score = ?2 AND r.wave = ?3"
                       "  AND NOT EXISTS (SELECT 1 FROM scores s WHERE s.replay_id = r.id) ORDER BY r.id LIMIT 1)"
                       " WHERE id = last_insert_rowid()");
        // NameKey has to fold names just as lower(trim()) does in the SQL, or equal names would
        // not meet.
        link.Text(1, NameKey(row.name)).Int(2, row.score).Int(3, row.level);
        // In WAL mode with synchronous=FULL a finished commit is on disk.
        return link.Done() && tx.Commit();
    }

    std::optional<std::vector<ScoreRow>> ReadBoard(const BoardQuery& query) override {
        const BoardSql sql = MakeBoardSql(query, false);
        std::lock_guard<std::mutex> lock(m_);
        std::vector<ScoreRow> rows;
        Statement st(db_, sql.text.c_str());
        // The first member of each pair says whether the value is bound as an integer or as text.
        // SQLite numbers parameters from 1 but result columns from 0, hence the i + 1.
        for (size_t i = 0; i < sql.params.size(); ++i) {
            if (sql.params[i].first) st.Int(int(i + 1), std::stoll(sql.params[i].second));
            else st.Text(int(i + 1), sql.params[i].second);
        }
        int step;
        while ((step = st.Step()) == SQLITE_ROW) {
            ScoreRow r;
            // The column numbers follow the select list that MakeBoardSql writes; a change there
            // has to be repeated here.
            r.id = st.Int(0);
            r.name = st.Text(1);
            r.score = int32_t(st.Int(2));
            r.level = int32_t(st.Int(3));
            r.date = st.Text(4), r.version = st.Text(5), r.platform = st.Text(6);
            r.replay_id = st.Int(7);
            r.received = st.Int(8);
            r.upload_id = st.Int(9);
            r.upload_status = StatusFrom(st.Text(10));
            rows.push_back(std::move(r));
        }
        // Stepping ended in an error, so the rows gathered so far are discarded rather than passed
        // off as a complete board.
        if (step != SQLITE_DONE) return std::nullopt;
        return rows;
    }

    int64_t Count() override { return CountOf("SELECT COUNT(*) FROM scores"); }
    // Reads from a real table rather than just evaluating a constant, so the file itself is
    // consulted. An empty table is healthy too.
    bool Healthy() override {
        std::lock_guard<std::mutex> lock(m_);
        Statement st(db_, "SELECT 1 FROM scores LIMIT 1");
        const int step = st.Step();
        return step == SQLITE_ROW || step == SQLITE_DONE;
    }
    // A positive row_id selects that one score; otherwise every score under the folded player name
    // is changed. Returns the number of rows matched, including those that already had the wanted
    // value, 0 when there were none and -1 on failure.
    int64_t SetHidden(int64_t row_id, const std::string& player, bool hidden) override {
        std::lock_guard<std::mutex> lock(m_);
        Statement st(db_, row_id > 0 ? "UPDATE scores SET hidden = ?1 WHERE id = ?2"
                                     : "UPDATE scores SET hidden = ?1 WHERE lower(trim(name)) = ?3");
        st.Int(1, hidden ? 1 : 0);
        if (row_id > 0) st.Int(2, row_id);
        else st.Text(3, NameKey(player));
        if (!st.Done()) return -1;
        return sqlite3_changes(db_);
    }
    // Includes jobs being worked on, because claiming only marks the row and FinishClaim deletes
    // it.
    int64_t PendingJobs() override { return CountOf("SELECT COUNT(*) FROM jobs"); }

    // The checks and both inserts share one transaction, so a stored replay always has its job and
    // the limits hold against other writers. A database failure returns an empty result.
    UploadResult AddReplay(const NewReplay& r, const UploadLimits& limits) override {
        std::lock_guard<std::mutex> lock(m_);
        Transaction tx(db_);
        if (!tx) return {};
        {
            // Looked up before the limits, so sending a known game again yields the existing id
            // even when the address is at its limit. The status is not considered: a rejected
            // replay also counts as known.
            Statement copy(db_, "SELECT id FROM replays WHERE game_key = ?1");
            copy.Text(1, r.game_key);
            if (copy.Step() == SQLITE_ROW) return {UploadOutcome::Copy, copy.Int(0)};
        }
        {
            // Verified replays do not count against an address, nor do replays whose body was
            // dropped. COALESCE turns the NULL sum of an address with no rows into 0.
            Statement held(db_,
                           "SELECT COALESCE(SUM(status = 'pending'), 0), COALESCE(SUM(size), 0) FROM replays "
                           "WHERE address = ?1 AND body_kept = 1 AND status IN ('pending', 'rejected', 'duplicate', 'unverifiable')");
            held.Text(1, r.address);
            if (held.Step() != SQLITE_ROW) return {};
            // The new upload is counted in. With a limit of 3, two pending give 2 + 1 = 3 and
            // pass, while three give 4 and are refused. The byte limit below may likewise be
            // reached exactly.
            if (held.Int(0) + 1 > limits.pending) return {UploadOutcome::TooManyPending, 0};
            if (held.Int(1) + int64_t(r.body.size()) > limits.bytes) return {UploadOutcome::TooManyBytes, 0};
        }
        // An empty outcome key is stored as NULL, which equals nothing in SQL, so replays without
        // one are never taken for duplicates of each other.
        Statement ins(db_,
                      "INSERT INTO replays (player, body, size, received, game_key, outcome_key, address, "
                      "claimed_score, claimed_wave) VALUES (?1, ?2, ?3, ?4, ?5, NULLIF(?6, ''), ?7, ?8, ?9)");
        ins.Text(1, r.player).Blob(2, r.body).Int(3, int64_t(r.body.size())).Int(4, int64_t(std::time(nullptr)));
        ins.Text(5, r.game_key).Text(6, r.outcome_key).Text(7, r.address).Int(8, r.claimed_score);
        ins.Int(9, r.claimed_wave);
        if (!ins.Done()) return {};
        const int64_t id = sqlite3_last_insert_rowid(db_);
        Statement job(db_, "INSERT INTO jobs (replay_id, address) VALUES (?1, ?2)");
        job.Int(1, id).Text(2, r.address);
        if (!job.Done() || !tx.Commit()) return {};
        return {UploadOutcome::Stored, id};
    }

    // Picks, marks and reads one job in a single transaction, so two processes can't get the same
    // one. Null means either that nothing is waiting or that the database failed.
    std::unique_ptr<JobClaim> ClaimJob() override {
        std::lock_guard<std::mutex> lock(m_);
        Transaction tx(db_);
        if (!tx || !ForgetEndedRuns()) return nullptr;
        // Claims of runs that are no longer listed hold nothing.
        if (!Exec(db_, "UPDATE jobs SET claimed_by = NULL, claimed_at = NULL WHERE claimed_by IS NOT NULL "
                       "AND claimed_by NOT IN (SELECT token FROM runs)")) {
            return nullptr;
        }
        // The address served least recently first; within it, the oldest upload.
        int64_t id = 0;
        std::string address;
        {
            // An address with no turn yet counts as 0 and goes first. With A served at 4, B at 7
            // and C never, C is picked and gets 8, then A gets 9, then B, however many uploads
            // each has waiting.
            Statement pick(db_,
                           "SELECT j.replay_id, j.address FROM jobs j LEFT JOIN turns t ON t.address = j.address "
                           "WHERE j.claimed_by IS NULL ORDER BY COALESCE(t.served, 0), j.replay_id LIMIT 1");
            if (pick.Step() != SQLITE_ROW) return nullptr;
            id = pick.Int(0);
            address = pick.Text(1);
        }
        Statement take(db_, "UPDATE jobs SET claimed_by = ?1, claimed_at = ?2 WHERE replay_id = ?3");
        take.Text(1, token_).Int(2, int64_t(std::time(nullptr))).Int(3, id);
        // served is a counter, not a time: each claim gets one more than the highest so far, which
        // puts the address behind all others that have a turn.
        Statement turn(db_,
                       "INSERT INTO turns (address, served) VALUES (?1, (SELECT COALESCE(MAX(served), 0) + 1 FROM turns)) "
                       "ON CONFLICT (address) DO UPDATE SET served = excluded.served");
        turn.Text(1, address);
        if (!take.Done() || !turn.Done()) return nullptr;
        auto claim = std::make_unique<SqliteClaim>(*this);
        claim->replay_id = id;
        Statement read(db_, "SELECT player, body FROM replays WHERE id = ?1");
        read.Int(1, id);
        if (read.Step() != SQLITE_ROW) return nullptr;
        claim->player = read.Text(0);
        claim->body = read.Text(1);
        if (!tx.Commit()) return nullptr;
        return claim;
    }

    // Records a verdict if this run still holds the job. Deleting the job, setting the status and
    // linking a score are committed together, so a failure on the way leaves the job in place to
    // be checked again.
    bool FinishClaim(int64_t id, const std::string& player, const Verdict& v) {
        std::lock_guard<std::mutex> lock(m_);
        Transaction tx(db_);
        if (!tx) return false;
        // The delete doubles as the ownership test: if another run took the job over, the token no
        // longer matches, no row changes and the late verdict is dropped.
        Statement drop(db_, "DELETE FROM jobs WHERE replay_id = ?1 AND claimed_by = ?2");
        drop.Int(1, id).Text(2, token_);
        if (!drop.Done() || sqlite3_changes(db_) != 1) return false;   // no longer ours
        // reproduced wins over unverifiable; with neither set the replay is rejected.
        std::string status = v.reproduced ? "verified" : v.unverifiable ? "unverifiable" : "rejected";
        std::string detail = v.detail;
        if (v.reproduced) {
            // The same game, as it went, verified before under another name or encoding.
            Statement same(db_,
                           "SELECT o.id FROM replays r JOIN replays o ON o.outcome_key = r.outcome_key "
                           "WHERE r.id = ?1 AND o.id <> r.id AND o.status = 'verified' ORDER BY o.id LIMIT 1");
            same.Int(1, id);
            if (same.Step() == SQLITE_ROW) {
                status = "duplicate";
                detail = "the same game as replay " + std::to_string(same.Int(0));
            }
        }
        Statement rec(db_,
                      "UPDATE replays SET status = ?2, score = ?3, wave = ?4, frames = ?5, detail = ?6, "
                      "checks = checks + 1, decided = ?7 WHERE id = ?1");
        rec.Int(1, id).Text(2, status).Int(3, v.score).Int(4, v.wave).Int(5, v.frames).Text(6, detail);
        rec.Int(7, int64_t(std::time(nullptr)));
        if (!rec.Done()) return false;
        // Duplicates don't reach this step, so a repeated game can't back a second score. The
        // oldest matching score without a replay gets the link, and finding none is no error.
        if (status == "verified") {
            Statement link(db_,
                           "UPDATE scores SET replay_id = ?1 WHERE id = ("
                           "  SELECT s.id FROM scores s WHERE s.replay_id IS NULL"
                           "  AND lower(trim(s.name)) = ?2 AND s.score = ?3 AND s.level = ?4"
                           "  ORDER BY s.id LIMIT 1)");
            link.Int(1, id).Text(2, NameKey(player)).Int(3, v.score).Int(4, v.wave);
            if (!link.Done()) return false;
        }
        return tx.Commit();
    }

    // Gives a job back undecided. The token condition keeps a late release from freeing a job that
    // another run has since claimed.
    void Release(int64_t id) {
        std::lock_guard<std::mutex> lock(m_);
        Statement st(db_, "UPDATE jobs SET claimed_by = NULL, claimed_at = NULL WHERE replay_id = ?1 AND claimed_by = ?2");
        st.Int(1, id).Text(2, token_);
        st.Done();
    }

    // Nothing is returned for an unknown, unverified or hidden replay, and also when the read
    // fails. A caller that must tell these apart passes unavailable, which is set to true only for
    // the failure; it may be null.
    std::optional<std::string> VerifiedReplayBody(int64_t id, bool* unavailable) override {
        std::lock_guard<std::mutex> lock(m_);
        Statement st(db_, (std::string("SELECT body FROM replays WHERE id = ?1 AND status = 'verified' AND NOT ") +
                              kHiddenReplaySql).c_str());
        st.Int(1, id);
        const int step = st.Step();
        if (unavailable) *unavailable = step != SQLITE_ROW && step != SQLITE_DONE;
        if (step != SQLITE_ROW) return std::nullopt;
        return st.Text(0);
    }

    // Empties the bodies of replays decided against at least age_seconds ago, then trims turns. If
    // the waiting addresses have turns 5 and 9, an idle address at 3 loses its row, as it would
    // come first anyway, while one at 6 keeps its place.
    int64_t DropSpentBodies(int64_t age_seconds) override {
        std::lock_guard<std::mutex> lock(m_);
        // The row and its game key stay, so the same game is still recognised as a copy. Clearing
        // body_kept takes its size out of the address's byte total and keeps later calls from
        // handling the row again.
        Statement drop(db_,
                       "UPDATE replays SET body = X'', body_kept = 0 WHERE body_kept = 1 "
                       "AND status IN ('rejected', 'duplicate', 'unverifiable') AND decided <= ?1");
        drop.Int(1, int64_t(std::time(nullptr)) - age_seconds);
        if (!drop.Done()) return -1;
        // Read at once, because the next statement that changes rows replaces this count.
        const int64_t dropped = sqlite3_changes(db_);
        // Turns of addresses with nothing waiting that come before everyone waiting anyway.
        Exec(db_,
             "DELETE FROM turns WHERE address NOT IN (SELECT address FROM jobs) AND (NOT EXISTS (SELECT 1 FROM jobs) "
             "OR served < (SELECT MIN(COALESCE(t.served, 0)) FROM jobs j LEFT JOIN turns t ON t.address = j.address))");
        // Files made by this program give the freed pages back to the file system.
        if (dropped > 0) Exec(db_, "PRAGMA incremental_vacuum");
        return dropped;
    }

    // Claims the oldest verified replay still without a video. The videos row is first created
    // here, so a replay with no row counts as waiting.
    std::unique_ptr<VideoClaim> ClaimVideo() override {
        std::lock_guard<std::mutex> lock(m_);
        Transaction tx(db_);
        if (!tx || !ForgetEndedRuns()) return nullptr;
        if (!Exec(db_, "UPDATE videos SET claimed_by = NULL, claimed_at = NULL WHERE claimed_by IS NOT NULL "
                       "AND claimed_by NOT IN (SELECT token FROM runs)")) {
            return nullptr;
        }
        auto claim = std::make_unique<SqliteVideoClaim>(*this);
        {
            // Replays marked ready or failed are not picked again; a pending one is, once its
            // earlier claim has been released or its run has ended.
            Statement pick(db_,
                           "SELECT r.id, r.frames, r.body FROM replays r LEFT JOIN videos v ON v.replay_id = r.id "
                           "WHERE r.status = 'verified' AND (v.replay_id IS NULL OR (v.state = 'pending' "
                           "AND v.claimed_by IS NULL)) ORDER BY r.id LIMIT 1");
            if (pick.Step() != SQLITE_ROW) return nullptr;
            claim->replay_id = pick.Int(0);
            claim->frames = pick.Int(1);
            claim->body = pick.Text(2);
        }
        Statement take(db_,
                       "INSERT INTO videos (replay_id, claimed_by, claimed_at) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT (replay_id) DO UPDATE SET claimed_by = excluded.claimed_by, "
                       "claimed_at = excluded.claimed_at");
        take.Int(1, claim->replay_id).Text(2, token_).Int(3, int64_t(std::time(nullptr)));
        if (!take.Done() || !tx.Commit()) {
            // Returning destroys the claim while m_ is still held. With the id at 0 its destructor
            // skips ReleaseVideo, which would lock m_ a second time and hang.
            claim->replay_id = 0;
            return nullptr;
        }
        return claim;
    }

    // Unlike a finished job, the row stays and keeps the outcome. Returns false when the claim has
    // passed to another run, whose state is then left untouched.
    bool FinishVideo(int64_t id, bool made) {
        std::lock_guard<std::mutex> lock(m_);
        Statement st(db_, "UPDATE videos SET state = ?3, claimed_by = NULL, claimed_at = NULL "
                          "WHERE replay_id = ?1 AND claimed_by = ?2");
        st.Int(1, id).Text(2, token_).Text(3, made ? "ready" : "failed");
        return st.Done() && sqlite3_changes(db_) == 1;
    }

    void ReleaseVideo(int64_t id) {
        std::lock_guard<std::mutex> lock(m_);
        Statement st(db_, "UPDATE videos SET claimed_by = NULL, claimed_at = NULL WHERE replay_id = ?1 AND claimed_by = ?2");
        st.Int(1, id).Text(2, token_);
        st.Done();
    }

    // No row means that no one has claimed the video yet, which reads as Pending; so does an id
    // that does not exist. An empty result means that the read failed.
    std::optional<VideoState> ReadVideoState(int64_t id) override {
        std::lock_guard<std::mutex> lock(m_);
        Statement st(db_, "SELECT state FROM videos WHERE replay_id = ?1");
        st.Int(1, id);
        const int step = st.Step();
        if (step == SQLITE_DONE) return VideoState::Pending;
        if (step != SQLITE_ROW) return std::nullopt;
        const std::string state = st.Text(0);
        return state == "ready" ? VideoState::Ready : state == "failed" ? VideoState::Failed : VideoState::Pending;
    }

private:
    // Replays stored before uploads were keyed get their keys, oldest first, so that copies
    // of them are refused too; of two old copies of one game the later stays unkeyed. Once
    // per file (its user_version says so): finding the unkeyed rows reads every body.
    bool KeyOldReplays() {
        {
            Statement version(db_, "PRAGMA user_version");
            if (version.Step() == SQLITE_ROW && version.Int(0) >= 1) return true;
        }
        // The version number is written in the same transaction as the keys, so an interruption
        // leaves it unset and the next opening does the work afresh.
        Transaction tx(db_);
        if (!tx) return false;
        std::vector<std::pair<int64_t, StoredKeys>> old;
        {
            Statement st(db_, "SELECT id, body FROM replays WHERE game_key IS NULL ORDER BY id");
            while (st.Step() == SQLITE_ROW) old.emplace_back(st.Int(0), KeysOfStored(st.Int(0), st.Text(1)));
        }
        std::set<std::string> taken;
        for (auto& [id, keys] : old) {
            // If replays 12 and 17 hold the same game, 12 gets the real key and 17 gets "copy 17".
            // The id makes this unique, and the row no longer has a NULL key.
            if (!taken.insert(keys.game).second) keys.game = "copy " + std::to_string(id);
            Statement set(db_, "UPDATE replays SET game_key = ?2, outcome_key = NULLIF(?3, '') WHERE id = ?1");
            if (!set.Int(1, id).Text(2, keys.game).Text(3, keys.outcome).Done()) return false;
        }
        return Exec(db_, "PRAGMA user_version = 1") && tx.Commit();
    }

    // This run's heartbeat row; with the store's lock held.
    bool Beat() {
        // Replacing rather than updating also brings the row back if another process removed it
        // while this run was stalled. Claims lost in the meantime do not return with it; their
        // tokens no longer match when they are finished.
        Statement st(db_, "INSERT OR REPLACE INTO runs (token, pid, space, seen, beat) VALUES (?1, ?2, ?3, ?4, ?5)");
        st.Text(1, token_).Int(2, int64_t(::getpid())).Text(3, ProcessSpace()).Int(4, NowMs()).Int(5, beat_ms_);
        return st.Done();
    }

    // Removes the rows of runs that have ended: silent for three of their heartbeats, or
    // (where process ids can be compared) whose process is gone. In the claim's transaction.
    bool ForgetEndedRuns() {
        std::set<std::string> ended;
        {
            Statement runs(db_, "SELECT token, pid, space, seen, beat FROM runs");
            const int64_t now = NowMs();
            while (runs.Step() == SQLITE_ROW) {
                const std::string token = runs.Text(0);
                // A run never ends itself, even when its own beats are late.
                if (token == token_) continue;
                const pid_t pid = pid_t(runs.Int(1));
                // Signal 0 sends nothing and only checks that the process exists. ESRCH alone
                // counts as gone, since a process of another user fails with a different error and
                // is alive.
                const bool gone = !ProcessSpace().empty() && runs.Text(2) == ProcessSpace() && pid > 0 &&
                                  ::kill(pid, 0) != 0 && errno == ESRCH;
                // With a beat of 2000 ms, a run is ended once it was last seen more than 6000 ms
                // ago. Each row carries its own beat, so runs with different settings are judged
                // by their own pace.
                if (runs.Int(3) < now - 3 * std::max<int64_t>(runs.Int(4), 50) || gone) ended.insert(token);
            }
        }
        // Deleted after the reading statement has been closed, so that the table does not change
        // under the query.
        for (const std::string& token : ended) {
            Statement st(db_, "DELETE FROM runs WHERE token = ?1");
            if (!st.Text(1, token).Done()) return false;
        }
        return true;
    }

    // Takes the lock itself, so don't call it from a method that already holds it. The query must
    // yield a single number; -1 stands for failure.
    int64_t CountOf(const char* sql) {
        std::lock_guard<std::mutex> lock(m_);
        Statement st(db_, sql);
        if (st.Step() != SQLITE_ROW) return -1;
        return st.Int(0);
    }

    // A positive id selects that replay and limit is ignored. Otherwise a positive limit gives the
    // newest ones, newest first, and anything else gives all of them, oldest first. An unknown id
    // gives an empty list, a failed read no list.
    std::optional<std::vector<ReplayInfo>> ReadReplays(int64_t id, int limit) override {
        std::lock_guard<std::mutex> lock(m_);
        std::vector<ReplayInfo> out;
        const std::string cols =
            "SELECT id, player, status, score, wave, frames, detail, checks, size, body_kept, address, "
            "claimed_score, claimed_wave, received, " + std::string(kHiddenReplaySql) + " FROM replays ";
        Statement st(db_, (cols + (id > 0      ? "WHERE id = ?1"
                                   : limit > 0 ? "ORDER BY id DESC LIMIT ?1"
                                               : "ORDER BY id"))
                              .c_str());
        // Both forms use ?1, so at most one value is bound; the unlimited query has no parameter
        // at all.
        if (id > 0) st.Int(1, id);
        else if (limit > 0) st.Int(1, limit);
        int step;
        while ((step = st.Step()) == SQLITE_ROW) {
            ReplayInfo r;
            r.id = st.Int(0);
            r.player = st.Text(1);
            r.status = StatusFrom(st.Text(2));
            r.score = int32_t(st.Int(3)), r.wave = int32_t(st.Int(4));
            r.frames = st.Int(5);
            r.detail = st.Text(6);
            r.checks = int32_t(st.Int(7));
            r.size = st.Int(8);
            r.body_kept = st.Int(9) != 0;
            r.address = st.Text(10);
            r.claimed_score = int32_t(st.Int(11)), r.claimed_wave = int32_t(st.Int(12));
            r.received = st.Int(13);
            r.hidden = st.Int(14) != 0;
            out.push_back(std::move(r));
        }
        if (step != SQLITE_DONE) return std::nullopt;
        return out;
    }

    // Guards the connection, including its change count and last row id, which would otherwise mix
    // between threads. It is not recursive: Beat, ForgetEndedRuns and KeyOldReplays expect it to
    // be held, while the public methods take it and must not call one another.
    std::mutex m_;
    sqlite3* db_ = nullptr;
    std::string token_;
    const int beat_ms_;
    // Guards stopping_ and is kept apart from m_, so the heartbeat thread can sleep without
    // blocking the database.
    std::mutex beat_m_;
    std::condition_variable beat_cv_;
    bool stopping_ = false;
    std::thread beat_;
};

SqliteClaim::~SqliteClaim() {
    if (!finished_) store_.Release(replay_id);
}

bool SqliteClaim::Finish(const Verdict& verdict) {
    if (finished_) return false;
    // A failed attempt leaves finished_ false, so the caller may try again, or the destructor
    // returns the job to the queue.
    finished_ = store_.FinishClaim(replay_id, player, verdict);
    return finished_;
}

SqliteVideoClaim::~SqliteVideoClaim() {
    // An id of 0 marks a claim that holds nothing, as ClaimVideo leaves it when it fails.
    if (!finished_ && replay_id > 0) store_.ReleaseVideo(replay_id);
}

bool SqliteVideoClaim::Finish(bool made) {
    if (finished_) return false;
    finished_ = store_.FinishVideo(replay_id, made);
    return finished_;
}

}  // namespace

// Returns null with error filled in when opening fails. The caller owns the store and must let go
// of its claims before destroying it, since their destructors call back into it.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, std::string& error, const StoreOptions& options) {
    auto store = std::make_unique<SqliteStore>(options);
    if (!store->Open(path, error)) return nullptr;
    return store;
}

}  // namespace scores
