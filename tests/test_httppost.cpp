// The form poster: the request bytes, the field encoding, how the response head is skipped
// and how an announced body length ends the body, against a fake server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_peer.h"
#include "game_fixture.h"
#include "persist/persist.h"

namespace {

class HttpPostTest : public testing::Test {
protected:
    // Some tests overwrite OnlineLimits and put nothing back themselves, so the online state is
    // reset on both sides of each test.
    void SetUp() override { ResetOnlineState(); }
    void TearDown() override { ResetOnlineState(); }
};

// The head the game writes, spelled out by hand, for a body of `length` bytes.
std::string ExpectedHead(const std::string& host, const std::string& path, size_t length) {
    // Only the body counts towards `length`. The two line ends the game sends after the body are
    // not part of it, so callers append them separately.
    return "POST " + path + " HTTP/1.0\r\n" +
           "Accept: */*\r\n"
           "Host: " + host + "\r\n" +
           "Content-type: application/x-www-form-urlencoded\r\n"
           "User-agent: vopapost/1.0\r\n"
           "Content-length: " + std::to_string(length) + "\r\n" +
           "Pragma: no-cache\r\n"
           "Connection: keep-alive\r\n"
           "\r\n";
}

TEST_F(HttpPostTest, FetchRequestIsWrittenByteForByte) {
    FakePeer peer([](FakePeer::Conn& c, const std::string&) { c.Send(FakePeer::Head()); });
    THTTPPost post;
    for (auto [n, v] : std::vector<std::pair<const char*, const char*>>{
             {"action", "1"}, {"version", " "}, {"date", " "}, {"level", "0"}, {"user", " "}, {"point", "0"}}) {
        post.AddParam(n, v);
    }
    // Every field ends in '&', the last one too, and a blank value travels as a plain space. The
    // pieces are 9 + 10 + 7 + 8 + 7 + 8 = 49 bytes.
    const std::string body = "action=1&version= &date= &level=0&user= &point=0&";
    ASSERT_EQ(body.size(), 49u);
    EXPECT_EQ(post.Body(), body);
    EXPECT_EQ(post.Request("scores.example", "/scores/vavuzerora_mac.php"),
              ExpectedHead("scores.example", "/scores/vavuzerora_mac.php", 49) + body + "\r\n\r\n");

    // And on the wire, in one piece.
    auto s = post.Send("127.0.0.1", "/scores/vavuzerora_mac.php", peer.port());
    ASSERT_TRUE(s);
    EXPECT_TRUE(post.error.empty());
    s.reset();
    auto got = peer.Requests();
    ASSERT_EQ(got.size(), 1u);
    // The Host line carries the bare address, without the port, even though the peer listens on a
    // port of its own.
    EXPECT_EQ(got[0], ExpectedHead("127.0.0.1", "/scores/vavuzerora_mac.php", 49) + body + "\r\n\r\n");
}

TEST_F(HttpPostTest, ScorePostAfterAGameKeepsSpacesAndCountsThem) {
    THTTPPost post;
    post.AddParam("action", "2");
    post.AddParam("user", "ace pilot");
    post.AddParam("level", " 3");
    post.AddParam("point", "12340");
    post.AddParam("date", "05 Dec 2026");
    post.AddParam("version", "1.0");
    post.AddParam("platform", "mac");
    // Spaces stay single bytes, including the one in front of the level, so they count once each
    // in the announced length.
    const std::string body =
        "action=2&user=ace pilot&level= 3&point=12340&date=05 Dec 2026&version=1.0&platform=mac&";
    EXPECT_EQ(post.Body(), body);
    EXPECT_EQ(post.Request("localhost", "/scores/vavuzerora_mac.php"),
              ExpectedHead("localhost", "/scores/vavuzerora_mac.php", body.size()) + body + "\r\n\r\n");
}

TEST_F(HttpPostTest, OnlyFieldBreakingBytesAreEscaped) {
    struct Case {
        std::string value, sent;
    };
    // Escaped are the bytes that would split or change a field (&, =, %, +) and control bytes, as
    // upper-case hex. Spaces, other punctuation and bytes above 0x7F pass unchanged. The value
    // with a zero byte is built with an explicit length of 5, because a plain literal would stop
    // at the zero.
    const std::vector<Case> cases = {
        {"plain name", "plain name"},
        {"bob&point=999999", "bob%26point%3D999999"},
        {"100%", "100%25"},
        {"a+b", "a%2Bb"},
        {"line\r\nbreak", "line%0D%0Abreak"},
        {std::string("nul\0x", 5), "nul%00x"},
        {"\t\x1f\x7f", "%09%1F%7F"},
        {"\xc3\xa9t\xc3\xa9 ~!?", "\xc3\xa9t\xc3\xa9 ~!?"},
        {"", ""},
    };
    for (const Case& c : cases) {
        THTTPPost post;
        post.AddParam("user", c.value);
        EXPECT_EQ(post.Body(), "user=" + c.sent + "&") << c.value;
        // The announced length is that of the encoded body.
        const std::string req = post.Request("h", "/p");
        // 5 is the length of "user=" and 1 that of the closing '&'. For "100%" the sent value is
        // the six bytes "100%25", so the head must announce 12, not the 10 of the raw text.
        EXPECT_NE(req.find("Content-length: " + std::to_string(5 + c.sent.size() + 1) + "\r\n"), std::string::npos);
    }
    THTTPPost named;
    // Names go through the same encoding as values; otherwise the '=' and '&' in this one would
    // make extra fields.
    named.AddParam("us=er&", "x");
    EXPECT_EQ(named.Body(), "us%3Der%26=x&");
    THTTPPost empty;
    EXPECT_EQ(empty.Body(), "");
    const std::string bare = empty.Request("h", "/p");
    EXPECT_NE(bare.find("Content-length: 0\r\n"), std::string::npos);
    // Four line ends in a row: the one closing the last header, the empty line that ends the head,
    // and the two that follow the body, which is empty here.
    const std::string tail = "Connection: keep-alive\r\n\r\n\r\n\r\n";
    EXPECT_EQ(bare.substr(bare.size() - tail.size()), tail);
}

TEST_F(HttpPostTest, FieldsGoOutInTheOrderAddedEvenWhenRepeated) {
    THTTPPost post;
    post.AddParam("b", "2");
    post.AddParam("a", "1");
    post.AddParam("b", "3");
    EXPECT_EQ(post.Body(), "b=2&a=1&b=3&");
}

TEST_F(HttpPostTest, ResponseHeadIsSkippedWhateverItsLineEnds) {
    struct Case {
        const char* what;
        std::string response;
        std::vector<std::string> body;   // lines read until the end of the stream
    };
    // The status code plays no part: a 500 page is read like any other body. When the connection
    // closes before the head is complete, the stream is still returned but is at its end from the
    // start.
    const std::vector<Case> cases = {
        {"CR LF head", "HTTP/1.0 200 OK\r\nA: 1\r\nB: 2\r\n\r\nfirst line\r\n", {"first line"}},
        {"LF-only head", "HTTP/1.0 200 OK\nA: 1\nB: 2\n\nfirst line\nsecond\n", {"first line", "second"}},
        {"error page is a body too", "HTTP/1.0 500 Oops\r\n\r\n<h1>no</h1>\r\n", {"<h1>no</h1>"}},
        {"no body", "HTTP/1.0 204 No Content\r\n\r\n", {}},
        {"closed inside the head", "HTTP/1.0 200 OK\r\nA: 1", {}},
        {"closed at once", "", {}},
    };
    for (const Case& c : cases) {
        FakePeer peer([&c](FakePeer::Conn& conn, const std::string&) { conn.Send(c.response); });
        THTTPPost post;
        post.AddParam("action", "1");
        auto s = post.Send("127.0.0.1", "/scores/vavuzerora_mac.php", peer.port());
        ASSERT_TRUE(s) << c.what;
        std::vector<std::string> lines;
        // Eof() is asked before each read, so an empty body must report its end at once, or a
        // stray empty line would land in the list. The guard turns a stream that never ends into a
        // failed comparison instead of a hang.
        for (int guard = 0; !s->Eof() && guard < 10; ++guard) lines.push_back(s->ReadLine());
        EXPECT_EQ(lines, c.body) << c.what;
    }
}

// ---- Answers of known length ----

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Sends a fetch to `peer` and reads body lines until the stream ends (at most 10).
std::vector<std::string> FetchLines(FakePeer& peer) {
    THTTPPost post;
    post.AddParam("action", "1");
    auto s = post.Send("127.0.0.1", "/scores/vavuzerora_mac.php", peer.port());
    std::vector<std::string> lines;
    // If the send fails, s is null and the result is an empty list.
    for (int guard = 0; s && !s->Eof() && guard < 10; ++guard) lines.push_back(s->ReadLine());
    return lines;
}

TEST_F(HttpPostTest, AnnouncedLengthEndsTheBodyWhileTheServerStaysConnected) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;   // each arrives on its own
        std::vector<std::string> body;
    };
    // 6 + 4 + 2 = 12 bytes, the length most cases announce. A length of 11 drops just the last
    // line end, and 6 covers "alice" with its line end.
    const std::string rows = "alice\n900\n4\n";
    const std::vector<Case> cases = {
        {"in one piece", {FakePeer::Head(12) + rows}, {"alice", "900", "4"}},
        {"name in any case, blanks around the number",
         {"HTTP/1.1 200 OK\r\ncontent-LENGTH:\t 12 \r\n\r\n" + rows},
         {"alice", "900", "4"}},
        {"LF-only head", {"HTTP/1.0 200 OK\nContent-Length: 12\n\n" + rows}, {"alice", "900", "4"}},
        {"body in several pieces", {FakePeer::Head(12) + "ali", "ce\n90", "0\n4\n"}, {"alice", "900", "4"}},
        {"header split across reads",
         {"HTTP/1.1 200 OK\r\nConte", "nt-Length: 1", "2\r", "\n\r\nalice\n900\n4\n"},
         {"alice", "900", "4"}},
        {"no line end after the last line", {FakePeer::Head(11) + "alice\n900\n4"}, {"alice", "900", "4"}},
        {"the same length twice",
         {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nContent-Length: 6\r\n\r\nalice\nmore\n"},
         {"alice"}},
        {"empty body", {FakePeer::Head(0)}, {}},
        // A server that reads the request's two trailing line ends as a request of their own
        // answers it on the same connection; that answer is no part of the body.
        {"a second answer after the body",
         {FakePeer::Head(6) + "alice\n", "HTTP/1.1 400 Bad Request\r\nContent-Length: 4\r\n\r\nbad\n"},
         {"alice"}},
    };
    // Silence would end a read only after three seconds.
    OnlineLimits.read_ms = 3000;
    OnlineLimits.exchange_ms = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePeer peer(FakePeer::AnswerAndStay(c.pieces));
        // The clock starts once the peer is up, so its setup does not count against the one-second
        // bound.
        auto start = Clock::now();
        EXPECT_EQ(FetchLines(peer), c.body);
        // The body's end, not the server's silence, ended the reading.
        EXPECT_LT(SecondsSince(start), 1.0);
    }
}

