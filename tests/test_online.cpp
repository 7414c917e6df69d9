// The score sync as the high-score screen runs it, against fake score servers on
// 127.0.0.1: what is posted, how the online table and the update notice are filled, and
// how hostile or absent servers are survived within a few seconds.
#include <chrono>
#include <cstdlib>
#include <random>

#include <filesystem>
#include <fstream>

#include "fake_peer.h"
#include "game_fixture.h"
#include "persist/persist.h"
#include "replay/replay.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Routes the game's requests: the score script's post and fetch, the version script.
struct Script {
    // By default a post is acknowledged with one line, while the fetch and the version check get a
    // bare head: no table rows and no version named, so a test sets just the answer it is about.
    std::string post = FakePeer::Head() + "stored\n";
    std::string fetch = FakePeer::Head();
    std::string versions = FakePeer::Head();
};
// The score post answered with `status`, everything else as usual; status 0: silence.
FakePeer::Behaviour PostAnswering(int status) {
    // The status is captured by value because the peer calls this after PostAnswering has
    // returned. A post is recognised by "action=2&" in its body; the fetch and the version check
    // carry action=1 and get an empty answer.
    return [status](FakePeer::Conn& c, const std::string& request) {
        if (request.find("action=2&") == std::string::npos) {
            c.Send(FakePeer::Head());
        } else if (status == 0) {
            // Ten seconds outlasts the read limit of 300 ms set by the test that uses status 0, so
            // it is the client that gives up.
            c.Pause(10000);
        } else {
            c.Send("HTTP/1.1 " + std::to_string(status) + " X\r\n\r\n");
        }
    };
}

FakePeer::Behaviour Answering(Script script) {
    // Script is copied into the behaviour, so a temporary such as Answering({}) is fine. The
    // version check is told apart by its path, since its body starts with action=1 just like the
    // fetch that falls through to the last branch.
    return [script](FakePeer::Conn& c, const std::string& request) {
        if (request.find("VersionCheckOSX") != std::string::npos) {
            c.Send(script.versions);
        } else if (request.find("action=2&") != std::string::npos) {
            c.Send(script.post);
        } else {
            c.Send(script.fetch);
        }
    };
}

// Three lines make a row: name, score, level. Rows(0, 2) gives pilot0, 100000, 0, then pilot1,
// 99999, 1, so a row shifted by one line or one place shows up as a mismatch.
std::string Rows(int from, int count) {
    std::string body;
    for (int i = from; i < from + count; ++i) {
        body += "pilot" + std::to_string(i) + "\n" + std::to_string(100000 - i) + "\n" + std::to_string(i % 50) + "\n";
    }
    return body;
}

// Each pair takes two lines, name then version, so a pair appended after OtherPairs(24) is the
// 25th and one after OtherPairs(25) is the 26th.
std::string OtherPairs(int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += "othergame\n1." + std::to_string(i) + "\n";
    return list;
}

class OnlineTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // A setting inherited from the shell would otherwise steer tests that rely on the variable
        // being unset.
        unsetenv("ZEROV_SCORE_SERVER");
    }
    void TearDown() override {
        unsetenv("ZEROV_SCORE_SERVER");
        GameTest::TearDown();
    }
    // The last argument makes setenv replace an existing value, which lets a test move from one
    // peer to the next. setenv copies the text, so the caller's string may go away.
    static void UseServer(const std::string& address) { setenv("ZEROV_SCORE_SERVER", address.c_str(), 1); }
    // A game has just ended with this score and wave: its score waits to be posted.
    static void AfterGame(int score, int wave) {
        // KeepFinishedGame works from these globals, so they come first. The date and PlayerName
        // in force at this moment go with the game too, so a test sets them before calling
        // AfterGame, not before the sync.
        Score = score, Wave = wave;
        KeepFinishedGame();
    }
    static bool TableBlankFrom(int row) {
        for (int i = row; i < 25; ++i) {
            // A blank cell is a single space. An empty string is something else: the cell of a row
            // whose answer was cut short, and it does not count as blank here.
            if (HighscoreNames[i] != " " || HighscoreScores[i] != " " || HighscoreLevels[i] != " ") return false;
        }
        return true;
    }
};

// ---- What is posted ----

