// The form poster: the request bytes, the field encoding, and how the response head is
// skipped, against a fake server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_peer.h"
#include "persist/persist.h"

namespace {

class HttpPostTest : public testing::Test {
protected:
    void SetUp() override { ResetOnlineState(); }
    void TearDown() override { ResetOnlineState(); }
};

// The head the game writes, spelled out by hand, for a body of `length` bytes.
std::string ExpectedHead(const std::string& host, const std::string& path, size_t length) {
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
        EXPECT_NE(req.find("Content-length: " + std::to_string(5 + c.sent.size() + 1) + "\r\n"), std::string::npos);
    }
    THTTPPost named;
    named.AddParam("us=er&", "x");
    EXPECT_EQ(named.Body(), "us%3Der%26=x&");
    THTTPPost empty;
    EXPECT_EQ(empty.Body(), "");
    const std::string bare = empty.Request("h", "/p");
    EXPECT_NE(bare.find("Content-length: 0\r\n"), std::string::npos);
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
        for (int guard = 0; !s->Eof() && guard < 10; ++guard) lines.push_back(s->ReadLine());
        EXPECT_EQ(lines, c.body) << c.what;
    }
}

TEST_F(HttpPostTest, RefusedConnectionGivesNoStreamAndTheFailureText) {
    int port;
    {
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

}  // namespace
