// The score server zerov-scores, started for real on a free port of 127.0.0.1: the game's
// sync against it, refusal of malformed or oversized requests, injection attempts stored
// literally, and no acknowledged score lost when the server is killed mid-load.
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "game_fixture.h"
#include "persist/persist.h"
#include "replay/replay.h"
#include "score_server.h"
#include "server/forms.h"
#include "server/store.h"

namespace {

const std::string kScores = "/scores/vavuzerora_mac.php";
const std::string kVersions = "/scores/VersionCheckOSX.php";

// The level carries a space before its digits, which the server's ParseCount accepts. The name is
// not escaped here; names with special characters go through the game's own sync in the injection
// test.
std::string PostBody(const std::string& user, int score, int level) {
    return "action=2&user=" + user + "&level= " + std::to_string(level) + "&point=" + std::to_string(score) +
           "&date=05 Dec 2026&version=1.0&platform=mac&";
}
const std::string kFetchBody = "action=1&version= &date= &level=0&user= &point=0&";

// The game runs inside the test process and the server in a process of its own. ZEROV_SCORE_SERVER
// tells the game where to sync, so a test starts its server first and then sets the variable to
// its address.
class ScoreServerTest : public GameTest {
protected:
    void TearDown() override {
        // The environment outlives a test, so the address of a server that has ended is taken out
        // before the next test runs.
        unsetenv("ZEROV_SCORE_SERVER");
        GameTest::TearDown();
    }
    // One game from its start, with `script` pressing keys after every frame.
    void RunGame(std::function<void(long)> script) {
        Cleartypes(1);
        ResetGame(0);
        plat::FlushKeys();
        OnFrames(script, 20000);
        // A script may leave the program from within the game, which arrives here as ProgramEnd.
        // It is a normal end: the globals, such as Score and LastReplayPath, stay for the test to
        // read.
        try {
            MainGame();
        } catch (const plat::ProgramEnd&) {
        }
        // The hook and the held keys are global and would otherwise reach into the next game or
        // test.
        headless::SetFrameHook(nullptr);
        headless::ReleaseAllKeys();
    }
    TempDir dir_;
};

// ---- The game against the real server ----

TEST_F(ScoreServerTest, GameSyncPostsFetchesAndChecksTheVersion) {
    ScoreServerProcess server(dir_.File("scores.db"));
    ASSERT_TRUE(server.running());
    setenv("ZEROV_SCORE_SERVER", server.Address().c_str(), 1);
    // The lower score is synced first, so the order expected below can come only from sorting by
    // score and not from arrival.
    for (auto [name, score, wave] : std::vector<std::tuple<const char*, int, int>>{{"Zed", 500, 2}, {"Ace Pilot", 12340, 3}}) {
        PlayerName = name;
        Score = score, Wave = wave;
        // Puts the finished game among those waiting to be posted, with the name, score and wave
        // as they are now, so these are set before it. The sync then posts it and leaves Score at
        // 0.
        KeepFinishedGame();
        Message = "";
        auto start = std::chrono::steady_clock::now();
        SyncOnlineScores();
        // The server closes after each reply: no request waits for a read time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(OnlineLimits.read_ms));
        EXPECT_EQ(Message, " ");
        EXPECT_EQ(Score, 0);
    }
    // The names come back in lower case: "Ace Pilot" was posted and "ace pilot" is listed.
    const std::vector<std::vector<std::string>> expected = {{"ace pilot", "12340", "3"}, {"zed", "500", "2"}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ((std::vector<std::string>{HighscoreNames[i], HighscoreScores[i], HighscoreLevels[i]}), expected[i]);
    }
    // The table has 25 places, and those the server sent no row for hold a single space.
    for (int i = 2; i < 25; ++i) EXPECT_EQ(HighscoreNames[i], " ");

    SyncOnlineScores();   // nothing new: the same two rows come back, nothing was posted again
    EXPECT_EQ(HighscoreNames[0], "ace pilot");
    EXPECT_EQ(HighscoreNames[1], "zed");
    EXPECT_EQ(HighscoreNames[2], " ");
    std::string error;
    auto db = scores::OpenStore(dir_.File("scores.db"), error);
    ASSERT_TRUE(db) << error;
    // Counted in the database, because a second copy of a score need not be noticed in the game's
    // own table.
    EXPECT_EQ(db->Count(), 2);
}

// A game played to its end, synced: the score is posted, its replay uploaded, checked by
// the game's own --check, and the row shows verified; its download is the game's replay.
TEST_F(ScoreServerTest, GameSyncUploadsTheReplayAndTheServerVerifiesTheRow) {
    // The game keeps its replays below this directory, so the test neither reads nor leaves any in
    // the user's own data.
    setenv("XDG_DATA_HOME", dir_.File("data").c_str(), 1);
    ScoreServerProcess server(dir_.File("scores.db"), {"--checker", ZV_GAME_BIN});
    ASSERT_TRUE(server.running());
    setenv("ZEROV_SCORE_SERVER", server.Address().c_str(), 1);
    PlayerName = "Ace Pilot";
    RunGame(ScoreThenLeave);
    ASSERT_GT(Score, 0);
    ASSERT_FALSE(LastReplayPath.empty());
    // Copied now because the sync sets Score back to 0. The replay is encoded here as well, to
    // compare the download with it byte by byte.
    const int score = Score, wave = Wave;
    const std::vector<uint8_t> replay = EncodeReplay(LastRecordedGame());

    SyncOnlineScores();
    EXPECT_EQ(HighscoreNames[0], "ace pilot");
    std::string error;
    auto store = scores::OpenStore(dir_.File("scores.db"), error);
    ASSERT_TRUE(store) << error;
    ASSERT_EQ(store->Replays().size(), 1u);
    const int64_t id = store->Replays()[0].id;
    // The checker is the game itself, which has to play the whole replay again, so the limit is
    // far longer than for the fake checker.
    ASSERT_TRUE(WaitUntil([&] { return store->Replay(id)->status != scores::ReplayStatus::Pending; }, 30000));
    const scores::ReplayInfo info = *store->Replay(id);
    EXPECT_EQ(info.status, scores::ReplayStatus::Verified) << info.detail;
    EXPECT_EQ(info.score, score);
    EXPECT_EQ(info.wave, wave);
    EXPECT_EQ(info.player, "Ace Pilot");
    const auto rows = store->Best(1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].replay_id, id);
    EXPECT_EQ(BodyOf(RawExchange(server.port(), GetRequest("/replays/" + std::to_string(id)))),
              std::string(replay.begin(), replay.end()));
    unsetenv("XDG_DATA_HOME");
}