TEST_F(OnlineTest, PostAfterAGameCarriesItsScoreOnceThenOnlyFetches) {
    FakePeer peer(Answering({}));
    UseServer(peer.Address());
    PlayerName = "Ace PILOT";
    headless::SetDate("5 Dec 2026");
    AfterGame(12340, 3);
    SyncOnlineScores();
    auto req = peer.Requests();
    ASSERT_EQ(req.size(), 3u);
    // The name is lowercased, the level has a space before it and the day is padded to two digits.
    // The 87 in Content-length counts this body alone, without the two line ends that follow it on
    // the wire.
    const std::string body = "action=2&user=ace pilot&level= 3&point=12340&date=05 Dec 2026&version=1.0&platform=mac&";
    EXPECT_EQ(req[0],
              "POST /scores/vavuzerora_mac.php HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\n"
              "Content-type: application/x-www-form-urlencoded\r\nUser-agent: vopapost/1.0\r\n"
              "Content-length: 87\r\nPragma: no-cache\r\nConnection: keep-alive\r\n\r\n" + body + "\r\n\r\n");
    EXPECT_EQ(body.size(), 87u);
    EXPECT_NE(req[1].find("\r\n\r\naction=1&version= &date= &level=0&user= &point=0&\r\n\r\n"), std::string::npos);
    EXPECT_EQ(req[2].rfind("POST /scores/VersionCheckOSX.php HTTP/1.0\r\n", 0), 0u);
    EXPECT_NE(req[2].find("\r\n\r\naction=1&GameName=&GameVersion=&\r\n\r\n"), std::string::npos);
    // The sync clears Score but leaves Wave, and one of the two at zero is enough to keep a game
    // from being posted.
    EXPECT_EQ(Score, 0);
    EXPECT_EQ(Wave, 3);

    SyncOnlineScores();   // nothing played since: fetch and version check only
    // Requests() accumulates over the life of the peer: three from the first sync plus a fetch and
    // a version check make five, and the new ones start at index 3.
    req = peer.Requests();
    ASSERT_EQ(req.size(), 5u);
    EXPECT_EQ(req[3].find("action=2"), std::string::npos);
    EXPECT_NE(req[3].find("action=1&version= "), std::string::npos);
    EXPECT_NE(req[4].find("VersionCheckOSX"), std::string::npos);
}

TEST_F(OnlineTest, NoPostWithoutBothAScoreAndAWave) {
    struct Case {
        int score, wave;
    };
    for (Case c : {Case{0, 0}, Case{500, 0}, Case{0, 4}}) {
        // A fresh peer per case starts the request list at zero, so two requests means this case's
        // fetch and version check.
        FakePeer peer(Answering({}));
        UseServer(peer.Address());
        AfterGame(c.score, c.wave);
        SyncOnlineScores();
        auto req = peer.Requests();
        ASSERT_EQ(req.size(), 2u) << c.score << " " << c.wave;
        EXPECT_EQ(req[0].find("action=2"), std::string::npos);
        EXPECT_NE(req[1].find("VersionCheckOSX"), std::string::npos);
    }
}

TEST_F(OnlineTest, NameCannotAddOrOverrideFields) {
    FakePeer peer(Answering({}));
    UseServer(peer.Address());
    PlayerName = "EVE&point=99999999&x=";
    AfterGame(10, 1);
    SyncOnlineScores();
    auto req = peer.Requests();
    ASSERT_FALSE(req.empty());
    // The & and = of the name arrive as %26 and %3D, so the whole name stays one value and the
    // real level and point follow it. The letters are lowercased but the hex digits of the escapes
    // stay upper case.
    EXPECT_NE(req[0].find("&user=eve%26point%3D99999999%26x%3D&level= 1&point=10&"), std::string::npos);
}

// ---- Games waiting to be posted ----

std::string PostOf(const std::string& user, int score, int wave, const std::string& date) {
    // user and date go in exactly as given, so callers pass the form seen on the wire: "ann" for
    // Ann and "03 Dec 2026" for 3 Dec 2026.
    const std::string body = "action=2&user=" + user + "&level= " + std::to_string(wave) + "&point=" +
                             std::to_string(score) + "&date=" + date + "&version=1.0&platform=mac&";
    return "POST /scores/vavuzerora_mac.php HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\n"
           "Content-type: application/x-www-form-urlencoded\r\nUser-agent: vopapost/1.0\r\n"
           "Content-length: " + std::to_string(body.size()) + "\r\nPragma: no-cache\r\nConnection: keep-alive\r\n\r\n" +
           body + "\r\n\r\n";
}

