// Scores verified by their replays: uploads stored once per game and checked by a pool of
// checker processes under limits, the matching row marked verified, rejected replays never
// shown and their files dropped after a while, replays of another build neither verified nor
// rejected, a share of the checks for each address, verified-only tables, downloads, and
// pending work that outlives a restart.
#include <gtest/gtest.h>

#include <functional>

#include "replay_games.h"
#include "score_server.h"
#include "server/forms.h"
#include "server/replay_header.h"
#include "server/store.h"

namespace {

const std::string kScores = "/scores/vavuzerora_mac.php";
// Asks for the table: the answer has three lines for each row, name, score and wave, and an empty
// table gives an empty body.
const std::string kFetchBody = "action=1&version= &date= &level=0&user= &point=0&";

// The level goes out with a space before its digits, so the server's number reader has to accept
// one. The user is put in as it stands, without form escaping, so names passed here must hold no
// character that a form treats specially.
std::string PostBody(const std::string& user, int score, int level) {
    return "action=2&user=" + user + "&level= " + std::to_string(level) + "&point=" + std::to_string(score) +
           "&date=15 Dec 2026&version=1.0&platform=mac&";
}

// Each test has a directory of its own with the database and the fake checker. Tests look at a
// server from two sides: through its HTTP answers, and through a second handle on the database
// file it is writing.
class ScoreReplays : public ::testing::Test {
protected:
    // Opens a new handle at each call, so a test reads what has reached the database file, not
    // what the server holds in memory. A failed open marks the test failed and still returns the
    // null pointer.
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
        // An id that is not found counts as not checked yet, so the poll ends only once the replay
        // exists and its status has left Pending.
        WaitUntil([&] {
            info = store->Replay(id);
            return info && info->status != scores::ReplayStatus::Pending;
        });
        // If the wait runs out, the last reading goes back as it is, or a default ReplayInfo when
        // the id was never found, and the caller's expectations settle the test.
        return info.value_or(scores::ReplayInfo{});
    }
    // Must stay above checker_: members are initialised in the order they are declared, and
    // checker_ is written into this directory.
    TempDir dir_;
    std::string checker_ = WriteFakeChecker(dir_.path());
};

// The status and the row are judged apart. A replay can be Verified as a game and still verify no
// row: "ok 4100 3 5400" is a sound game of 4100 points, but the posted row says 4200.
struct VerifyCase {
    const char* what;
    std::string player;    // as the replay names them
    // Travels inside the fake replay. After "ok" the first number is the score and the second the
    // wave.
    std::string verdict;   // what the checker answers
    bool row_verified;     // the posted row "ace", 4200, wave 3 becomes verified
    scores::ReplayStatus status;
};

