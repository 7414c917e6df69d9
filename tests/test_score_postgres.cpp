// The two homes of the score server's storage behave the same (SQLite file, PostgreSQL
// database): scores, replays stored once per game, fair and recoverable claims, verdicts.
// Two zerov-scores instances sharing one PostgreSQL database, one of them killed midway,
// store every acknowledged score once and verify every replay once; a small pool of
// connections never leaves posts and reads waiting on the checks.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "pg_cluster.h"
#include "score_server.h"
#include "server/pg_db.h"
#include "server/replay_header.h"
#include "server/sqlite_db.h"
#include "server/store.h"

namespace {

scores::ScoreRow Row(const std::string& name, int score, int level) {
    scores::ScoreRow r;
    r.name = name, r.score = score, r.level = level;
    r.date = "15 Dec 2026", r.version = "1.0", r.platform = "mac";
    return r;
}

scores::Verdict Reproduced(int score, int wave) {
    scores::Verdict v;
    v.reproduced = true, v.score = score, v.wave = wave, v.frames = 600;
    v.detail = "ok";
    return v;
}

// An upload as the server would pass it on: `key` stands for the game, `address` for the
// uploader.
scores::NewReplay Game(const std::string& player, const std::string& body, const std::string& key,
                       const std::string& address = "192.0.2.1", const std::string& outcome = "") {
    scores::NewReplay r;
    r.player = player, r.body = body, r.game_key = key, r.address = address, r.outcome_key = outcome;
    return r;
}

class StoreContract : public ::testing::TestWithParam<std::string> {
protected:
    // Stores an upload that must be taken; its id.
    int64_t Stored(scores::Store& store, const scores::NewReplay& r) {
        const scores::UploadResult up = store.AddReplay(r, {});
        EXPECT_EQ(up.outcome, scores::UploadOutcome::Stored) << r.game_key;
        return up.id;
    }
    // Claims the next job and records `verdict` for it; its id, 0 when there was none.
    int64_t Check(scores::Store& store, const scores::Verdict& verdict) {
        auto claim = store.ClaimJob();
        if (!claim) return 0;
        EXPECT_TRUE(claim->Finish(verdict));
        return claim->replay_id;
    }
    void SetUp() override {
        std::string where = dir_.File("scores.db");
        if (GetParam() == "PostgreSQL") {
            cluster_ = std::make_unique<PgCluster>();
            ASSERT_TRUE(cluster_->ok()) << cluster_->error();
            where = cluster_->Uri();
        }
        where_ = where;
        std::string error;
        store_ = scores::OpenStore(where, error);
        ASSERT_TRUE(store_) << error;
        // A second handle on the same data, as a second server would have.
        other_ = scores::OpenStore(where, error);
        ASSERT_TRUE(other_) << error;
    }
    TempDir dir_;
    std::string where_, error_;
    std::unique_ptr<PgCluster> cluster_;
    std::unique_ptr<scores::Store> store_, other_;
};

TEST_P(StoreContract, ScoresComeBackBestFirstInArrivalOrderForTies) {
    for (auto [name, score] : std::vector<std::pair<const char*, int>>{{"a", 50}, {"b", 90}, {"c", 50}, {"d", 70}}) {
        ASSERT_TRUE(store_->Add(Row(name, score, 2)));
    }
    ASSERT_TRUE(other_->Add(Row("e", 90, 3)));
    std::vector<std::string> names;
    for (const auto& r : other_->Best(4)) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "e", "d", "a"}));
    EXPECT_EQ(store_->Count(), 5);
    EXPECT_TRUE(store_->Best(10, true).empty());
    const auto e = store_->Best(2)[1];
    EXPECT_EQ(e.level, 3);
    EXPECT_EQ(e.date, "15 Dec 2026");
}