TEST_F(HttpPostTest, WithoutAUsableLengthTheBodyRunsToTheClose) {
    struct Case {
        const char* what;
        std::string head_lines;   // between the status line and the empty line
        std::vector<std::string> body;
    };
    // The body is 18 bytes; every malformed or oversized length below would, if believed
    // in part, cut it short.
    const std::vector<std::string> all = {"alice", "900", "4", "extra"};
    // Half-believed, "1e1" would end the body after one byte, and 18446744073709551628 is 2^64 +
    // 12, which wraps to 12. A chunked header cancels the length beside it. Two equal lengths are
    // accepted in the test above, but two that differ are not. The last case is the control: with
    // a good length the same response does stop after 12 bytes.
    const std::vector<Case> cases = {
        {"not a number", "Content-Length: abc\r\n", all},
        {"negative", "Content-Length: -5\r\n", all},
        {"signed", "Content-Length: +12\r\n", all},
        {"digits then junk", "Content-Length: 12abc\r\n", all},
        {"exponent", "Content-Length: 1e1\r\n", all},
        {"fraction", "Content-Length: 12.0\r\n", all},
        {"hexadecimal", "Content-Length: 0x0c\r\n", all},
        {"a list", "Content-Length: 12, 12\r\n", all},
        {"empty", "Content-Length:\r\n", all},
        {"wraps to 12 in 64 bits", "Content-Length: 18446744073709551628\r\n", all},
        {"absurdly large", "Content-Length: 99999999999999999999999999999\r\n", all},
        {"two lengths that disagree", "Content-Length: 12\r\nContent-Length: 6\r\n", all},
        {"one good, one bad", "Content-Length: 6\r\nContent-Length: x\r\n", all},
        {"chunked", "Transfer-Encoding: chunked\r\nContent-Length: 12\r\n", all},
        {"not the header it looks like", "X-Content-Length: 12\r\nContent-Length-X: 12\r\n", all},
        {"no colon", "Content-Length 12\r\n", all},
        {"more than the server sends", "Content-Length: 100\r\n", all},
        {"believed", "Content-Length: 12\r\n", {"alice", "900", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each entry in head_lines brings its own line end, so the "\r\n" in front of "alice" is
        // the empty line that closes the head.
        const std::string response = "HTTP/1.1 200 OK\r\n" + c.head_lines + "\r\nalice\n900\n4\nextra\n";
        FakePeer peer([&response](FakePeer::Conn& conn, const std::string&) { conn.Send(response); });
        EXPECT_EQ(FetchLines(peer), c.body);
    }
    // A length beyond what the game believes is ignored as well.
    OnlineLimits.max_body = 10;
    FakePeer peer([](FakePeer::Conn& conn, const std::string&) {
        conn.Send(FakePeer::Head(12) + "alice\n900\n4\nextra\n");
    });
    EXPECT_EQ(FetchLines(peer), all);
}

TEST_F(HttpPostTest, RefusedConnectionGivesNoStreamAndTheFailureText) {
    int port;
    {
        // This peer exists only to obtain a port number. It is destroyed at the end of the block,
        // before the send, so that nothing answers there any more.
        FakePeer gone([](FakePeer::Conn&, const std::string&) {});
        port = gone.port();
    }
    THTTPPost post;
    post.AddParam("action", "1");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(post.Send("127.0.0.1", "/scores/vavuzerora_mac.php", port), nullptr);
    EXPECT_EQ(post.error, "Error: Can't connect to 127.0.0.1");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// ---- A whole sync through a keep-alive server ----

class KeepAliveSyncTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // Cleared before and after, so that an address set outside does not reach the test and the
        // peer's address does not reach later tests.
        unsetenv("ZEROV_SCORE_SERVER");
    }
    void TearDown() override {
        unsetenv("ZEROV_SCORE_SERVER");
        GameTest::TearDown();
    }
};

TEST_F(KeepAliveSyncTest, SyncReadsEveryAnswerWithoutWaitingForTheServerToHangUp) {
    // Every answer carries its length and the connection then stays open, as through a web
    // server in front of the score server. The post is answered too, though the game does
    // not read it.
    const std::string rows = "ace\n50000\n9\nbob\n40000\n7\ncat\n30000\n5\n";
    // Names and versions alternate. The other game comes first with a higher number, so taking the
    // first or the highest version would show 3.0 instead of 1.1.
    const std::string versions = "othergame\n3.0\nvizozozeroRER\n1.1\n";
    // The handler holds rows and versions by reference, so both are declared before the peer and
    // are destroyed after it.
    FakePeer peer([&](FakePeer::Conn& c, const std::string& request) {
        std::string body = "stored\n";
        if (request.find("VersionCheckOSX") != std::string::npos) {
            body = versions;
        } else if (request.find("action=1&") != std::string::npos) {
            body = rows;
        }
        // The pause holds the connection open far beyond the time bound below, so a reader that
        // waited for the close would fail the test.
        if (c.Send(FakePeer::Head(body.size()) + body)) c.Pause(60000);
    });
    setenv("ZEROV_SCORE_SERVER", peer.Address().c_str(), 1);
    // Silence would end each read only after three seconds.
    OnlineLimits.read_ms = 3000;
    OnlineLimits.exchange_ms = 4000;
    // The finished game has to be kept before the sync, which then has a result to post.
    Score = 12340, Wave = 3;
    KeepFinishedGame();
    Message = "";
    // Old names in all 25 rows let the checks below tell a row that was cleared from one that was
    // never touched.
    for (int i = 0; i < 25; ++i) HighscoreNames[i] = "old";

    auto start = Clock::now();
    SyncOnlineScores();
    EXPECT_LT(SecondsSince(start), 1.0);

    // One post, one fetch and one version check went out.
    int posts = 0, fetches = 0, checks = 0;
    for (const std::string& r : peer.Requests()) {
        // The empty line in the pattern ties the match to the start of the body. Each comparison
        // adds 0 or 1 to its counter.
        posts += r.find("\r\n\r\naction=2&") != std::string::npos;
        fetches += r.find("\r\n\r\naction=1&version=") != std::string::npos;
        checks += r.find("VersionCheckOSX") != std::string::npos;
    }
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(checks, 1);
    const std::vector<std::vector<std::string>> want = {{"ace", "50000", "9"}, {"bob", "40000", "7"},
                                                        {"cat", "30000", "5"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((std::vector<std::string>{HighscoreNames[i], HighscoreScores[i], HighscoreLevels[i]}), want[i])
            << "row " << i;
    }
    for (int i = 3; i < 25; ++i) {
        // The server sent three rows, so the other 22 must be blanked: name, score and level
        // joined give three spaces, with no "old" left over.
        EXPECT_EQ(HighscoreNames[i] + HighscoreScores[i] + HighscoreLevels[i], "   ") << "row " << i;
    }
    EXPECT_EQ(Message, "updated version 1.1 available");
    EXPECT_EQ(Score, 0);
}

}  // namespace