// The upload only goes with the game it belongs to: after a second sync with no new game,
// or with the score changed under it, nothing more is uploaded.
TEST_F(ScoreServerTest, NoReplayIsUploadedWithoutItsGame) {
    setenv("XDG_DATA_HOME", dir_.File("data").c_str(), 1);
    // No checker is needed: the test only asks whether a replay arrives, and a stored one would be
    // listed while it waits.
    ScoreServerProcess server(dir_.File("scores.db"), {"--checker", dir_.File("no-checker")});
    ASSERT_TRUE(server.running());
    setenv("ZEROV_SCORE_SERVER", server.Address().c_str(), 1);
    PlayerName = "Zed";
    // After frame 30 the script presses Y on odd frames and Escape on even ones, which leaves the
    // game. Keys are released at each frame so that every hit counts as a new press.
    RunGame([](long f) {
        headless::ReleaseAllKeys();
        if (f > 30) headless::HitKey(f % 2 == 0 ? key::Escape : key::Y);
    });
    ASSERT_FALSE(LastReplayPath.empty());
    // A waiting score naming that replay, which is not its game.
    AddUnpostedGame({900, 2, "05 Dec 2026", "Zed", LastReplayPath.substr(LastReplayPath.rfind('/') + 1)});
    // The waiting score says 900 points and wave 2, which are not those of the recorded game. The
    // first sync therefore posts the row and holds the replay back, and the second finds nothing
    // left to send.
    SyncOnlineScores();
    SyncOnlineScores();
    std::string error;
    auto store = scores::OpenStore(dir_.File("scores.db"), error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->Count(), 1);
    EXPECT_TRUE(store->Replays().empty());
    unsetenv("XDG_DATA_HOME");
}