TEST_F(OnlineTest, EveryGameSinceTheLastSyncIsPostedOldestFirstWithItsOwnDate) {
    FakePeer peer(Answering({}));
    UseServer(peer.Address());
    PlayerName = "Ann";
    headless::SetDate("3 Dec 2026");
    AfterGame(12450, 5);
    headless::SetDate("4 Dec 2026");
    // With a score of 0 this game is never queued, which leaves two waiting out of three played.
    AfterGame(0, 1);   // nothing to post
    headless::SetDate("5 Dec 2026");
    AfterGame(300, 2);
    // They wait in their own file, which outlives the run.
    ResetUnpostedState();
    ASSERT_EQ(UnpostedGames().size(), 2u);
    SyncOnlineScores();
    auto req = peer.Requests();
    ASSERT_EQ(req.size(), 4u);
    EXPECT_EQ(req[0], PostOf("ann", 12450, 5, "03 Dec 2026"));
    EXPECT_EQ(req[1], PostOf("ann", 300, 2, "05 Dec 2026"));
    EXPECT_NE(req[2].find("action=1&version= "), std::string::npos);
    EXPECT_NE(req[3].find("VersionCheckOSX"), std::string::npos);
    EXPECT_TRUE(UnpostedGames().empty());
    // Once the last game is posted the file itself goes, rather than staying behind empty.
    EXPECT_FALSE(std::filesystem::exists(UnpostedPath()));
    SyncOnlineScores();   // posted once only
    // The four earlier requests plus one fetch and one version check make six; a repeated post
    // would raise the count.
    EXPECT_EQ(peer.Requests().size(), 6u);
}

TEST_F(OnlineTest, AGameLeavesTheQueueOnlyOnceTheServerHasHadItsSay) {
    struct Case {
        int status;   // of the first post; 0: no answer
        bool first_leaves;
        int posts;    // posts made by the first sync
    };
    // Both 200 and 400 settle a game, so a refusal is not retried and the sync goes on to the
    // second post. 429, 503 and silence keep the game and also stop the posting, which is why
    // those cases see one post with two games waiting.
    for (Case c : {Case{200, true, 2}, Case{400, true, 2}, Case{429, false, 1}, Case{503, false, 1},
                   Case{0, false, 1}}) {
        SCOPED_TRACE(c.status);
        // Short limits keep the silent case brief: the sync gives up long before the peer's
        // ten-second pause is over.
        OnlineLimits.read_ms = 300, OnlineLimits.exchange_ms = 500;
        // A case that keeps its games leaves two in memory and on disk. Both must be emptied, or
        // the next case would start with four.
        UnpostedGames().clear();
        SaveUnpostedGames();
        AfterGame(700, 2);
        AfterGame(800, 3);
        {
            FakePeer peer(PostAnswering(c.status));
            UseServer(peer.Address());
            SyncOnlineScores();
            int posts = 0;
            // The comparison adds 1 for each request that is a post and 0 for the fetch and the
            // version check.
            for (const std::string& r : peer.Requests()) posts += r.find("action=2&") != std::string::npos;
            EXPECT_EQ(posts, c.posts);
        }
        ResetUnpostedState();   // as the file has it
        ASSERT_EQ(UnpostedGames().size(), c.first_leaves ? 0u : 2u);
        if (!c.first_leaves) {
            EXPECT_EQ(UnpostedGames()[0].score, 700);
        }
    }
    // A server that is not there keeps them too, and the next sync that reaches one posts them.
    UseServer("127.0.0.1:1");
    // The last case, silence, left games 700 and 800 in the file, and these are the two expected
    // to survive here.
    SyncOnlineScores();
    ResetUnpostedState();
    EXPECT_EQ(UnpostedGames().size(), 2u);
    FakePeer peer(Answering({}));
    UseServer(peer.Address());
    SyncOnlineScores();
    // Two posts, a fetch and a version check.
    EXPECT_EQ(peer.Requests().size(), 4u);
    EXPECT_TRUE(UnpostedGames().empty());
}

TEST_F(OnlineTest, AtMost25WaitTheBestOnes) {
    // Odd games score 100, 300 and so on up to 2900, so all fifteen beat 50. With 30 games and
    // room for 25, the five that go must be fifties.
    for (int i = 1; i <= 30; ++i) AfterGame(i % 2 ? 100 * i : 50, 1);   // odd games score, even ones 50
    ResetUnpostedState();
    const std::vector<UnpostedGame>& games = UnpostedGames();
    ASSERT_EQ(games.size(), 25u);
    // The fifteen scores and ten of the fifties, in the order they were played.
    int fifties = 0;
    for (size_t i = 0; i < games.size(); ++i) {
        fifties += games[i].score == 50;
        // Scores other than 50 rise with the time of play, so two of them side by side must
        // ascend. Pairs containing a fifty say nothing about order and are passed over.
        if (i > 0 && games[i].score != 50 && games[i - 1].score != 50) {
            EXPECT_GT(games[i].score, games[i - 1].score);
        }
    }
    EXPECT_EQ(fifties, 10);
}

