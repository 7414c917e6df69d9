// Scores verified by their replays: uploads stored and checked by a pool of checker
// processes under limits, the matching row marked verified, rejected replays kept but never
// shown, verified-only tables, downloads, and pending work that outlives a restart.
#include <gtest/gtest.h>

#include "score_server.h"
#include "server/store.h"

namespace {

const std::string kScores = "/scores/vavuzerora_mac.php";
const std::string kFetchBody = "action=1&version= &date= &level=0&user= &point=0&";

std::string PostBody(const std::string& user, int score, int level) {
    return "action=2&user=" + user + "&level= " + std::to_string(level) + "&point=" + std::to_string(score) +
           "&date=15 Dec 2026&version=1.0&platform=mac&";
}

class ScoreReplays : public ::testing::Test {
protected:
    std::unique_ptr<scores::Store> Store() {
        std::string error;
        auto s = scores::OpenStore(dir_.File("scores.db"), error);
        EXPECT_TRUE(s) << error;
        return s;
    }
    // The replay once its check is recorded.
    scores::ReplayInfo Checked(int64_t id) {
        auto store = Store();
        std::optional<scores::ReplayInfo> info;
        WaitUntil([&] {
            info = store->Replay(id);
            return info && info->status != scores::ReplayStatus::Pending;
        });
        return info.value_or(scores::ReplayInfo{});
    }
    TempDir dir_;
    std::string checker_ = WriteFakeChecker(dir_.path());
};

struct VerifyCase {
    const char* what;
    std::string player;    // as the replay names them
    std::string verdict;   // what the checker answers
    bool row_verified;     // the posted row "ace", 4200, wave 3 becomes verified
    scores::ReplayStatus status;
};

TEST_F(ScoreReplays, ARowIsVerifiedOnlyByAReplayThatReproducesItsPlayerScoreAndWave) {
    const std::vector<VerifyCase> cases = {
        {"reproduced", "ace", "ok 4200 3 5400", true, scores::ReplayStatus::Verified},
        {"name in other case", "Ace", "ok 4200 3 5400", true, scores::ReplayStatus::Verified},
        {"another score", "ace", "ok 4100 3 5400", false, scores::ReplayStatus::Verified},
        {"another wave", "ace", "ok 4200 2 5400", false, scores::ReplayStatus::Verified},
        {"another player", "bob", "ok 4200 3 5400", false, scores::ReplayStatus::Verified},
        {"diverges", "ace", "diverge", false, scores::ReplayStatus::Rejected},
        {"checker refuses the file", "ace", "damaged", false, scores::ReplayStatus::Rejected},
        {"checker says ok without numbers", "ace", "ok", false, scores::ReplayStatus::Rejected},
    };
    for (const VerifyCase& c : cases) {
        TempDir run;
        ScoreServerProcess server(run.File("scores.db"), {"--checker", checker_, "--verify-workers", "2"});
        ASSERT_TRUE(server.running()) << c.what;
        ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, PostBody("zed", 9000, 5)))), 200);
        ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, PostBody("ace", 4200, 3)))), 200);
        const std::string replay = FakeReplay(c.player, c.verdict);
        const int64_t id = Upload(server.port(), replay);
        ASSERT_GT(id, 0) << c.what;

        std::string error;
        auto store = scores::OpenStore(run.File("scores.db"), error);
        ASSERT_TRUE(store) << error;
        std::optional<scores::ReplayInfo> info;
        ASSERT_TRUE(WaitUntil([&] {
            info = store->Replay(id);
            return info && info->status != scores::ReplayStatus::Pending;
        })) << c.what;
        EXPECT_EQ(info->status, c.status) << c.what << ": " << info->detail;
        EXPECT_EQ(info->checks, 1) << c.what;
        EXPECT_EQ(info->player, c.player) << c.what;
        EXPECT_EQ(info->size, int64_t(replay.size())) << c.what;

        const auto rows = store->Best(10);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].replay_id, 0) << c.what;
        EXPECT_EQ(rows[1].replay_id, c.row_verified ? id : 0) << c.what;

        // The game's table with --verified-only, the download, and the JSON agree.
        ScoreServerProcess verified(run.File("scores.db"), {"--checker", checker_, "--verified-only"});
        ASSERT_TRUE(verified.running());
        EXPECT_EQ(BodyOf(RawExchange(verified.port(), FormRequest(kScores, kFetchBody))),
                  c.row_verified ? "ace\n4200\n3\n" : "")
            << c.what;
        EXPECT_EQ(BodyOf(RawExchange(server.port(), FormRequest(kScores, kFetchBody))), "zed\n9000\n5\nace\n4200\n3\n");
        const std::string download = RawExchange(server.port(), GetRequest("/replays/" + std::to_string(id)));
        if (c.status == scores::ReplayStatus::Verified) {
            EXPECT_EQ(StatusOf(download), 200) << c.what;
            EXPECT_EQ(BodyOf(download), replay) << c.what;
        } else {
            EXPECT_EQ(StatusOf(download), 404) << c.what;   // rejected replays are kept, not served
        }
        const std::string json = BodyOf(RawExchange(server.port(), GetRequest("/api/scores.json")));
        EXPECT_EQ(json.find("\"replay\":\"/replays/" + std::to_string(id) + "\"") != std::string::npos, c.row_verified)
            << json;
    }
}