// The leaderboard's questions: verified or all, each player's best or every game, since a
// time, one player, and pages; each row with the upload that speaks for it.
TEST_P(StoreContract, BoardViewsAskTheSameOfBothHomes) {
    const int64_t now = 1765980000, day = 86400;
    auto add = [&](const std::string& name, int score, int64_t age) {
        scores::ScoreRow r = Row(name, score, 2);
        r.received = now - age;
        ASSERT_TRUE(store_->Add(r));
    };
    add("ann", 500, 10 * day);
    add(" Ann ", 900, 3 * day);
    add("bob", 700, 0);
    add("ANN", 300, 0);
    add("cid", 800, 2 * day);
    add("bob", 100, 0);
    // Ann's 900 verified, Cid's 800 rejected, Bob's 700 waiting for its check.
    auto upload = [&](const std::string& player, int score, const std::string& key) {
        scores::NewReplay g = Game(player, "body " + key, key);
        g.claimed_score = score, g.claimed_wave = 2;
        return Stored(*store_, g);
    };
    const int64_t verified = upload("ann", 900, "k1"), rejected = upload("cid", 800, "k2"), pending = upload("bob", 700, "k3");
    ASSERT_EQ(Check(*store_, Reproduced(900, 2)), verified);
    scores::Verdict no;
    no.detail = "diverged";
    ASSERT_EQ(Check(*store_, no), rejected);

    struct Case {
        const char* what;
        scores::BoardQuery q;
        std::vector<std::string> rows;   // "name score"
    };
    auto q = [](bool verified, bool best, int64_t since, const std::string& player, int limit, int offset) {
        scores::BoardQuery b;
        b.verified_only = verified, b.best_per_player = best, b.since = since, b.player = player;
        b.limit = limit, b.offset = offset;
        return b;
    };
    const std::vector<Case> cases = {
        {"every game", q(false, false, 0, "", 100, 0),
         {" Ann  900", "cid 800", "bob 700", "ann 500", "ANN 300", "bob 100"}},
        {"each player's best", q(false, true, 0, "", 100, 0), {" Ann  900", "cid 800", "bob 700"}},
        {"verified", q(true, false, 0, "", 100, 0), {" Ann  900"}},
        {"verified, each player's best", q(true, true, 0, "", 100, 0), {" Ann  900"}},
        {"since a day ago", q(false, false, now - day, "", 100, 0), {"bob 700", "ANN 300", "bob 100"}},
        {"best since a day ago", q(false, true, now - day, "", 100, 0), {"bob 700", "ANN 300"}},
        {"one player, as the game means the name", q(false, false, 0, "  aNN", 100, 0),
         {" Ann  900", "ann 500", "ANN 300"}},
        {"one player, in a week", q(false, false, now - 7 * day, "ann", 100, 0), {" Ann  900", "ANN 300"}},
        {"nobody", q(false, false, 0, "dan", 100, 0), {}},
        {"a page", q(false, false, 0, "", 2, 2), {"bob 700", "ann 500"}},
        {"a page of the best", q(false, true, 0, "", 2, 2), {"bob 700"}},
        {"past the end", q(false, false, 0, "", 100, 6), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = other_->ReadBoard(c.q);
        ASSERT_TRUE(rows);
        std::vector<std::string> got;
        for (const auto& r : *rows) got.push_back(r.name + " " + std::to_string(r.score));
        EXPECT_EQ(got, c.rows);
    }
    // The speaking uploads.
    std::map<std::string, std::pair<int64_t, scores::ReplayStatus>> upload_of;
    const auto all = store_->ReadBoard(q(false, false, 0, "", 100, 0));
    ASSERT_TRUE(all);
    for (const auto& r : *all) {
        upload_of[r.name + " " + std::to_string(r.score)] = {r.upload_id, r.upload_status};
        if (r.name == " Ann ") {
            EXPECT_EQ(r.replay_id, verified);
        }
    }
    using S = scores::ReplayStatus;
    EXPECT_EQ(upload_of[" Ann  900"], std::make_pair(verified, S::Verified));
    EXPECT_EQ(upload_of["cid 800"], std::make_pair(rejected, S::Rejected));
    EXPECT_EQ(upload_of["bob 700"], std::make_pair(pending, S::Pending));
    EXPECT_EQ(upload_of["ann 500"].first, 0);
    EXPECT_EQ(upload_of["bob 100"].first, 0);
    // The replay remembers the end its file claims and when it came.
    const auto info = store_->Replay(rejected);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->claimed_score, 800);
    EXPECT_EQ(info->claimed_wave, 2);
    EXPECT_GT(info->received, 0);
}

TEST_P(StoreContract, EachJobIsClaimedByOneWorkerAndItsVerdictRecordedOnce) {
    ASSERT_TRUE(store_->Add(Row("ace", 4200, 3)));
    const std::string body_a = std::string("replay A\0\x01\xff", 12), body_b = "replay B";
    const int64_t a = Stored(*store_, Game("Ace", body_a, "game a"));
    const int64_t b = Stored(*other_, Game("bob", body_b, "game b"));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, a);
    EXPECT_EQ(store_->PendingJobs(), 2);

    // Two workers (on two handles) take two different jobs; a third finds none.
    auto first = store_->ClaimJob();
    auto second = other_->ClaimJob();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->replay_id, a);
    EXPECT_EQ(first->body, body_a);
    EXPECT_EQ(first->player, "Ace");
    EXPECT_EQ(second->replay_id, b);
    EXPECT_FALSE(store_->ClaimJob());
    // A worker that gives up hands its job back.
    second.reset();
    auto again = store_->ClaimJob();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->replay_id, b);

    EXPECT_FALSE(store_->VerifiedReplayBody(a));
    ASSERT_TRUE(first->Finish(Reproduced(4200, 3)));
    EXPECT_FALSE(first->Finish(Reproduced(4200, 3)));
    scores::Verdict rejected;
    rejected.detail = "exit 1: checkpoint differs at frame 600";
    ASSERT_TRUE(again->Finish(rejected));
    first.reset();
    again.reset();

    EXPECT_EQ(store_->PendingJobs(), 0);
    EXPECT_FALSE(store_->ClaimJob());
    const auto ra = other_->Replay(a), rb = other_->Replay(b);
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->status, scores::ReplayStatus::Verified);
    EXPECT_EQ(ra->checks, 1);
    EXPECT_EQ(ra->score, 4200);
    EXPECT_EQ(rb->status, scores::ReplayStatus::Rejected);
    EXPECT_EQ(rb->detail, rejected.detail);
    EXPECT_EQ(other_->VerifiedReplayBody(a), body_a);
    EXPECT_FALSE(other_->VerifiedReplayBody(b));   // kept, never served
    const auto verified = other_->Best(10, true);
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_EQ(verified[0].name, "ace");
    EXPECT_EQ(verified[0].replay_id, a);
}

TEST_P(StoreContract, AScorePostedAfterItsReplayWasVerifiedIsVerifiedOnArrival) {
    const int64_t id = Stored(*store_, Game("Late", "replay", "late game"));
    auto claim = other_->ClaimJob();
    ASSERT_TRUE(claim);
    ASSERT_TRUE(claim->Finish(Reproduced(50, 1)));
    claim.reset();
    ASSERT_TRUE(store_->Add(Row("late", 50, 2)));   // another wave: not this replay's game
    ASSERT_TRUE(store_->Add(Row("late", 50, 1)));
    ASSERT_TRUE(other_->Add(Row("late", 50, 1)));   // the replay verifies one row only
    const auto rows = store_->Best(10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].replay_id, 0);
    EXPECT_EQ(rows[1].replay_id, id);
    EXPECT_EQ(rows[2].replay_id, 0);
}