TEST_F(OnlineTest, ADamagedQueueFileLosesOnlyItsDamagedLines) {
    // The second name holds a tab, a percent sign and a line end, which would break a file of
    // tab-separated lines unless escaped. The set also covers an empty replay name and both values
    // of the last field, so the round trip below exercises them.
    const std::vector<UnpostedGame> games = {{12450, 5, "03 Dec 2026", "Ann", "a.zvr", false},
                                             {300, 2, "05 Dec 2026", "B\t%\n", "", true},
                                             {9000, 7, "06 Dec 2026", "Cy", "2026-12-06_10-00-00_Cy_9000.zvr", false}};
    const std::string text = EncodeUnposted(games);
    EXPECT_EQ(DecodeUnposted(text), games);
    // The encoded text opens with a line of its own before the games. The first line end closes
    // that one, the second closes the first game's, and the next character begins the second game.
    const size_t second = text.find('\n', text.find('\n') + 1) + 1;   // where the second game's line begins
    struct Case {
        const char* what;
        std::string text;
        std::vector<UnpostedGame> kept;
    };
    std::string flipped = text;
    // Flipping the lowest bit gives a neighbouring character, not an obviously broken one. The
    // line must still be refused, and the games on either side kept.
    flipped[second + 1] ^= 1;
    std::string zeroed = text;
    zeroed[second + 2] = '\0';
    // The last field here is a replay name that climbs out of its folder. The line has to be
    // dropped while the three games before it stay.
    const std::string evil_line = "1\t1\t0\td\tn\t../../.ssh/id.zvr";
    const std::vector<Case> cases = {
        {"cut in the last line", text.substr(0, text.size() - 5), {games[0], games[1]}},
        {"cut before its line end", text.substr(0, text.size() - 1), {games[0], games[1]}},
        {"a byte changed", flipped, {games[0], games[2]}},
        {"a zero byte", zeroed, {games[0], games[2]}},
        {"empty", "", {}},
        {"noise", std::string(5000, '\x9c'), {}},
        {"a path out of the folder", text + evil_line + "\t" + "00000000\n", games},
        {"a line of megabytes", text + std::string(3 << 20, 'x') + "\n", games},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeUnposted(c.text), c.kept) << c.what;
    // The file itself: damaged on disk, read without a crash, and the rest still posted.
    std::filesystem::create_directories(std::filesystem::path(UnpostedPath()).parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the state is reset and read again.
    std::ofstream(UnpostedPath(), std::ios::binary) << flipped;
    ResetUnpostedState();
    EXPECT_EQ(UnpostedGames().size(), 2u);
}

TEST_F(OnlineTest, AnEmptyNamePlaysRecordsPostsAndUploadsAsOneName) {
    FakePeer peer([](FakePeer::Conn& c, const std::string&) { c.Send(FakePeer::Head()); });
    UseServer(peer.Address());
    PlayerName = "";
    Cleartypes(1);
    ResetGame(0);
    plat::FlushKeys();
    // The hook has to be in place before MainGame, which runs the whole game inside the call and
    // is driven from its frames.
    OnFrames(ScoreThenLeave, 20000);
    MainGame();
    // The sync below presents frames of its own, and they must not go on driving the game.
    headless::SetFrameHook(nullptr);
    headless::ReleaseAllKeys();
    ASSERT_GT(Score, 0);
    EXPECT_EQ(LastRecordedGame().player, "noname");
    ASSERT_EQ(UnpostedGames().size(), 1u);
    EXPECT_EQ(UnpostedGames()[0].name, "noname");
    ASSERT_FALSE(UnpostedGames()[0].replay.empty());
    // The expected bytes are taken before the sync, so nothing it does can alter what the upload
    // is compared with.
    const std::vector<uint8_t> replay = EncodeReplay(LastRecordedGame());
    SyncOnlineScores();
    auto req = peer.Requests();
    // The post, the upload of its replay, the fetch and the version check.
    ASSERT_EQ(req.size(), 4u);
    EXPECT_NE(req[0].find("&user=noname&"), std::string::npos);
    EXPECT_EQ(req[1].rfind("POST /replays HTTP/1.0\r\n", 0), 0u) << "the replay follows its post";
    // The + 4 steps over the blank line that ends the headers. The comparison is exact, so the
    // upload carries no trailing line ends, unlike the form posts.
    EXPECT_EQ(req[1].substr(req[1].find("\r\n\r\n") + 4), std::string(replay.begin(), replay.end()));
    EXPECT_TRUE(UnpostedGames().empty());
}

// ---- The sync runs aside ----

TEST_F(OnlineTest, ASilentServerLeavesTheScreenAnimatingAndTheSameResult) {
    FakePeer peer([](FakePeer::Conn& c, const std::string&) { c.Pause(10000); });
    UseServer(peer.Address());
    // The post, the fetch and the version check each run into the 400 ms read limit, about 1.2 s
    // in all, which is where the bounds of 1 and 4 seconds below come from.
    OnlineLimits.read_ms = 400, OnlineLimits.exchange_ms = 600;
    PlayerName = "Ace";
    headless::SetDate("5 Dec 2026");
    AfterGame(12340, 3);
    // Starting from an empty string shows that the single space found afterwards was set by this
    // sync.
    Message = "";
    long frames = 0, notice_frames = 0;
    std::vector<float> grid;
    OnFrames([&](long) {
        ++frames;
        size_t green = 0;
        for (const auto& v : headless::LastFrame().vertices) green += v.rgba[0] == 0x80 && v.rgba[1] == 0xFF && v.rgba[2] == 0x40;
        // More than 120 vertices in the light green, ten for each of the notice's twelve lines, is
        // taken as the notice being on screen.
        notice_frames += green > 12u * 10u;
        grid.push_back(GridX1Offset);
    });
    auto start = Clock::now();
    const SyncReport report = SyncOnlineScores();
    const double took = SecondsSince(start);
    // The hook refers to local variables of this test and must be gone before they are. Removing
    // it here also ends the count at the sync's last frame.
    headless::SetFrameHook(nullptr);
    EXPECT_GT(took, 1.0);   // three exchanges, each given up after its bound
    EXPECT_LT(took, 4.0);
    // A frame at least every 50 ms of the wait (a blocked loop shows one), each with the notice,
    // over a moving grid.
    EXPECT_GT(frames, long(took * 20));
    EXPECT_EQ(notice_frames, frames);
    ASSERT_GE(grid.size(), 2u);
    EXPECT_NE(grid.front(), grid.back());
    // The same requests, in the same order, as ever; nothing answered, the game still waits.
    auto req = peer.Requests();
    ASSERT_EQ(req.size(), 3u);
    EXPECT_EQ(req[0], PostOf("ace", 12340, 3, "05 Dec 2026"));
    EXPECT_EQ(req[1].substr(req[1].find("\r\n\r\n")), "\r\n\r\naction=1&version= &date= &level=0&user= &point=0&\r\n\r\n");
    EXPECT_NE(req[2].find("VersionCheckOSX"), std::string::npos);
    EXPECT_TRUE(TableBlankFrom(0));
    EXPECT_EQ(Message, " ");
    // Score is cleared although nothing was delivered; the game now lives in the queue, not in the
    // globals.
    EXPECT_EQ(Score, 0);
    EXPECT_FALSE(report.answered);
    EXPECT_EQ(UnpostedGames().size(), 1u);
}

TEST_F(OnlineTest, AQuitDuringTheSyncEndsAtOnceAndKeepsWhatWasDelivered) {
    // The posts are answered; the fetch never is.
    FakePeer peer([](FakePeer::Conn& c, const std::string& request) {
        if (request.find("action=2&") != std::string::npos) c.Send(FakePeer::Head());
        else c.Pause(10000);
    });
    UseServer(peer.Address());
    // With limits this long, an end within 1.5 s can come from the quit alone and not from a
    // timeout.
    OnlineLimits.read_ms = 5000, OnlineLimits.exchange_ms = 8000;
    AfterGame(500, 1);
    AfterGame(600, 2);
    auto fetching = [&] {
        // The fetch is the first request with action=1, as the posts go before it, so a match
        // means both posts have been made and the sync is now waiting.
        for (const std::string& r : peer.Requests())
            if (r.find("action=1&") != std::string::npos) return true;
        return false;
    };
    Clock::time_point asked{};
    OnFrames([&](long) {
        // A zero time point stands for "not asked yet". The comma keeps both actions under the if,
        // so the close is requested once, and the time is noted just before it.
        if (asked == Clock::time_point{} && fetching()) asked = Clock::now(), headless::RequestClose();
    });
    bool ended = false;
    try {
        SyncOnlineScores();
    } catch (const plat::ProgramEnd&) {
        ended = true;
    }
    headless::SetFrameHook(nullptr);
    // The request is withdrawn so that it cannot end a later frame as well.
    headless::RequestClose(false);
    EXPECT_TRUE(ended);
    EXPECT_LT(SecondsSince(asked), 1.5);   // the fetch it left would have waited 5 s
    // Reading the file anew shows that the deliveries were on disk already when the exception cut
    // the sync short.
    ResetUnpostedState();
    EXPECT_TRUE(UnpostedGames().empty()) << "both posts were delivered";
}

// ---- The online table ----

TEST_F(OnlineTest, ThirtyRowsFillRowsZeroTo23Only) {
    Script s;
    s.fetch = FakePeer::Head() + Rows(0, 30);
    FakePeer peer(Answering(s));
    UseServer(peer.Address());
    // Old names in all 25 rows make the blank last row meaningful: the sync must have cleared it,
    // not just left it alone.
    for (int i = 0; i < 25; ++i) HighscoreNames[i] = "old";
    SyncOnlineScores();
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(HighscoreNames[i], "pilot" + std::to_string(i));
        EXPECT_EQ(HighscoreScores[i], std::to_string(100000 - i));
        EXPECT_EQ(HighscoreLevels[i], std::to_string(i % 50));
    }
    EXPECT_TRUE(TableBlankFrom(24));
}

