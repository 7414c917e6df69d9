// The two homes of the score server's storage behave the same (SQLite file, PostgreSQL
// database), and two zerov-scores instances sharing one PostgreSQL database, one of them
// killed midway, store every acknowledged score once and verify every replay once.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "pg_cluster.h"
#include "score_server.h"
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

class StoreContract : public ::testing::TestWithParam<std::string> {
protected:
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
    std::string where_;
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

TEST_P(StoreContract, EachJobIsClaimedByOneWorkerAndItsVerdictRecordedOnce) {
    ASSERT_TRUE(store_->Add(Row("ace", 4200, 3)));
    const std::string body_a = std::string("replay A\0\x01\xff", 12), body_b = "replay B";
    const int64_t a = store_->AddReplay("Ace", body_a);
    const int64_t b = other_->AddReplay("bob", body_b);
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
    const int64_t id = store_->AddReplay("Late", "replay");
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
    const int64_t id = store_->AddReplay("ace", "replay");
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
                    const std::string u = RawExchange(ports[(i / (kScoresToPost / kReplays)) % 2], RawPost("/replays", replay));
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

}  // namespace