// A row needs all three to agree: the player, compared without regard to case, the score and the
// wave. The score and wave that count are those the checker answers.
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
        {"another build's replay diverges", "ace", "otherbuild", false, scores::ReplayStatus::Unverifiable},
        {"status 3 without the unverifiable line", "ace", "exitthree", false, scores::ReplayStatus::Rejected},
    };
    // Each case has its own directory and server, so no row or replay of an earlier case can match
    // in a later one.
    for (const VerifyCase& c : cases) {
        TempDir run;
        ScoreServerProcess server(run.File("scores.db"), {"--checker", checker_, "--verify-workers", "2"});
        ASSERT_TRUE(server.running()) << c.what;
        // A better row of another player, which no case may verify. It shows that a verdict goes
        // to the matching row and not simply to the best one, and it gives the verified-only table
        // something to leave out.
        ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, PostBody("zed", 9000, 5)))), 200);
        ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, PostBody("ace", 4200, 3)))), 200);
        const std::string replay = FakeReplay(c.player, c.verdict);
        const int64_t id = Upload(server.port(), replay);
        ASSERT_GT(id, 0) << c.what;

        std::string error;
        auto store = scores::OpenStore(run.File("scores.db"), error);
        ASSERT_TRUE(store) << error;
        std::optional<scores::ReplayInfo> info;
        // The same handle is asked again and again while the server process writes, so a verdict
        // recorded by the server becomes visible here without reopening the database.
        ASSERT_TRUE(WaitUntil([&] {
            info = store->Replay(id);
            return info && info->status != scores::ReplayStatus::Pending;
        })) << c.what;
        EXPECT_EQ(info->status, c.status) << c.what << ": " << info->detail;
        // One run settles a replay, whatever the verdict: a rejected or unverifiable one is not
        // tried again.
        EXPECT_EQ(info->checks, 1) << c.what;
        EXPECT_EQ(info->player, c.player) << c.what;
        EXPECT_EQ(info->size, int64_t(replay.size())) << c.what;

        const auto rows = store->Best(10);
        ASSERT_EQ(rows.size(), 2u);
        // Best sorts by score, so zed's 9000 is row 0 and ace's 4200 is row 1. A replay_id of 0
        // means that no replay verifies the row.
        EXPECT_EQ(rows[0].replay_id, 0) << c.what;
        EXPECT_EQ(rows[1].replay_id, c.row_verified ? id : 0) << c.what;

        // The game's table with --verified-only, the download, and the JSON agree.
        ScoreServerProcess verified(run.File("scores.db"), {"--checker", checker_, "--verified-only"});
        ASSERT_TRUE(verified.running());
        // This second server shares the database with the first. Its table never shows zed, and
        // shows ace only when the replay matched, while the first server, without the flag, lists
        // both rows in every case.
        EXPECT_EQ(BodyOf(RawExchange(verified.port(), FormRequest(kScores, kFetchBody))),
                  c.row_verified ? "ace\n4200\n3\n" : "")
            << c.what;
        EXPECT_EQ(BodyOf(RawExchange(server.port(), FormRequest(kScores, kFetchBody))), "zed\n9000\n5\nace\n4200\n3\n");
        const std::string download = RawExchange(server.port(), GetRequest("/replays/" + std::to_string(id)));
        // The download depends on the replay's status alone. In the case "another score" the file
        // is served although it verified no row.
        if (c.status == scores::ReplayStatus::Verified) {
            EXPECT_EQ(StatusOf(download), 200) << c.what;
            EXPECT_EQ(BodyOf(download), replay) << c.what;
        } else {
            EXPECT_EQ(StatusOf(download), 404) << c.what;   // rejected replays are kept, not served
        }
        const std::string json = BodyOf(RawExchange(server.port(), GetRequest("/api/scores.json")));
        // The row links to its replay only when that replay verified it. The closing quote in the
        // searched text keeps /replays/1 from matching /replays/10.
        EXPECT_EQ(json.find("\"replay\":\"/replays/" + std::to_string(id) + "\"") != std::string::npos, c.row_verified)
            << json;
    }
}

// Rows and replays are matched from both sides: when a check ends, against the rows already
// posted, and when a score is posted, against the replays already verified.
TEST_F(ScoreReplays, AReplayVerifiedBeforeItsScoreArrivesVerifiesTheScoreWhenPosted) {
    ScoreServerProcess server(dir_.File("scores.db"), {"--checker", checker_});
    ASSERT_TRUE(server.running());
    const int64_t id = Upload(server.port(), FakeReplay("Early Bird", "ok 777 2 3000"));
    ASSERT_GT(id, 0);
    // The verdict has to be in before the first post, or the match could be made when the check
    // ends, which is the other path.
    EXPECT_EQ(Checked(id).status, scores::ReplayStatus::Verified);
    // Two equal posts: the replay verifies one of them, the first.
    ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, PostBody("early bird", 777, 2)))), 200);
    ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, PostBody("early bird", 777, 2)))), 200);
    const auto rows = Store()->Best(10);
    ASSERT_EQ(rows.size(), 2u);
    // Equal scores are listed in the order they arrived, so row 0 is the first post. The replay is
    // used up by it and leaves the second post unverified.
    EXPECT_EQ(rows[0].replay_id, id);
    EXPECT_EQ(rows[1].replay_id, 0);
}