TEST_F(OnlineTest, ShortAnswerLeavesTheRestBlankAndACutRowGetsEmptyCells) {
    Script s;
    // The third row breaks off after its name. Its score and level become empty strings, while the
    // rows never reached keep the single space.
    s.fetch = FakePeer::Head() + Rows(0, 2) + "lastname\n";
    FakePeer peer(Answering(s));
    UseServer(peer.Address());
    SyncOnlineScores();
    EXPECT_EQ(HighscoreNames[1], "pilot1");
    EXPECT_EQ(HighscoreNames[2], "lastname");
    EXPECT_EQ(HighscoreScores[2], "");
    EXPECT_EQ(HighscoreLevels[2], "");
    EXPECT_TRUE(TableBlankFrom(3));
}

TEST_F(OnlineTest, ServerKeepingTheConnectionOpenDoesNotHoldAFullFetch) {
    // 24 rows arrive and the server then just waits: the row limit ends the reading.
    FakePeer peer([](FakePeer::Conn& c, const std::string& request) {
        if (request.find("VersionCheckOSX") != std::string::npos) return;
        c.Send(FakePeer::Head() + Rows(0, 30));
        c.Pause(5000);
    });
    UseServer(peer.Address());
    // Waiting for more data would take at least these 3 s, so finishing within 2 s means the
    // reading stopped of itself after row 23.
    OnlineLimits.read_ms = 3000;
    auto start = Clock::now();
    GetOSXScore();
    EXPECT_LT(SecondsSince(start), 2.0);
    EXPECT_EQ(HighscoreNames[23], "pilot23");
}