TEST_P(StoreContract, AJobHeldByAProcessThatEndedIsTakenUpAgain) {
    const int64_t id = Stored(*store_, Game("ace", "replay", "game"));
    ASSERT_GT(id, 0);
    // Another process claims the job and ends (as a killed server would) without a verdict.
    const pid_t child = ::fork();
    if (child == 0) {
        std::string error;
        auto store = scores::OpenStore(where_, error);
        auto claim = store ? store->ClaimJob() : nullptr;
        ::_exit(claim && claim->replay_id == id ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // While a live worker holds it nobody else gets it; once its process is gone, it is free.
    std::unique_ptr<scores::JobClaim> claim;
    EXPECT_TRUE(WaitUntil([&] { return (claim = other_->ClaimJob()) != nullptr; }, 5000));
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->replay_id, id);
    EXPECT_FALSE(store_->ClaimJob());
    ASSERT_TRUE(claim->Finish(Reproduced(1, 1)));
    EXPECT_EQ(store_->Replay(id)->checks, 1);
}

TEST_P(StoreContract, AClaimOfARunThatEndedIsTakenUpEvenWithThisProcessId) {
    // As a server restarted in a container finds the file: its predecessor had the same
    // process id, claimed a job, and was killed. A fresh run takes the job up within a few
    // heartbeats (SQLite) or at once (PostgreSQL: nobody holds the ended run's lock).
    const int64_t id = Stored(*store_, Game("ace", "replay", "game"));
    if (GetParam() == "SQLite") {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(where_.c_str(), &db), SQLITE_OK);
        const std::string now = std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        // It beat every 300 ms; its last beat was just now.
        const std::string sql = "INSERT INTO runs (token, pid, space, seen, beat) VALUES ('before', " +
                                std::to_string(::getpid()) + ", '', " + now +
                                ", 300); UPDATE jobs SET claimed_by = 'before', claimed_at = 1;";
        EXPECT_TRUE(scores::sqlite::Exec(db, sql.c_str())) << sqlite3_errmsg(db);
        sqlite3_close(db);
    } else {
        auto c = scores::pg::Connect(where_, error_);
        ASSERT_TRUE(c) << error_;
        EXPECT_TRUE(scores::pg::Command(c, "UPDATE jobs SET claimed_by = 123456789, claimed_at = 1"));
        PQfinish(c);
    }
    std::string error;
    auto fresh = scores::OpenStore(where_, error);
    ASSERT_TRUE(fresh) << error;
    std::unique_ptr<scores::JobClaim> claim;
    if (GetParam() == "SQLite") {
        EXPECT_FALSE(fresh->ClaimJob());   // not before its beats stop
    }
    EXPECT_TRUE(WaitUntil([&] { return (claim = fresh->ClaimJob()) != nullptr; }, 5000));
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->replay_id, id);
    EXPECT_TRUE(claim->Finish(Reproduced(1, 1)));
    EXPECT_EQ(store_->Replay(id)->status, scores::ReplayStatus::Verified);
}

TEST_P(StoreContract, AGameIsStoredOnceWhateverItsVerdictAndOneOutcomeVerifiesOnce) {
    ASSERT_TRUE(store_->Add(Row("ace", 4200, 3)));
    ASSERT_TRUE(store_->Add(Row("bob", 4200, 3)));
    const int64_t first = Stored(*store_, Game("ace", "body", "game 1", "192.0.2.1", "outcome 1"));
    // Pending, checked, rejected: a copy is refused each time, from any address or handle.
    for (int round = 0; round < 2; ++round) {
        const scores::UploadResult copy = other_->AddReplay(Game("bob", "other body", "game 1", "192.0.2.9"), {});
        EXPECT_EQ(copy.outcome, scores::UploadOutcome::Copy) << round;
        EXPECT_EQ(copy.id, first) << round;
        if (round == 0) {
            EXPECT_EQ(Check(*store_, Reproduced(4200, 3)), first);
        }
    }
    const int64_t rejected = Stored(*store_, Game("ace", "body", "game 2"));
    scores::Verdict no;
    no.detail = "exit 1: diverged at frame 60";
    EXPECT_EQ(Check(*store_, no), rejected);
    EXPECT_EQ(other_->AddReplay(Game("ace", "body", "game 2"), {}).outcome, scores::UploadOutcome::Copy);

    // Another encoding of the first game that the checker plays out the same: a duplicate,
    // which verifies no row.
    const int64_t same = Stored(*other_, Game("bob", "body", "game 3", "192.0.2.9", "outcome 1"));
    EXPECT_EQ(Check(*other_, Reproduced(4200, 3)), same);
    const auto dup = store_->Replay(same);
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->status, scores::ReplayStatus::Duplicate);
    EXPECT_EQ(dup->detail, "the same game as replay " + std::to_string(first));
    EXPECT_FALSE(store_->VerifiedReplayBody(same));
    std::vector<int64_t> links;
    for (const auto& r : store_->Best(10)) links.push_back(r.replay_id);
    EXPECT_EQ(links, (std::vector<int64_t>{first, 0}));
}