TEST_F(ScoreServerTest, AnnouncedNewerVersionReachesTheNotice) {
    ScoreServerProcess server(dir_.File("scores.db"),
                              {"--announce", "othergame=3.0", "--announce", "vizozozeroRER=1.1"});
    ASSERT_TRUE(server.running());
    setenv("ZEROV_SCORE_SERVER", server.Address().c_str(), 1);
    SyncOnlineScores();
    // othergame=3.0 is announced first, so a notice of 1.1 shows that the game looks for its own
    // name in the list and does not take the first entry.
    EXPECT_EQ(Message, "updated version 1.1 available");
    EXPECT_TRUE(HighscoreNames[0] == " ");   // an empty table answers with no rows
    // Every announced game is sent, in the order of the options, with a line for the name and a
    // line for the version. The blank GameName does not narrow the answer.
    EXPECT_EQ(BodyOf(RawExchange(server.port(), FormRequest(kVersions, "action=1&GameName=&GameVersion=&"))),
              "othergame\n3.0\nvizozozeroRER\n1.1\n");
}

TEST_F(ScoreServerTest, FetchGivesAtMost24BestRowsBestFirst) {
    ScoreServerProcess server(dir_.File("scores.db"), {"--post-limit", "0"});
    ASSERT_TRUE(server.running());
    EXPECT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, kFetchBody))), 200);
    EXPECT_EQ(BodyOf(RawExchange(server.port(), FormRequest(kScores, kFetchBody))), "");
    // 30 scores in a scrambled order, two of them equal: equal scores keep their arrival order.
    for (int i = 0; i < 30; ++i) {
        // 11 and 30 have no common factor, so (i * 11) % 30 gives each of 0 to 29 once. i = 23
        // gives 253 % 30 = 13, and i = 7, which would give 17, is set to 13 too. So p7 and p23 tie
        // at 13000, and p7 came first.
        const int score = i == 7 ? 1000 * 13 : 1000 * ((i * 11) % 30);
        ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, PostBody("p" + std::to_string(i), score, i % 9)))),
                  200);
    }
    std::string want;
    std::vector<std::pair<int, int>> all;   // (score, arrival)
    for (int i = 0; i < 30; ++i) all.push_back({i == 7 ? 13000 : 1000 * ((i * 11) % 30), i});
    // A stable sort keeps p7 ahead of p23, as the server must. The tie stands at places 16 and 17
    // counted from 0, well within the 24 rows that are compared.
    std::stable_sort(all.begin(), all.end(), [](auto a, auto b) { return a.first > b.first; });
    for (int r = 0; r < 24; ++r) {
        want += "p" + std::to_string(all[r].second) + "\n" + std::to_string(all[r].first) + "\n" +
                std::to_string(all[r].second % 9) + "\n";
    }
    EXPECT_EQ(BodyOf(RawExchange(server.port(), FormRequest(kScores, kFetchBody))), want);
}

// ---- Hostile requests ----