// ---- The update notice ----

TEST_F(OnlineTest, VersionListSetsTheNotice) {
    struct Case {
        const char* what;
        std::string list;
        std::string message;
    };
    // Any version other than 1.0 raises the notice, even an older one, as there is no comparison
    // of which is higher. Pairs are read up to the 25th, and the last one naming the game exactly
    // decides.
    const std::vector<Case> cases = {
        {"same version", "vizozozeroRER\n1.0\n", " "},
        {"newer", "othergame\n7.0\nvizozozeroRER\n1.1\n", "updated version 1.1 available"},
        {"older", "vizozozeroRER\n0.9\n", "updated version 0.9 available"},
        {"last pair wins", "vizozozeroRER\n1.2\nvizozozeroRER\n1.0\n", " "},
        {"not named", "othergame\n2.0\n", " "},
        {"case matters", "VIZOZOZERORER\n2.0\n", " "},
        {"empty answer", "", " "},
        {"pair cut short", "vizozozeroRER\n", " "},
        // An empty version in the last pair naming the game outweighs an earlier one, and
        // names no version.
        {"last pair empty", "vizozozeroRER\n1.1\nvizozozeroRER\n\n", " "},
        {"last pair cut short", "vizozozeroRER\n1.1\nothergame\n2.0\nvizozozeroRER\n", " "},
        {"empty then newer", "vizozozeroRER\n\nvizozozeroRER\n1.2\n", "updated version 1.2 available"},
        {"beyond 25 pairs", OtherPairs(25) + "vizozozeroRER\n9.9\n", " "},
        {"within 25 pairs", OtherPairs(24) + "vizozozeroRER\n9.9\n", "updated version 9.9 available"},
    };
    for (const Case& c : cases) {
        Script s;
        s.versions = FakePeer::Head() + c.list;
        FakePeer peer(Answering(s));
        UseServer(peer.Address());
        // Clearing Message keeps the result of the previous case from passing for this one's.
        Message = "";
        SyncOnlineScores();
        EXPECT_EQ(Message, c.message) << c.what;
    }
}