TEST_F(ScoreReplays, UploadsThatAreNoReplayOrTooLargeAreRefusedAndStoreNothing) {
    // A post limit of 0 lifts the limit, so the many requests from one address each get the answer
    // of their own fault and not a refusal for coming too often.
    ScoreServerProcess server(dir_.File("scores.db"), {"--checker", checker_, "--post-limit", "0"});
    ASSERT_TRUE(server.running());
    // A well-formed replay with a full 1 MB of filler behind it, so it is over the limit by the
    // length of the replay.
    const std::string big = FakeReplay("ace", "ok 1 1 1") + std::string(1024 * 1024, 'x');
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    // The replays go wrong at different depths: cut inside the head, a name length of 0x7f (127)
    // with two bytes left, one changed byte that the checksum no longer fits. "\x7f" and "ab" are
    // separate literals because a hex escape would take in the letters a and b. The announced
    // 1048577 is one byte over 1024 * 1024 and is refused on the header alone, with only eight
    // bytes sent. The twenty-digit length does not fit in 64 bits and counts as malformed, 400,
    // not as too large.
    const std::vector<Case> cases = {
        {"empty", RawPost("/replays", ""), 400},
        {"not a replay", RawPost("/replays", "hello, this is not a replay at all"), 400},
        {"head cut short", RawPost("/replays", FakeReplay("ace", "ok 1 1 1").substr(0, 14)), 400},
        {"name longer than the file", RawPost("/replays", FakeReplay("ace", "").substr(0, 22) + "\x7f" + "ab"), 400},
        {"name with control bytes", RawPost("/replays", FakeReplay("a\nb", "ok 1 1 1")), 400},
        {"damaged", RawPost("/replays", FakeReplay("ace", "ok 1 1 1").replace(40, 1, "?")), 400},
        {"bytes after the checksum", RawPost("/replays", FakeReplay("ace", "ok 1 1 1") + "x"), 400},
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
    // A replay of exactly 1 MB is taken, the same with a byte after its checksum is not.
    FakeGame most;
    // The size is set so that the encoded replay has exactly 1048576 bytes, the largest accepted;
    // the next line makes sure of it before the server is asked.
    most.verdict = "ok 1 1 1", most.frames = 6000, most.size = 1024 * 1024;
    ASSERT_EQ(most.Bytes().size(), 1024u * 1024u);
    // Taking a byte off the front and adding one at the end keeps the length at exactly 1 MB, so
    // the expected answer is the 400 for bad contents and not the 413 for size.
    EXPECT_EQ(StatusOf(RawExchange(server.port(), RawPost("/replays", most.Bytes().substr(1) + "x"))), 400);
    EXPECT_GT(Upload(server.port(), most.Bytes()), 0);
    // The one accepted upload is the only record: none of the refused ones left anything behind.
    EXPECT_EQ(Store()->Replays().size(), 1u);
}

// Two time limits are set because they stop different things: a checker that sleeps or blocks uses
// hardly any CPU time, so only the wall clock can end it.
TEST_F(ScoreReplays, TheCheckerRunsUnderLimitsAndIsStoppedAtItsWallClockBound) {
    ScoreServerProcess server(dir_.File("scores.db"),
                              {"--checker", checker_, "--check-seconds", "1", "--check-wall-seconds", "1",
                               "--check-memory", "300"});
    ASSERT_TRUE(server.running());
    // Taken before the uploads, so the 5 s below cover storing, starting the checker, its 1 s of
    // wall clock and the polling here.
    const auto start = std::chrono::steady_clock::now();
    const int64_t hang = Upload(server.port(), FakeReplay("ace", "hang"));
    const int64_t limits = Upload(server.port(), FakeReplay("ace", "limits"));
    ASSERT_GT(hang, 0);
    ASSERT_GT(limits, 0);
    const scores::ReplayInfo h = Checked(hang);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(h.status, scores::ReplayStatus::Rejected);
    // The detail names the wall-clock bound, which tells this rejection from one that the checker
    // answered itself.
    EXPECT_EQ(h.detail, "no answer within 1 s");
    // The checker saw its CPU-time limit (seconds) and memory limit (KB); the stand-in
    // reports them as its score and wave.
    const scores::ReplayInfo l = Checked(limits);
    EXPECT_EQ(l.status, scores::ReplayStatus::Verified) << l.detail;
    EXPECT_EQ(l.score, 1);
    // The option is given in MB and the checker sees KB: 300 * 1024 = 307200.
    EXPECT_EQ(l.wave, 300 * 1024);
}

// An accepted upload must already be in the database, together with the fact that it waits, since
// a killed process has no chance to save its queue.
TEST_F(ScoreReplays, PendingChecksOutliveARestart) {
    // The lambda bounds the first server's life: its object is gone before the second server opens
    // the same database.
    const int64_t id = [&] {
        // No checker can run: the upload is stored and waits.
        ScoreServerProcess server(dir_.File("scores.db"), {"--checker", dir_.File("missing-checker")});
        EXPECT_TRUE(server.running());
        const int64_t up = Upload(server.port(), FakeReplay("ace", "ok 4200 3 5400"));
        ::usleep(300000);
        // The pause before this gives the server time to try the checker that is not there.
        // SIGKILL then allows no orderly end, so what is read below was written while the server
        // was running.
        server.Kill(SIGKILL);
        return up;
    }();
    ASSERT_GT(id, 0);
    {
        auto store = Store();
        // A checker that cannot be started is no verdict: the replay stays Pending and is not
        // rejected.
        EXPECT_EQ(store->Replay(id)->status, scores::ReplayStatus::Pending);
        EXPECT_EQ(store->PendingJobs(), 1);
    }
    ScoreServerProcess server(dir_.File("scores.db"), {"--checker", checker_});
    ASSERT_TRUE(server.running());
    // Nothing is uploaded to this server, so the job can only come from the database.
    EXPECT_EQ(Checked(id).status, scores::ReplayStatus::Verified);
    EXPECT_EQ(Store()->PendingJobs(), 0);
    // The restart takes up the waiting job once, with a single run of the checker.
    EXPECT_EQ(server.FakeChecks(), 1);
}

// A game is known by what it is played from, such as its random state, start values and key
// events. Labels, recorded results and the way the bytes are written do not make it another game.
TEST_F(ScoreReplays, AGameVerifiesOneRowOnlyWhateverNameDateOrEncodingItsCopiesHave) {
    {
        // No checker yet: the first upload waits, and its copies are refused all the same.
        ScoreServerProcess server(dir_.File("scores.db"), {"--checker", dir_.File("missing-checker"), "--post-limit", "0"});
        ASSERT_TRUE(server.running());
        FakeGame first;
        first.verdict = "ok 4200 3 5400";
        const int64_t id = Upload(server.port(), first.Bytes());
        ASSERT_GT(id, 0);
        // With copy set, the upload must get a 409 that names the first replay; otherwise it must
        // be stored as a game of its own.
        struct Case {
            const char* what;
            std::function<void(FakeGame&)> change;
            bool copy;
        };
        // The renamed and redated copies are well-formed files with a right checksum and differ
        // from the first in their bytes, so comparing whole files would let them in. The padded
        // deltas hold the same numbers in longer varints, so the comparison has to be made on
        // decoded values.
        const std::vector<Case> cases = {
            {"the same file", [](FakeGame&) {}, true},
            {"another player, checksum fixed", [](FakeGame& g) { g.player = "bob"; }, true},
            {"another date", [](FakeGame& g) { g.date += 86400; }, true},
            {"another game version and logic id", [](FakeGame& g) { g.game_version = "1.1", g.logic_id ^= 1; }, true},
            {"another recorded end and checkpoints", [](FakeGame& g) { g.score = 99999, g.outcome = 7; }, true},
            {"frame deltas with redundant varint bytes", [](FakeGame& g) { g.padded_deltas = true; }, true},
            {"another random state", [](FakeGame& g) { g.rng ^= 1; }, false},
            {"another start value", [](FakeGame& g) { g.start_values[5] = 8; }, false},
            {"a key event a frame earlier", [](FakeGame& g) { g.events[1].frame = 39; }, false},
            {"another key", [](FakeGame& g) { g.events[2].code = 'B'; }, false},
            {"another caption", [](FakeGame& g) { g.verdict = "ok 4200 3 5401"; }, false},
        };
        int from = 10;
        for (const Case& c : cases) {
            // Each case changes a fresh copy of the first game, so the changes do not add up and
            // an answer can be put down to one of them.
            FakeGame g = first;
            c.change(g);
            // From addresses of their own, so that no address has its fill waiting.
            const std::string r = RawExchangeFrom("127.0.5." + std::to_string(++from), server.port(),
                                                  RawPost("/replays", g.Bytes()));
            if (c.copy) {
                EXPECT_EQ(StatusOf(r), 409) << c.what;
                EXPECT_EQ(BodyOf(r), "this game was uploaded already (replay " + std::to_string(id) + ")\n") << c.what;
            } else {
                EXPECT_EQ(StatusOf(r), 200) << c.what << ": " << BodyOf(r);
            }
        }
        // Both players claim the same score and wave. Had the copy renamed to bob been stored,
        // bob's row would come out verified below as well.
        for (const char* name : {"ace", "bob"}) {
            ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, PostBody(name, 4200, 3)))), 200);
        }
    }
    // Checked: the first upload verifies its own player's row; the renamed copy verified none.
    ScoreServerProcess server(dir_.File("scores.db"), {"--checker", checker_});
    ASSERT_TRUE(server.running());
    // An empty queue means that the accepted variants have their verdicts too, so a row still
    // unverified now stays so.
    ASSERT_TRUE(WaitUntil([&] { return Store()->PendingJobs() == 0; }));
    std::vector<std::string> verified;
    for (const auto& r : Store()->Best(10, true)) verified.push_back(r.name);
    EXPECT_EQ(verified, std::vector<std::string>{"ace"});
}