TEST_P(StoreContract, NamesMatchWithoutSurroundingSpacesOrCaseEitherWay) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ace ", "ACE"}, {"ACE", " ace"}, {"  Ace Pilot ", "ace pilot"}, {"x", "X "}};
    int score = 100;
    for (const auto& [row, player] : cases) {
        ++score;
        // The row first, then the verdict; and the verdict first, then the row.
        ASSERT_TRUE(store_->Add(Row(row, score, 2)));
        const int64_t before = Stored(*store_, Game(player, "b", row + " before"));
        EXPECT_EQ(Check(*other_, Reproduced(score, 2)), before);
        const int64_t after = Stored(*store_, Game(player, "b", row + " after"));
        EXPECT_EQ(Check(*other_, Reproduced(score + 1000, 2)), after);
        ASSERT_TRUE(other_->Add(Row(row, score + 1000, 2)));
        for (const auto& r : store_->Best(1000)) {
            if (r.score == score) {
                EXPECT_EQ(r.replay_id, before) << "row \"" << row << "\", then replay \"" << player << "\"";
            } else if (r.score == score + 1000) {
                EXPECT_EQ(r.replay_id, after) << "replay \"" << player << "\", then row \"" << row << "\"";
            }
        }
    }
    // Inner spaces still count.
    ASSERT_TRUE(store_->Add(Row("acepilot", 77, 1)));
    Stored(*store_, Game("ace pilot", "b", "inner"));
    Check(*store_, Reproduced(77, 1));
    EXPECT_EQ(store_->Best(1000).back().score, 77);
    EXPECT_EQ(store_->Best(1000).back().replay_id, 0);
    EXPECT_EQ(store_->Best(1000, true).size(), cases.size() * 2);
}

TEST_P(StoreContract, ChecksGoRoundRobinByAddressAndEachAddressHasItsLimits) {
    // A has four long games waiting before B and C upload: B and C are not kept behind them.
    std::map<int64_t, std::string> who;
    int n = 0;
    for (const char* address : {"A", "A", "A", "A", "B", "C", "C"}) {
        const int64_t id = Stored(*store_, Game("p", "x", "game " + std::to_string(++n), address));
        who[id] = address;
    }
    const scores::UploadLimits limits;   // four waiting
    EXPECT_EQ(other_->AddReplay(Game("p", "x", "fifth", "A"), limits).outcome, scores::UploadOutcome::TooManyPending);
    std::string order;
    std::vector<std::unique_ptr<scores::JobClaim>> held;   // long checks still running
    for (int i = 0; i < 4; ++i) {
        auto claim = (i % 2 ? other_ : store_)->ClaimJob();
        ASSERT_TRUE(claim);
        order += who[claim->replay_id];
        held.push_back(std::move(claim));
    }
    // D uploads while those run: it is next, before A's and C's second games.
    const int64_t d = Stored(*other_, Game("p", "x", "game d", "D"));
    who[d] = "D";
    for (std::unique_ptr<scores::JobClaim> claim; (claim = store_->ClaimJob()) != nullptr;) {
        order += who[claim->replay_id];
        claim->Finish(Reproduced(1, 1));
    }
    EXPECT_EQ(order, "ABCADCAA");
    for (auto& claim : held) claim->Finish(Reproduced(1, 1));

    // Bytes: what waits, and what was rejected (or is unverifiable) and is not yet dropped, counts.
    const scores::UploadLimits small{2, 100};
    EXPECT_EQ(store_->AddReplay(Game("p", std::string(101, 'x'), "big", "E"), small).outcome,
              scores::UploadOutcome::TooManyBytes);
    const int64_t e = Stored(*store_, Game("p", std::string(60, 'x'), "e1", "E"));
    EXPECT_EQ(store_->AddReplay(Game("p", std::string(60, 'x'), "e2", "E"), small).outcome,
              scores::UploadOutcome::TooManyBytes);
    scores::Verdict no;
    EXPECT_EQ(Check(*store_, no), e);
    EXPECT_EQ(store_->AddReplay(Game("p", std::string(60, 'x'), "e2", "E"), small).outcome,
              scores::UploadOutcome::TooManyBytes);
    EXPECT_EQ(other_->DropSpentBodies(0), 1);
    const int64_t e2 = Stored(*store_, Game("p", std::string(60, 'x'), "e2", "E"));
    // Another build's game that went otherwise here keeps its file a while, and it counts too.
    scores::Verdict other_build;
    other_build.unverifiable = true;
    EXPECT_EQ(Check(*store_, other_build), e2);
    EXPECT_EQ(store_->AddReplay(Game("p", std::string(60, 'x'), "e3", "E"), small).outcome,
              scores::UploadOutcome::TooManyBytes);
    EXPECT_EQ(other_->DropSpentBodies(0), 1);
    EXPECT_EQ(store_->AddReplay(Game("p", std::string(60, 'x'), "e3", "E"), small).outcome,
              scores::UploadOutcome::Stored);
}