// ---- Absent and hostile servers ----

TEST_F(OnlineTest, UnreachableServerLeavesABlankTableAndABlankNotice) {
    int port;
    {
        // This peer lives just long enough to be given a port. Once it is gone nothing listens
        // there, and connecting to that port fails.
        FakePeer gone([](FakePeer::Conn&, const std::string&) {});
        port = gone.port();
    }
    // One address is well formed but has no listener; the others have a space in the host, port 0
    // and a port that is not a number. They must all end alike.
    for (std::string address : {"127.0.0.1:" + std::to_string(port), std::string("bad host:80"),
                                std::string("127.0.0.1:0"), std::string("127.0.0.1:http")}) {
        UseServer(address);
        for (int i = 0; i < 25; ++i) HighscoreNames[i] = "kept?";
        Message = "";
        AfterGame(900, 2);
        const long frames = headless::FramesPresented();
        auto start = Clock::now();
        SyncOnlineScores();
        EXPECT_LT(SecondsSince(start), 2.0) << address;
        EXPECT_TRUE(TableBlankFrom(0)) << address;
        EXPECT_EQ(Message, " ") << address;
        EXPECT_EQ(Score, 0) << address;
        EXPECT_GE(headless::FramesPresented(), frames + 1) << address;   // only the notice
    }
}

// Only bytes the peer sent, split into lines as the game reads them, can be in a cell.
bool CellFromStream(const std::string& cell, const std::string& sent) {
    // Carriage returns are dropped here because the game drops them from its lines; a cell could
    // otherwise fail to match. An empty cell passes too, since an empty string is found in any
    // text.
    std::string plain;
    for (char c : sent) {
        if (c != '\r') plain += c;
    }
    return cell == " " || plain.find(cell) != std::string::npos;
}