// The share counts replays still waiting. The checker is missing, so nothing leaves the queue
// during the test and the count cannot drop between uploads.
TEST_F(ScoreReplays, OneAddressMayHaveAFewChecksWaitingAndAnotherStillUploads) {
    ScoreServerProcess server(dir_.File("scores.db"), {"--checker", dir_.File("missing-checker"), "--post-limit", "0"});
    ASSERT_TRUE(server.running());
    // FakeReplay has to give another game at each call, although the arguments are the same: a
    // repeated game would be answered 409 and not 200.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(StatusOf(RawExchangeFrom("127.0.6.1", server.port(), RawPost("/replays", FakeReplay("ace", "ok 1 1 1")))),
                  200);
    }
    const std::string over = RawExchangeFrom("127.0.6.1", server.port(), RawPost("/replays", FakeReplay("ace", "ok 1 1 1")));
    EXPECT_EQ(StatusOf(over), 429);
    EXPECT_EQ(BodyOf(over), "your address has 4 replays waiting for their check; send more once they are checked\n");
    // Retry-After is a header, so the whole response is searched and not just its body.
    EXPECT_NE(over.find("Retry-After: 60"), std::string::npos);
    EXPECT_EQ(StatusOf(RawExchangeFrom("127.0.6.2", server.port(), RawPost("/replays", FakeReplay("bob", "ok 1 1 1")))),
              200);
    // Each upload carries its address (the order of checks is the store's test).
    const auto replays = Store()->Replays();
    // Four from the first address and one from the second: the upload answered 429 left no record.
    ASSERT_EQ(replays.size(), 5u);
    EXPECT_EQ(replays[0].address, "127.0.6.1");
    EXPECT_EQ(replays[4].address, "127.0.6.2");
}