TEST_P(StoreContract, SpentBodiesAreDroppedAndTheirVerdictsKept) {
    std::map<std::string, int64_t> ids;
    for (const char* what : {"verified", "rejected", "duplicate", "unverifiable", "pending"}) {
        ids[what] = Stored(*store_, Game("p", std::string(1000, 'x'), what, what,
                                         std::string(what) == "duplicate" || std::string(what) == "verified" ? "o" : ""));
    }
    // Claims come round-robin over the addresses, each new: oldest first.
    EXPECT_EQ(Check(*store_, Reproduced(5, 1)), ids["verified"]);
    scores::Verdict no;
    no.detail = "exit 1: diverged at frame 600";
    EXPECT_EQ(Check(*store_, no), ids["rejected"]);
    EXPECT_EQ(Check(*store_, Reproduced(5, 1)), ids["duplicate"]);
    scores::Verdict other_build;
    other_build.unverifiable = true;
    other_build.detail = "unverifiable: recorded by another build, diverged at frame 600";
    EXPECT_EQ(Check(*store_, other_build), ids["unverifiable"]);

    EXPECT_EQ(other_->DropSpentBodies(3600), 0);   // too fresh
    EXPECT_EQ(other_->DropSpentBodies(0), 3);
    EXPECT_EQ(other_->DropSpentBodies(0), 0);
    const std::map<std::string, std::pair<scores::ReplayStatus, bool>> expected = {
        {"verified", {scores::ReplayStatus::Verified, true}},
        {"rejected", {scores::ReplayStatus::Rejected, false}},
        {"duplicate", {scores::ReplayStatus::Duplicate, false}},
        {"unverifiable", {scores::ReplayStatus::Unverifiable, false}},
        {"pending", {scores::ReplayStatus::Pending, true}},
    };
    for (const auto& [what, want] : expected) {
        const auto r = other_->Replay(ids[what]);
        ASSERT_TRUE(r) << what;
        EXPECT_EQ(r->status, want.first) << what;
        EXPECT_EQ(r->body_kept, want.second) << what;
        EXPECT_EQ(r->size, 1000) << what;
    }
    EXPECT_EQ(other_->Replay(ids["rejected"])->detail, no.detail);
    EXPECT_EQ(other_->Replay(ids["unverifiable"])->detail, other_build.detail);
    const auto recent = other_->RecentReplays(2);
    ASSERT_TRUE(recent && recent->size() == 2);
    EXPECT_EQ(recent->front().id, ids["pending"]);
    EXPECT_TRUE(other_->Best(10, true).empty());
}

// The tables as the servers before keyed uploads, fair turns and run tokens made them, with
// a verified replay, its row, and a job claimed by a process that has ended.
const char* const kOldSqlite =
    "CREATE TABLE scores (id INTEGER PRIMARY KEY, name TEXT NOT NULL, score INTEGER NOT NULL, level INTEGER NOT NULL,"
    "  date TEXT NOT NULL, version TEXT NOT NULL, platform TEXT NOT NULL, received INTEGER NOT NULL, replay_id INTEGER);"
    "CREATE TABLE replays (id INTEGER PRIMARY KEY, player TEXT NOT NULL, body BLOB NOT NULL, size INTEGER NOT NULL,"
    "  received INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'pending', score INTEGER NOT NULL DEFAULT 0,"
    "  wave INTEGER NOT NULL DEFAULT 0, frames INTEGER NOT NULL DEFAULT 0, detail TEXT NOT NULL DEFAULT '',"
    "  checks INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE jobs (replay_id INTEGER PRIMARY KEY REFERENCES replays (id), claimed_by TEXT, claimed_at INTEGER);";
const char* const kOldPostgres =
    "CREATE TABLE scores (id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL, score INTEGER NOT NULL, level INTEGER NOT NULL,"
    "  date TEXT NOT NULL, version TEXT NOT NULL, platform TEXT NOT NULL, received BIGINT NOT NULL, replay_id BIGINT);"
    "CREATE TABLE replays (id BIGSERIAL PRIMARY KEY, player TEXT NOT NULL, body BYTEA NOT NULL, size BIGINT NOT NULL,"
    "  received BIGINT NOT NULL, status TEXT NOT NULL DEFAULT 'pending', score INTEGER NOT NULL DEFAULT 0,"
    "  wave INTEGER NOT NULL DEFAULT 0, frames BIGINT NOT NULL DEFAULT 0, detail TEXT NOT NULL DEFAULT '',"
    "  checks INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE jobs (replay_id BIGINT PRIMARY KEY REFERENCES replays (id));";

TEST_P(StoreContract, AnOldDatabaseIsBroughtUpToDateAndCopiesOfItsReplaysAreRefused) {
    FakeGame verified, pending;
    verified.verdict = "ok 4200 3 600";
    const std::string body = verified.Bytes(), waiting = pending.Bytes();
    std::string where = dir_.File("old.db");
    auto hex = [](const std::string& b) {
        std::string out;
        char two[3];
        for (unsigned char c : b) std::snprintf(two, sizeof two, "%02x", c), out += two;
        return out;
    };
    const std::string rows =
        "INSERT INTO scores (name, score, level, date, version, platform, received, replay_id) VALUES "
        "('ace', 4200, 3, 'd', '1.0', 'mac', 1, 1);"
        "INSERT INTO replays (player, body, size, received, status, score, wave, frames, detail, checks) VALUES "
        "('ace', " + std::string(GetParam() == "SQLite" ? "X'" : "'\\x") + hex(body) + "', " + std::to_string(body.size()) +
        ", 1, 'verified', 4200, 3, 600, 'ok 4200 3 600', 1), ('bob', " + (GetParam() == "SQLite" ? "X'" : "'\\x") +
        hex(waiting) + "', " + std::to_string(waiting.size()) + ", 1, 'pending', 0, 0, 0, '', 0);";
    if (GetParam() == "SQLite") {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(where.c_str(), &db), SQLITE_OK);
        const std::string job = "INSERT INTO jobs VALUES (2, '999999:1:1', 1);";
        EXPECT_TRUE(scores::sqlite::Exec(db, (kOldSqlite + rows + job).c_str())) << sqlite3_errmsg(db);
        sqlite3_close(db);
    } else {
        PGconn* c = scores::pg::Connect(where_, error_);
        ASSERT_TRUE(c) << error_;
        ASSERT_TRUE(scores::pg::Command(c, "CREATE DATABASE old"));
        PQfinish(c);
        where = where_;
        where.replace(where.find("/postgres?"), 10, "/old?");
        c = scores::pg::Connect(where, error_);
        ASSERT_TRUE(c) << error_;
        EXPECT_TRUE(scores::pg::Command(c, (kOldPostgres + rows + "INSERT INTO jobs VALUES (2);").c_str()))
            << PQerrorMessage(c);
        PQfinish(c);
    }
    std::string error;
    auto store = scores::OpenStore(where, error);
    ASSERT_TRUE(store) << error;
    auto again = scores::OpenStore(where, error);   // a second start changes nothing
    ASSERT_TRUE(again) << error;

    // Everything old reads as it was.
    const auto rows_now = store->Best(10, true);
    ASSERT_EQ(rows_now.size(), 1u);
    EXPECT_EQ(rows_now[0].replay_id, 1);
    const auto r = store->Replay(1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, scores::ReplayStatus::Verified);
    EXPECT_TRUE(r->body_kept);
    EXPECT_EQ(store->VerifiedReplayBody(1), body);
    // The old verified game's copies are refused, renamed or not.
    verified.player = "someone else";
    std::string why;
    const auto facts = scores::ReadReplayFacts(verified.Bytes(), why);
    ASSERT_TRUE(facts) << why;
    const scores::UploadResult copy = store->AddReplay({facts->player, verified.Bytes(), facts->game_key,
                                                        facts->outcome_key, "192.0.2.1"}, {});
    EXPECT_EQ(copy.outcome, scores::UploadOutcome::Copy);
    EXPECT_EQ(copy.id, 1);
    // The old job, claimed by a process long gone, is checked.
    std::unique_ptr<scores::JobClaim> claim;
    EXPECT_TRUE(WaitUntil([&] { return (claim = again->ClaimJob()) != nullptr; }, 5000));
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->replay_id, 2);
    EXPECT_EQ(claim->body, waiting);
}