TEST_F(ScoreServerTest, MalformedAndOversizedRequestsAreRefusedAndStoreNothing) {
    ScoreServerProcess server(dir_.File("scores.db"));
    ASSERT_TRUE(server.running());
    struct Case {
        const char* what;
        std::string request;
    };
    const std::string ok = PostBody("ace", 100, 2);
    // Most bodies differ from a good one in a single point, so that a refusal has one cause.
    // "point=1e5" is as long as the "point=100" it replaces. The binary noise is built with its
    // length of 19, because it holds zero bytes that would otherwise end the string.
    const std::vector<Case> cases = {
        {"unknown action", FormRequest(kScores, "action=3&user=ace&level=1&point=5&")},
        {"no action", FormRequest(kScores, "user=ace&level=1&point=5&")},
        {"missing point", FormRequest(kScores, "action=2&user=ace&level=1&")},
        {"point not digits", FormRequest(kScores, PostBody("ace", 100, 2).replace(ok.find("point=100"), 9, "point=1e5"))},
        {"negative point", FormRequest(kScores, "action=2&user=ace&level=1&point=-5&")},
        {"point beyond 32 bits", FormRequest(kScores, "action=2&user=ace&level=1&point=99999999999&")},
        {"level not digits", FormRequest(kScores, "action=2&user=ace&level=x&point=5&")},
        {"empty name", FormRequest(kScores, "action=2&user=&level=1&point=5&")},
        {"blank name", FormRequest(kScores, "action=2&user=   &level=1&point=5&")},
        {"name too long", FormRequest(kScores, "action=2&user=" + std::string(33, 'a') + "&level=1&point=5&")},
        {"control byte in name", FormRequest(kScores, "action=2&user=a%0Ab&level=1&point=5&")},
        {"byte above ASCII", FormRequest(kScores, "action=2&user=\xc3\xa9&level=1&point=5&")},
        {"broken escape", FormRequest(kScores, "action=2&user=a%4&level=1&point=5&")},
        {"repeated field", FormRequest(kScores, "action=2&user=a&user=b&level=1&point=5&")},
        {"unknown field", FormRequest(kScores, ok + "admin=1&")},
        {"piece without =", FormRequest(kScores, "action=2&user&level=1&point=5&")},
        {"long date", FormRequest(kScores, "action=2&user=a&level=1&point=5&date=" + std::string(40, '1') + "&")},
        {"not a form", "POST " + kScores + " HTTP/1.0\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(ok.size()) + "\r\n\r\n" + ok},
        {"GET", "GET " + kScores + "?" + ok + " HTTP/1.0\r\n\r\n"},
        {"other path", FormRequest("/scores/admin.php", ok)},
        {"oversized body", FormRequest(kScores, ok + std::string(5000, 'x'))},
        {"oversized header", "POST " + kScores + " HTTP/1.0\r\nX-Big: " + std::string(20000, 'h') + "\r\n" +
                                 FormRequest(kScores, ok).substr(FormRequest(kScores, ok).find("\r\n") + 2)},
        {"endless headers", "POST " + kScores + " HTTP/1.0\r\n" + [] {
             // No blank line follows these 4000 headers, so the head never ends and the server has
             // to give up on its size.
             std::string h;
             for (int i = 0; i < 4000; ++i) h += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
             return h;
         }()},
        {"binary noise", std::string("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\0\0\xff\xfe\r\n\r\n", 19)},
        {"version check, bad action", FormRequest(kVersions, "action=9&")},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const std::string response = RawExchange(server.port(), c.request);
        // The refusal has to come promptly, without waiting for the rest of a request that will
        // never be complete.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
        const int status = StatusOf(response);
        // A status of 0, no status to be read from the response, is accepted as well: the server
        // may close the connection on such input without an answer. A 200 or a server error fails
        // the test.
        EXPECT_TRUE(status == 0 || (status >= 400 && status < 500)) << c.what << ": " << response.substr(0, 80);
    }
    // A well-formed post still goes through afterwards, and it is the only row.
    EXPECT_EQ(StatusOf(RawExchange(server.port(), FormRequest(kScores, ok))), 200);
    EXPECT_EQ(BodyOf(RawExchange(server.port(), FormRequest(kScores, kFetchBody))), "ace\n100\n2\n");
}

TEST_F(ScoreServerTest, InjectionAttemptsAreStoredLiterally) {
    ScoreServerProcess server(dir_.File("scores.db"));
    ASSERT_TRUE(server.running());
    setenv("ZEROV_SCORE_SERVER", server.Address().c_str(), 1);
    // The second name would add a point field of its own if the game sent it unescaped, and the
    // third would change if "%41" or "+" were decoded once too often.
    const std::vector<std::string> names = {"x'); drop table scores;--", "bob&point=999999999", "a=b%41+c",
                                            "\" or 1=1 --"};
    int score = 100;
    for (const std::string& name : names) {
        PlayerName = name;
        Score = score++, Wave = 1;
        KeepFinishedGame();
        SyncOnlineScores();
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // The scores rise from 100, so the last name posted is the best row and the table lists
        // the names backwards. With four names score ends at 104, and row 0 must show 103.
        EXPECT_EQ(HighscoreNames[i], names[names.size() - 1 - i]);
        EXPECT_EQ(HighscoreScores[i], std::to_string(score - 1 - int(i)));
    }
    EXPECT_EQ(HighscoreNames[names.size()], " ");
}

// The game's encoder and the server's parser are checked against each other: each byte the one
// escapes, control bytes included, must come back from the other.
TEST(ScoreForms, GameBodiesReadBackToTheSameFields) {
    const std::vector<TParam> fields = {{"action", "2"},        {"user", "a&b=c%d+e f\x01"}, {"level", " 3"},
                                        {"point", "12340"},     {"date", "05 Dec 2026"},     {"version", ""},
                                        {"platform", "m\x7f"}};
    THTTPPost post;
    for (const TParam& f : fields) post.AddParam(f.name, f.value);
    auto form = scores::ParseForm(post.Body());
    ASSERT_TRUE(form);
    ASSERT_EQ(form->size(), fields.size());
    for (const TParam& f : fields) EXPECT_EQ(form->at(f.name), f.value) << f.name;

    // A piece without '=', an empty name, a cut or wrong escape and a repeated name each make the
    // whole form invalid. An empty body is a valid form without fields.
    for (const char* bad : {"a", "=1", "a=%", "a=%G1", "a=1&a=2", "a=%2"}) EXPECT_FALSE(scores::ParseForm(bad)) << bad;
    EXPECT_TRUE(scores::ParseForm("")->empty());
    EXPECT_EQ(*scores::ParseCount(" 3"), 3);
    // The largest 32-bit signed value is still read and 2147483648, one more, is refused, so a
    // count always fits an int.
    EXPECT_EQ(*scores::ParseCount("2147483647"), 2147483647);
    for (const char* bad : {"", " ", "2147483648", "3 4", "-1", "+1", "0x10", "12345678901"}) {
        EXPECT_FALSE(scores::ParseCount(bad)) << bad;
    }
}

// ---- Durability ----

TEST_F(ScoreServerTest, KilledMidLoadKeepsEveryAcknowledgedScore) {
    // Both limits are lifted because eight threads send from the same address as fast as they can.
    ScoreServerProcess server(dir_.File("scores.db"), {"--post-limit", "0", "--max-connections", "0"});
    ASSERT_TRUE(server.running());
    std::mutex m;
    std::set<std::pair<std::string, int>> acknowledged;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t) {
        clients.emplace_back([&, t] {
            for (int i = 0; !stop && i < 100000; ++i) {
                const std::string name = "k" + std::to_string(t) + "x" + std::to_string(i);
                // i stays below 100000, so the ranges of the threads never meet and each pair of
                // name and score is unique in the set.
                const int score = t * 1000000 + i;
                ++sent;
                const std::string response = RawExchange(server.port(), FormRequest(kScores, PostBody(name, score, 1)));
                // Only a complete, positive answer counts as acknowledged. A post cut off by the
                // kill may or may not have been stored, and nothing is claimed for it.
                if (StatusOf(response) == 200 && BodyOf(response) == "stored\n") {
                    std::lock_guard<std::mutex> lock(m);
                    acknowledged.insert({name, score});
                }
                if (response.empty()) break;   // the server is gone
            }
        });
    }
    // Let the load run, then kill the server without warning while posts are in flight.
    for (int i = 0; i < 300 && sent < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Comes before stop is set, so the clients are still posting when the server dies.
    server.Kill(SIGKILL);
    stop = true;
    for (std::thread& c : clients) c.join();
    // With hardly anything acknowledged, the comparison below would pass without showing much.
    ASSERT_GT(acknowledged.size(), 20u);

    std::string error;
    auto db = scores::OpenStore(dir_.File("scores.db"), error);
    ASSERT_TRUE(db) << error;
    std::set<std::pair<std::string, int>> stored;
    // The limit is so high that it asks for all the rows in the database.
    for (const scores::ScoreRow& r : db->Best(1 << 30)) stored.insert({r.name, r.score});
    for (const auto& a : acknowledged) EXPECT_TRUE(stored.count(a)) << a.first;
    // There may be more rows than acknowledgements: a score can be written just before the kill
    // and its answer never arrive.
    EXPECT_GE(stored.size(), acknowledged.size());
}

}  // namespace