// IPv6 clients share their share per /64, as they do their connections and posts: a client
// cannot wait for more checks by taking another address of its own network.
TEST_F(ScoreReplays, AnIpv6NetworkHasOneShareOfChecks) {
    ScoreServerProcess server(dir_.File("scores.db"), {"--checker", dir_.File("missing-checker"), "--post-limit", "0",
                                                       "--trusted-proxy", "127.0.0.2"});
    ASSERT_TRUE(server.running());
    auto upload_as = [&](const std::string& client) {
        std::string request = RawPost("/replays", FakeReplay("ace", "ok 1 1 1"));
        // The header goes in right behind the request line: two bytes past the first CRLF is where
        // the next line begins.
        request.insert(request.find("\r\n") + 2, "X-Forwarded-For: " + client + "\r\n");
        return StatusOf(RawExchangeFrom("127.0.0.2", server.port(), request));
    };
    // The first 64 bits of an address are its first four groups. ::1 to ::4 fill the share of
    // 2001:db8:0:7, and ffff::1 lies in the same network and is refused. 2001:db8:0:8 differs in
    // the fourth group and has a share of its own.
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(upload_as("2001:db8:0:7::" + std::to_string(i)), 200) << i;
    EXPECT_EQ(upload_as("2001:db8:0:7:ffff::1"), 429);
    EXPECT_EQ(upload_as("2001:db8:0:8::1"), 200);
    // What is stored is the network and not the single client, so the waiting replays of a /64 can
    // be counted by comparing addresses.
    EXPECT_EQ(Store()->Replays().front().address, "2001:db8:0:7::/64");
}