INSTANTIATE_TEST_SUITE_P(ScoreStore, StoreContract, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& info) { return info.param; });

// ---- Two instances on one database ----

TEST(ScorePostgres, TwoInstancesOneKilledMidwayStoreEachAcknowledgedScoreOnceAndVerifyEachReplayOnce) {
    PgCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error();
    TempDir dir;
    const std::string checker = WriteFakeChecker(dir.path());
    const std::vector<std::string> args = {"--checker",  checker, "--verify-workers",  "2", "--post-limit", "0",
                                           "--max-connections", "0"};
    std::vector<std::unique_ptr<ScoreServerProcess>> servers;
    for (int i = 0; i < 2; ++i) {
        servers.push_back(std::make_unique<ScoreServerProcess>(cluster.Uri(), args));
        ASSERT_TRUE(servers.back()->running());
    }
    const int ports[2] = {servers[0]->port(), servers[1]->port()};

    // 1000 scores from 8 clients, every other one to each instance; replay k (of 50) goes
    // with score k, alternating instances too. Instance 0 is killed halfway.
    constexpr int kScoresToPost = 1000, kReplays = 50, kClients = 8;
    std::mutex m;
    std::set<int> acknowledged;
    std::map<int, int64_t> uploaded;   // score index -> replay id
    std::atomic<int> next{0};
    std::atomic<bool> killed{false};
    auto name_of = [](int i) { return "pilot" + std::to_string(i); };
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t) {
        clients.emplace_back([&] {
            for (int i; (i = next++) < kScoresToPost;) {
                const int port = ports[i % 2];
                const std::string post = "action=2&user=" + name_of(i) + "&level= 3&point=" + std::to_string(10000 + i) +
                                         "&date=15 Dec 2026&version=1.0&platform=mac&";
                const std::string r = RawExchange(port, FormRequest("/scores/vavuzerora_mac.php", post));
                if (StatusOf(r) == 200 && BodyOf(r) == "stored\n") {
                    std::lock_guard<std::mutex> lock(m);
                    acknowledged.insert(i);
                }
                if (i % (kScoresToPost / kReplays) == 0) {
                    const std::string replay = FakeReplay(name_of(i), "slow " + std::to_string(10000 + i) + " 3 600");
                    // Each from an address of its own: one address may have only a few waiting.
                    const int k = i / (kScoresToPost / kReplays);
                    const std::string u = RawExchangeFrom("127.0.3." + std::to_string(k + 1), ports[k % 2],
                                                          RawPost("/replays", replay));
                    if (StatusOf(u) == 200 && BodyOf(u).rfind("stored ", 0) == 0) {
                        std::lock_guard<std::mutex> lock(m);
                        uploaded[i] = std::atoll(BodyOf(u).c_str() + 7);
                    }
                }
                if (i == kScoresToPost / 2 && !killed.exchange(true)) servers[0]->Kill(SIGKILL);
            }
        });
    }
    for (std::thread& c : clients) c.join();
    ASSERT_TRUE(killed);
    // The posts to the survivor all went through, and some to the killed one.
    ASSERT_GE(acknowledged.size(), size_t(kScoresToPost / 2));
    ASSERT_GE(uploaded.size(), size_t(kReplays / 2));

    std::string error;
    auto store = scores::OpenStore(cluster.Uri(), error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(WaitUntil([&] { return store->PendingJobs() == 0; }, 30000)) << store->PendingJobs() << " still pending";

    std::map<std::string, int> stored;
    std::map<std::string, int64_t> verified_by;
    for (const scores::ScoreRow& r : store->Best(1 << 20)) {
        ++stored[r.name];
        if (r.replay_id) verified_by[r.name] = r.replay_id;
    }
    for (int i : acknowledged) EXPECT_EQ(stored[name_of(i)], 1) << name_of(i);
    for (const auto& [name, count] : stored) EXPECT_EQ(count, 1) << name;
    EXPECT_LE(stored.size(), size_t(kScoresToPost));

    std::map<int64_t, scores::ReplayInfo> replays;
    for (const scores::ReplayInfo& r : store->Replays()) replays[r.id] = r;
    for (const auto& [i, id] : uploaded) {
        ASSERT_TRUE(replays.count(id)) << id;
        const scores::ReplayInfo& r = replays[id];
        EXPECT_EQ(r.status, scores::ReplayStatus::Verified) << id << " " << r.detail;
        EXPECT_EQ(r.checks, 1) << id;
        // Its score row, when that post was acknowledged, is the one it verifies.
        if (acknowledged.count(i)) {
            EXPECT_EQ(verified_by[name_of(i)], id) << name_of(i);
        }
    }
    for (const auto& [id, r] : replays) EXPECT_LE(r.checks, 1) << id;

    // The survivor answers the game's table from the shared database.
    const std::string table = BodyOf(RawExchange(ports[1], FormRequest("/scores/vavuzerora_mac.php",
                                                                       "action=1&version= &date= &level=0&user= &point=0&")));
    EXPECT_EQ(table.substr(0, table.find('\n')), store->Best(1)[0].name);
}