TEST_F(OnlineTest, HostilePeersEndEachSyncWithinItsBound) {
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string noise(64 * 1024, '\0');
    for (char& c : noise) c = char(rng() & 0xFF);
    // Six megabytes of name are followed by an ordinary score and level, which shows whether
    // reading finds its place again after the overlong line.
    const std::string huge = std::string(6 * 1024 * 1024, 'x') + "\n500\n3\n";
    const std::string dribble = "alice\n900\n4\n";

    struct Case {
        const char* what;
        FakePeer::Behaviour behaviour;
        double bound;                                   // seconds for the whole sync
        std::function<void()> check;                    // the table afterwards
    };
    const std::vector<Case> cases = {
        {"silent", [](FakePeer::Conn& c, const std::string&) { c.Pause(10000); }, 3.0,
         [this] { EXPECT_TRUE(TableBlankFrom(0)); }},
        {"one byte per second",
         [&](FakePeer::Conn& c, const std::string&) {
             if (!c.Send(FakePeer::Head() + dribble.substr(0, 1))) return;
             // The loop ends as soon as a Send or a Pause returns false, so the peer does not
             // dribble on once the exchange is over.
             for (size_t i = 1; i < dribble.size() && c.Pause(1000); ++i) {
                 if (!c.Send(dribble.substr(i, 1))) return;
             }
         },
         4.0,
         [&] {
             // How much arrives depends on timing: in 1.2 s about two letters, "al". The checks
             // therefore ask for a non-empty beginning of "alice" shorter than the full name.
             EXPECT_FALSE(HighscoreNames[0].empty());
             EXPECT_EQ(dribble.rfind(HighscoreNames[0], 0), 0u) << HighscoreNames[0];
             EXPECT_LT(HighscoreNames[0].size(), 5u);
             EXPECT_EQ(HighscoreScores[0], "");
             EXPECT_TRUE(TableBlankFrom(1));
         }},
        {"binary noise", [&](FakePeer::Conn& c, const std::string&) { c.Send(FakePeer::Head() + noise); }, 3.0,
         [&] {
             for (int i = 0; i < 25; ++i) {
                 for (const std::string* cell : {&HighscoreNames[i], &HighscoreScores[i], &HighscoreLevels[i]}) {
                     EXPECT_LE(cell->size(), OnlineLimits.max_line);
                     EXPECT_TRUE(CellFromStream(*cell, noise)) << "row " << i;
                 }
             }
             EXPECT_TRUE(TableBlankFrom(24));
         }},
        {"a line of several megabytes", [&](FakePeer::Conn& c, const std::string&) { c.Send(FakePeer::Head() + huge); },
         3.0,
         [&] {
             // The overlong line is cut to max_line and its remainder thrown away. If the
             // remainder were taken as further lines, 500 and 3 would not land in the next two
             // cells.
             EXPECT_EQ(HighscoreNames[0], std::string(OnlineLimits.max_line, 'x'));
             EXPECT_EQ(HighscoreScores[0], "500");
             EXPECT_EQ(HighscoreLevels[0], "3");
             EXPECT_TRUE(TableBlankFrom(1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Silence gives up after half a second; an answer however it trickles, after 1.2 s.
        OnlineLimits.read_ms = 500;
        OnlineLimits.exchange_ms = 1200;
        // With a byte each second, a 500 ms read limit would end this case as if it were silence.
        // At 1500 ms each gap is tolerated, and the 1.2 s bound on the whole exchange has to do
        // the work.
        if (std::string(c.what) == "one byte per second") OnlineLimits.read_ms = 1500;
        FakePeer peer(c.behaviour);
        UseServer(peer.Address());
        AfterGame(700, 2);
        Message = "";
        auto start = Clock::now();
        SyncOnlineScores();
        EXPECT_LT(SecondsSince(start), c.bound);
        c.check();
        EXPECT_EQ(Message, " ");
        EXPECT_EQ(Score, 0);
    }
}

// ---- The notice and the server setting ----

TEST_F(OnlineTest, NoticeIsDrawnOverTheGridAndPresented) {
    const long frames = headless::FramesPresented();
    FirewallWarning();
    EXPECT_EQ(headless::FramesPresented(), frames + 1);
    const headless::FrameRecord& f = headless::LastFrame();
    EXPECT_GT(f.clears, 0);
    bool dot = false;
    for (const auto& img : f.images) dot = dot || (img.image == GlowingDot && img.x == 10000.0f && img.y == 10000.0f);
    EXPECT_TRUE(dot);
    // The twelve lines in light green: far more glow bands than the grid alone.
    GridON = 0;
    FirewallWarning();
    size_t green = 0;
    const headless::FrameRecord& g = headless::LastFrame();
    for (const auto& v : g.vertices) green += v.rgba[0] == 0x80 && v.rgba[1] == 0xFF && v.rgba[2] == 0x40;
    EXPECT_GT(green, 12u * 10u);
}

TEST_F(OnlineTest, ServerSettingIsHostOrHostAndPort) {
    struct Case {
        const char* value;   // nullptr: unset
        bool valid;
        const char* host;
        int port;
    };
    // An unset variable means localhost on 8080, but a host without a port means port 80. A given
    // port must be all digits from 1 to 65535. A line end in the host is refused, as it would
    // otherwise start a new header line in the request.
    for (Case c : {Case{nullptr, true, "localhost", 8080}, Case{"scores.example.org", true, "scores.example.org", 80},
                   Case{"127.0.0.1:9000", true, "127.0.0.1", 9000}, Case{"host-1_a:65535", true, "host-1_a", 65535},
                   Case{"host:", false, "", 0}, Case{"host:0", false, "", 0}, Case{"host:65536", false, "", 0},
                   Case{"host:12ab", false, "", 0}, Case{":8080", false, "", 0}, Case{"bad host", false, "", 0},
                   Case{"evil\r\nX: 1", false, "", 0}}) {
        // The unset case cannot go through UseServer, which would build a std::string from a null
        // pointer.
        if (c.value) {
            UseServer(c.value);
        } else {
            unsetenv("ZEROV_SCORE_SERVER");
        }
        ScoreServer s = ScoreServerAddress();
        EXPECT_EQ(s.valid, c.valid) << (c.value ? c.value : "unset");
        // For a refused setting the host and port in the table are mere fillers, so they are not
        // compared.
        if (c.valid) {
            EXPECT_EQ(s.host, c.host);
            EXPECT_EQ(s.port, c.port);
        }
    }
}

}  // namespace