TEST_F(ScoreReplays, RejectedFilesAreDroppedAfterTheirTimeAndTheirVerdictsStillShow) {
    // The short time to keep rejected files lets them be dropped within the waits of 8000 ms
    // below.
    ScoreServerProcess server(dir_.File("scores.db"), {"--checker", checker_, "--keep-rejected", "1"});
    ASSERT_TRUE(server.running());
    // Kept as a FakeGame and not only as bytes, because the same game is sent again under another
    // name at the end.
    FakeGame diverges;
    diverges.verdict = "diverge";
    const int64_t rejected = Upload(server.port(), diverges.Bytes());
    const int64_t verified = Upload(server.port(), FakeReplay("ace", "ok 10 1 600"));
    const int64_t other_build = Upload(server.port(), FakeReplay("ace", "otherbuild"));
    ASSERT_TRUE(rejected > 0 && verified > 0 && other_build > 0);
    auto store = Store();
    // Rejected files and those of another build's games go after their time; verified ones stay.
    EXPECT_TRUE(WaitUntil([&] { return !store->Replay(rejected)->body_kept; }, 8000));
    EXPECT_TRUE(WaitUntil([&] { return !store->Replay(other_build)->body_kept; }, 8000));
    const auto r = store->Replay(rejected);
    EXPECT_EQ(r->status, scores::ReplayStatus::Rejected);
    EXPECT_EQ(r->detail, "exit 1: checkpoint differs at frame 600");
    // Read after both other files have gone, one of them uploaded later than this one, so a rule
    // that dropped verified files too would be likely to show here.
    EXPECT_TRUE(store->Replay(verified)->body_kept);
    EXPECT_EQ(store->Replay(other_build)->status, scores::ReplayStatus::Unverifiable);
    EXPECT_EQ(StatusOf(RawExchange(server.port(), GetRequest("/replays/" + std::to_string(verified)))), 200);

    const std::string json = BodyOf(RawExchange(server.port(), GetRequest("/api/replays.json")));
    // A rejected replay has no result from the checker, so score, wave and frames are 0 in the
    // JSON.
    EXPECT_NE(json.find("{\"id\":" + std::to_string(rejected) +
                        ",\"player\":\"ace\",\"status\":\"rejected\",\"label\":\"rejected\",\"score\":0,\"wave\":0,"
                        "\"frames\":0,\"detail\":\"exit 1: checkpoint differs at frame 600\",\"body_kept\":false}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"status\":\"unverifiable\",\"label\":\"unverifiable (other build)\""), std::string::npos) << json;
    const std::string page = BodyOf(RawExchange(server.port(), GetRequest("/replays")));
    EXPECT_NE(page.find("<td class=\"status rejected\">rejected</td>"), std::string::npos) << page;
    EXPECT_NE(page.find("<td class=\"status unverifiable\">unverifiable (other build)</td>"), std::string::npos);
    // A copy of the rejected game is still refused: its verdict stands.
    diverges.player = "bob";
    // The game is recognised by the record that outlives the file. The new name changes nothing,
    // as the player is no part of what identifies a game.
    EXPECT_EQ(StatusOf(RawExchange(server.port(), RawPost("/replays", diverges.Bytes()))), 409);
}

// ---- What the server reads of a replay itself ----

class ScoreReplayFacts : public ReplayTest {
protected:
    static std::string Bytes(const Replay& r) {
        const std::vector<uint8_t> b = EncodeReplay(r);
        return std::string(b.begin(), b.end());
    }
    static std::string KeyOf(const Replay& r) {
        std::string why;
        const auto facts = scores::ReadReplayFacts(Bytes(r), why);
        EXPECT_TRUE(facts) << why;
        return facts ? facts->game_key : why;
    }
};