// ---- A small pool ----

TEST(ScorePostgres, AWaitForAPooledConnectionIsBounded) {
    PgCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error();
    std::string error;
    scores::StoreOptions one;
    one.connections = 1, one.wait_ms = 300;
    auto store = scores::OpenStore(cluster.Uri(), error, one);
    ASSERT_TRUE(store) << error;
    // Another session holds the player's lock: a post for that player keeps the only
    // connection until it is let go.
    PGconn* other = scores::pg::Connect(cluster.Uri(), error);
    ASSERT_TRUE(other) << error;
    ASSERT_TRUE(scores::pg::Command(other, "BEGIN; SELECT pg_advisory_xact_lock(hashtext('player ace'));"));
    std::atomic<bool> added{false}, done{false};
    std::thread post([&] { added = store->Add(Row("Ace", 10, 1)); });
    // The lock goes after three seconds whatever happens, so nothing here waits longer.
    std::thread release([&] {
        for (int i = 0; i < 300 && !done; ++i) ::usleep(10000);
        scores::pg::Command(other, "COMMIT");
    });
    ::usleep(200000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store->Count(), -1);
    EXPECT_FALSE(store->ReadBest(10, false));
    EXPECT_EQ(store->AddReplay({"p", "b", "k", "", "a"}, {}).outcome, scores::UploadOutcome::Unavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    done = true;
    release.join();
    post.join();
    PQfinish(other);
    EXPECT_TRUE(added);
    EXPECT_EQ(store->Count(), 1);
}

TEST(ScorePostgres, PostsAndReadsAnswerWhileEveryWorkerIsChecking) {
    PgCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error();
    TempDir dir;
    ScoreServerProcess server(cluster.Uri(), {"--checker", WriteFakeChecker(dir.path()), "--verify-workers", "6",
                                              "--db-connections", "2", "--post-limit", "0"});
    ASSERT_TRUE(server.running());
    // Six checks of three seconds each from two addresses: every worker busy.
    for (int i = 0; i < 6; ++i) {
        FakeGame g;
        g.verdict = "wait 3 " + std::to_string(100 + i) + " 1 600";
        const std::string r = RawExchangeFrom(i % 2 ? "127.0.4.1" : "127.0.4.2", server.port(), RawPost("/replays", g.Bytes()));
        ASSERT_EQ(StatusOf(r), 200) << r;
    }
    ASSERT_TRUE(WaitUntil([&] { return server.FakeChecks() == 6; }, 5000));
    const std::vector<std::string> requests = {
        FormRequest("/scores/vavuzerora_mac.php",
                    "action=2&user=ace&level= 1&point=100&date=15 Dec 2026&version=1.0&platform=mac&"),
        FormRequest("/scores/vavuzerora_mac.php", "action=1&version= &date= &level=0&user= &point=0&"),
        GetRequest("/"), GetRequest("/api/scores.json"), GetRequest("/replays"), GetRequest("/api/replays.json")};
    for (int round = 0; round < 3; ++round) {
        for (const std::string& request : requests) {
            const auto start = std::chrono::steady_clock::now();
            const std::string r = RawExchange(server.port(), request);
            EXPECT_EQ(StatusOf(r), 200) << request.substr(0, 40) << ": " << r.substr(0, 100);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << request.substr(0, 40);
        }
    }
    // And the checks end, each recorded.
    std::string error;
    auto store = scores::OpenStore(cluster.Uri(), error);
    ASSERT_TRUE(store) << error;
    EXPECT_TRUE(WaitUntil([&] { return store->PendingJobs() == 0; }, 10000));
    EXPECT_EQ(store->Best(10, true).size(), 1u);   // ace, 100, wave 1
}

// ---- Deadlocks ----

// A server starting on a database in use: a verdict being written holds the jobs and
// replays tables (as its DELETE and UPDATE do) and then writes to scores. The starting
// server's schema check must not stand between them, in either order.
TEST(ScorePostgres, AServerStartingOnADatabaseInUseHoldsUpNoVerdictBeingWritten) {
    PgCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error();
    std::string error;
    ASSERT_TRUE(scores::OpenStore(cluster.Uri(), error)) << error;   // the schema, as the first server leaves it
    PGconn* verdict = scores::pg::Connect(cluster.Uri(), error);
    ASSERT_TRUE(verdict) << error;
    ASSERT_TRUE(scores::pg::Command(verdict, "BEGIN; LOCK TABLE jobs, replays IN ROW EXCLUSIVE MODE;"));
    std::atomic<bool> opened{false}, done{false};
    std::string open_error;
    std::thread start([&] {
        opened = scores::OpenStore(cluster.Uri(), open_error) != nullptr;
        done = true;
    });
    // Until the new server is set up, or waits for a lock the verdict holds.
    PGconn* watch = scores::pg::Connect(cluster.Uri(), error);
    ASSERT_TRUE(watch) << error;
    for (int i = 0; i < 500 && !done; ++i) {
        if (scores::pg::Query(watch, "SELECT 1 FROM pg_locks WHERE NOT granted").Rows() > 0) break;
        ::usleep(10000);
    }
    // The verdict's score row: no waiting on the starting server.
    EXPECT_TRUE(scores::pg::Command(verdict, "SET LOCAL lock_timeout = 300; LOCK TABLE scores IN ROW EXCLUSIVE MODE;"))
        << PQerrorMessage(verdict);
    scores::pg::Command(verdict, "COMMIT");
    start.join();
    EXPECT_TRUE(opened) << open_error;
    PQfinish(watch);
    PQfinish(verdict);
}

// PostgreSQL may still end a transaction as a deadlock's victim (40P01) or for a
// serialisation failure (40001): the whole transaction runs again, a few times at most;
// any other failure is not tried again. A trigger fails the first `fails` score inserts.
TEST(ScorePostgres, ATransactionEndedByADeadlockIsRunAgainAFewTimesAtMost) {
    PgCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error();
    std::string error;
    auto store = scores::OpenStore(cluster.Uri(), error);
    ASSERT_TRUE(store) << error;
    PGconn* c = scores::pg::Connect(cluster.Uri(), error);
    ASSERT_TRUE(c) << error;
    struct Case {
        const char* state;
        int fails;
        bool stored;
        int attempts;
    };
    const Case cases[] = {{"40P01", 1, true, 2}, {"40001", 2, true, 3}, {"40P01", 99, false, 3}, {"23514", 1, false, 1}};
    int64_t count = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.state) + " x" + std::to_string(k.fails));
        const std::string trigger =
            std::string("DROP SEQUENCE IF EXISTS tries; CREATE SEQUENCE tries;"
                        "CREATE OR REPLACE FUNCTION fail_some() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                        "IF nextval('tries') <= ") + std::to_string(k.fails) +
            " THEN RAISE EXCEPTION 'forced' USING ERRCODE = '" + k.state + "'; END IF; RETURN NEW; END $$;"
            "DROP TRIGGER IF EXISTS fail_some ON scores;"
            "CREATE TRIGGER fail_some BEFORE INSERT ON scores FOR EACH ROW EXECUTE FUNCTION fail_some();";
        ASSERT_TRUE(scores::pg::Command(c, trigger.c_str())) << PQerrorMessage(c);
        EXPECT_EQ(store->Add(Row("ace", 10, 1)), k.stored);
        if (k.stored) ++count;
        EXPECT_EQ(store->Count(), count);
        EXPECT_EQ(scores::pg::Query(c, "SELECT last_value FROM tries").Int(0, 0), k.attempts);
    }
    PQfinish(c);
}

}  // namespace