TEST_F(ScoreReplays, AReplayVerifiedBeforeItsScoreArrivesVerifiesTheScoreWhenPosted) {
    ScoreServerProcess server(dir_.File("scores.db"), {"--checker", checker_});
    ASSERT_TRUE(server.running());
    const int64_t id = Upload(server.port(), FakeReplay("Early Bird", "ok 777 2 3000"));
    ASSERT_GT(id, 0);
    EXPECT_EQ(Checked(id).status, scores::ReplayStatus::Verified);
    // Two equal posts: the replay verifies one of them, the first.
    ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, PostBody("early bird", 777, 2)))), 200);
    ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, PostBody("early bird", 777, 2)))), 200);
    const auto rows = Store()->Best(10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].replay_id, id);
    EXPECT_EQ(rows[1].replay_id, 0);
}

TEST_F(ScoreReplays, UploadsThatAreNoReplayOrTooLargeAreRefusedAndStoreNothing) {
    ScoreServerProcess server(dir_.File("scores.db"), {"--checker", checker_, "--post-limit", "0"});
    ASSERT_TRUE(server.running());
    const std::string big = FakeReplay("ace", "ok 1 1 1") + std::string(1024 * 1024, 'x');
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"empty", RawPost("/replays", ""), 400},
        {"not a replay", RawPost("/replays", "hello, this is not a replay at all"), 400},
        {"head cut short", RawPost("/replays", FakeReplay("ace", "ok 1 1 1").substr(0, 14)), 400},
        {"name longer than the file", RawPost("/replays", FakeReplay("ace", "").substr(0, 22) + "\x7f" + "ab"), 400},
        {"name with control bytes", RawPost("/replays", FakeReplay("a\nb", "ok 1 1 1")), 400},
        {"over 1 MB", RawPost("/replays", big), 413},
        {"over 1 MB announced", "POST /replays HTTP/1.0\r\nContent-Length: 1048577\r\n\r\nZVREPLAY", 413},
        {"absurd length", "POST /replays HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
        {"chunked", "POST /replays HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nZVREP\r\n0\r\n\r\n", 411},
        {"sent as a form", FormRequest("/replays", FakeReplay("ace", "ok 1 1 1")), 415},
        {"download of nothing", GetRequest("/replays/99"), 404},
        {"download, bad id", GetRequest("/replays/abc"), 404},
    };
    for (const Case& c : cases) {
        const std::string r = RawExchange(server.port(), c.request);
        EXPECT_EQ(StatusOf(r), c.status) << c.what << ": " << r.substr(0, 120);
    }
    // Exactly 1 MB is taken.
    const std::string most = FakeReplay("ace", "ok 1 1 1");
    EXPECT_GT(Upload(server.port(), most + std::string(1024 * 1024 - most.size(), 'x')), 0);
    EXPECT_EQ(Store()->Replays().size(), 1u);
}

TEST_F(ScoreReplays, TheCheckerRunsUnderLimitsAndIsStoppedAtItsWallClockBound) {
    ScoreServerProcess server(dir_.File("scores.db"),
                              {"--checker", checker_, "--check-seconds", "1", "--check-wall-seconds", "1",
                               "--check-memory", "300"});
    ASSERT_TRUE(server.running());
    const auto start = std::chrono::steady_clock::now();
    const int64_t hang = Upload(server.port(), FakeReplay("ace", "hang"));
    const int64_t limits = Upload(server.port(), FakeReplay("ace", "limits"));
    ASSERT_GT(hang, 0);
    ASSERT_GT(limits, 0);
    const scores::ReplayInfo h = Checked(hang);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(h.status, scores::ReplayStatus::Rejected);
    EXPECT_EQ(h.detail, "no answer within 1 s");
    // The checker saw its CPU-time limit (seconds) and memory limit (KB); the stand-in
    // reports them as its score and wave.
    const scores::ReplayInfo l = Checked(limits);
    EXPECT_EQ(l.status, scores::ReplayStatus::Verified) << l.detail;
    EXPECT_EQ(l.score, 1);
    EXPECT_EQ(l.wave, 300 * 1024);
}

TEST_F(ScoreReplays, PendingChecksOutliveARestart) {
    const int64_t id = [&] {
        // No checker can run: the upload is stored and waits.
        ScoreServerProcess server(dir_.File("scores.db"), {"--checker", dir_.File("missing-checker")});
        EXPECT_TRUE(server.running());
        const int64_t up = Upload(server.port(), FakeReplay("ace", "ok 4200 3 5400"));
        ::usleep(300000);
        server.Kill(SIGKILL);
        return up;
    }();
    ASSERT_GT(id, 0);
    {
        auto store = Store();
        EXPECT_EQ(store->Replay(id)->status, scores::ReplayStatus::Pending);
        EXPECT_EQ(store->PendingJobs(), 1);
    }
    ScoreServerProcess server(dir_.File("scores.db"), {"--checker", checker_});
    ASSERT_TRUE(server.running());
    EXPECT_EQ(Checked(id).status, scores::ReplayStatus::Verified);
    EXPECT_EQ(Store()->PendingJobs(), 0);
    EXPECT_EQ(server.FakeChecks(), 1);
}

}  // namespace