// Two keys are taken from one replay: game_key from what the game is played from, outcome_key from
// what the replay says came of it. Each case changes one side and checks that the other key stays.
TEST_F(ScoreReplayFacts, AGameKeepsItsKeyWhateverItsNameDateVersionOrRecordedOutcome) {
    const Replay game = PlayGame(RandomPlayer{7, 400});
    // The cases below change checkpoints[1] and move or drop events, so the played game must have
    // enough of both.
    ASSERT_GE(game.checkpoints.size(), 2u);
    ASSERT_GE(game.events.size(), 4u);
    std::string why;
    const auto facts = scores::ReadReplayFacts(Bytes(game), why);
    ASSERT_TRUE(facts) << why;
    EXPECT_EQ(facts->player, game.player);
    EXPECT_EQ(facts->score, game.score);
    EXPECT_EQ(facts->wave, game.wave);
    EXPECT_EQ(facts->frames, game.frames);
    EXPECT_EQ(facts->game_key.size(), 16u);
    EXPECT_FALSE(facts->outcome_key.empty());

    struct Case {
        const char* what;
        std::function<void(Replay&)> change;
        bool same_game, same_outcome;
    };
    // Reading the facts does not play the game. That is why changed input, such as a dropped
    // event, moves only game_key: the recorded score and checkpoints are still the old ones.
    const std::vector<Case> cases = {
        {"renamed", [](Replay& r) { r.player = "Someone Else"; }, true, true},
        {"another date", [](Replay& r) { r.date += 3600; }, true, true},
        {"another version and logic", [](Replay& r) { r.game_version = "9.9", r.logic_id ^= 0xff; }, true, true},
        {"another checkpoint", [](Replay& r) { r.checkpoints[1] ^= 1; }, true, false},
        {"another score", [](Replay& r) { r.score += 10; }, true, false},
        {"another random state", [](Replay& r) { r.rng ^= 1; }, false, true},
        {"an event a frame earlier",
         [](Replay& r) {
             // Looks for the first event with a free frame before it, so that moving it keeps the
             // events in order. After an event at frame 10, one at 12 passes (12 > 11) and becomes
             // 11, while one at 11 is skipped. The first event is measured from frame 0.
             for (size_t i = 0; i < r.events.size(); ++i) {
                 if (r.events[i].frame > (i ? r.events[i - 1].frame : 0) + 1) {
                     --r.events[i].frame;
                     return;
                 }
             }
         },
         false, true},
        {"an event dropped", [](Replay& r) { r.events.pop_back(); }, false, true},
        {"another start keyboard", [](Replay& r) { r.start_keys.held['Q'] = true; }, false, true},
    };
    for (const Case& c : cases) {
        Replay r = game;
        c.change(r);
        const auto other = scores::ReadReplayFacts(Bytes(r), why);
        ASSERT_TRUE(other) << c.what << ": " << why;
        EXPECT_EQ(other->game_key == facts->game_key, c.same_game) << c.what;
        EXPECT_EQ(other->outcome_key == facts->outcome_key, c.same_outcome) << c.what;
    }
}

// The server reads an upload as the game does: a start no game from the menu can have (a
// weapon no powerup grants) is refused at once, before any check.
TEST_F(ScoreReplayFacts, AStartNoGameCanHaveIsRefusedAtUpload) {
    Replay game = PlayGame(RandomPlayer{11, 300});
    TempDir dir;
    ScoreServerProcess server(dir.File("scores.db"), {"--checker", WriteFakeChecker(dir.path())});
    ASSERT_TRUE(server.running());
    game.start_values[8] = 9;   // FireMode
    const std::string answer = RawExchange(server.port(), RawPost("/replays", Bytes(game)));
    EXPECT_EQ(StatusOf(answer), 400) << answer;
    EXPECT_NE(answer.find("start state: FireMode is out of range"), std::string::npos) << answer;
    // The same game with this one value back in range is accepted, so the refusal above came from
    // the value and from nothing else in the replay.
    game.start_values[8] = 7;
    EXPECT_EQ(StatusOf(RawExchange(server.port(), RawPost("/replays", Bytes(game)))), 200);
}

}  // namespace