// Moderation: a hidden row is kept but no board lists it, nor its verifying replay; hiding
// by name takes every row of the player as the board matches names.
TEST_P(StoreContract, AHiddenRowIsKeptButListedNowhereAndItsReplayWithIt) {
    const int64_t replay = Stored(*store_, Game("Rude", "replay", "rude game"));
    auto claim = other_->ClaimJob();
    ASSERT_TRUE(claim);
    ASSERT_TRUE(claim->Finish(Reproduced(900, 2)));
    claim.reset();
    ASSERT_TRUE(store_->Add(Row("Rude", 900, 2)));
    ASSERT_TRUE(store_->Add(Row(" rude", 400, 1)));
    ASSERT_TRUE(store_->Add(Row("ann", 500, 1)));
    const int64_t rude = store_->Best(1)[0].id;
    ASSERT_EQ(store_->Best(1)[0].replay_id, replay);

    EXPECT_EQ(other_->SetHidden(rude, "", true), 1);
    auto names = [&](scores::BoardQuery q) {
        std::vector<std::string> out;
        for (const auto& r : store_->ReadBoard(q).value_or(std::vector<scores::ScoreRow>{})) {
            out.push_back(r.name + ":" + std::to_string(r.score));
        }
        return out;
    };
    scores::BoardQuery all, best, verified, player, hidden;
    best.best_per_player = true, verified.verified_only = true, player.player = "RUDE", hidden.hidden = true;
    EXPECT_EQ(names(all), (std::vector<std::string>{"ann:500", " rude:400"}));
    EXPECT_EQ(names(best), (std::vector<std::string>{"ann:500", " rude:400"}));   // the next best shows
    EXPECT_TRUE(names(verified).empty());
    EXPECT_EQ(names(player), (std::vector<std::string>{" rude:400"}));
    EXPECT_EQ(names(hidden), (std::vector<std::string>{"Rude:900"}));
    EXPECT_EQ(store_->Count(), 3);
    EXPECT_TRUE(store_->Replay(replay)->hidden);
    EXPECT_FALSE(store_->VerifiedReplayBody(replay));

    EXPECT_EQ(store_->SetHidden(0, "  rUDe ", true), 2);
    EXPECT_EQ(names(all), (std::vector<std::string>{"ann:500"}));
    EXPECT_EQ(store_->SetHidden(987654, "", true), 0);
    EXPECT_EQ(store_->SetHidden(0, "rude", false), 2);
    EXPECT_EQ(names(all), (std::vector<std::string>{"Rude:900", "ann:500", " rude:400"}));
    EXPECT_FALSE(store_->Replay(replay)->hidden);
    EXPECT_TRUE(store_->VerifiedReplayBody(replay));
    EXPECT_TRUE(store_->Healthy());
}