namespace {

// An upload's answer may wait, bounded, for its verdict while a checker is free: the honest
// player's sync then finds their row verified in the game's table at once.
TEST(ReplayUploadWait, TheAnswerCarriesTheVerdictWhenACheckerIsFree) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string busy;      // a first upload that keeps a checker busy; "" for none
        std::string verdict;   // what the checker answers for the upload
        std::string second_line;
        int max_ms;            // well short of what waiting the whole wait (or the check) would take
        bool row_at_once;      // the game's table (verified only) lists the row right after
    };
    // Each time bound tells two outcomes apart. In the first two cases 2500 ms is less than the
    // wait of 3000, so the answer must have come with the verdict and not at the end of the wait.
    // In the last case 2000 ms is again below 3000: with no checker free, the server must not
    // start waiting at all.
    const std::vector<Case> cases = {
        {"a free checker: the verdict comes with the answer", {"--upload-wait", "3000"}, "", "ok 4000 3 900",
         "verified", 2500, true},
        {"a rejected game says why", {"--upload-wait", "3000"}, "", "diverge",
         "rejected: exit 1: checkpoint differs at frame 600", 2500, false},
        {"a check longer than the wait: pending when the wait ends", {"--upload-wait", "500"}, "", "wait 3 4000 3 900",
         "pending", 2500, false},
        {"no wait asked", {"--upload-wait", "0"}, "", "wait 3 4000 3 900", "pending", 2000, false},
        {"the only checker busy: answered at once", {"--upload-wait", "3000", "--verify-workers", "1"}, "hang",
         "ok 4000 3 900", "pending", 2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> args = {"--checker", WriteFakeChecker(dir.path()), "--verified-only", "--post-limit", "0"};
        // The options of the case follow the common ones, and each case sets its own wait.
        args.insert(args.end(), c.args.begin(), c.args.end());
        ScoreServerProcess server(dir.File("scores.db"), args);
        ASSERT_TRUE(server.running());
        ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, PostBody("ann", 4000, 3)))), 200);
        if (!c.busy.empty()) {
            // Its own answer waits for a verdict that never comes, as long as the server waits.
            ASSERT_GT(Upload(server.port(), FakeReplay("bob", c.busy), 6000), 0);
            // Once the fake checker has started on the hanging replay, the single worker is taken.
            // Without this wait the measured upload might still find it free.
            ASSERT_TRUE(WaitUntil([&] { return server.FakeChecks() >= 1; }));
        }
        FakeGame g;
        // The row was posted as "ann" and the replay says "Ann", so the match relies on names
        // being compared without regard to case.
        g.player = "Ann", g.verdict = c.verdict, g.score = 4000, g.wave = 3;
        const auto start = std::chrono::steady_clock::now();
        // The client's own time limit of 6000 ms is longer than any wait given to the server, so
        // the measured time is the server's.
        const std::string r = RawExchangeFrom("127.0.0.1", server.port(), RawPost("/replays", g.Bytes()), 6000);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_EQ(StatusOf(r), 200) << r;
        const std::string body = BodyOf(r);
        ASSERT_EQ(body.rfind("stored ", 0), 0u) << body;
        // The first line begins with "stored " in every case and the verdict stands alone on the
        // second, so this compares everything behind the first line break.
        EXPECT_EQ(body.substr(body.find('\n') + 1), c.second_line + "\n");
        EXPECT_LT(ms.count(), c.max_ms);
        // Asked straight after the answer and without polling. With --verified-only the table
        // holds ann's row only if the verdict had already been applied to it.
        const std::string table = BodyOf(RawExchange(server.port(), FormRequest(kScores, kFetchBody)));
        EXPECT_EQ(table == "ann\n4000\n3\n", c.row_at_once) << table;
    }
}

// zerov-scores --version names the program and its version, as the game's does.
TEST(ScoresCommandLine, VersionPrintsTheNameAndVersion) {
    // Standard error is joined to the output, so the exact comparison below also shows that
    // nothing else was printed there.
    FILE* p = ::popen((std::string(ZV_SCORES_BIN) + " --version 2>&1").c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = ::pclose(p);
    EXPECT_EQ(out, "zerov-scores 1.0\n");
    // pclose returns a wait status and not an exit code. WEXITSTATUS has a meaning only if the
    // program ended by itself, so WIFEXITED is asked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
