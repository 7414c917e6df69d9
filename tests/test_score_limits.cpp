// The score server under abuse from one address (127.0.0.2) while another (127.0.0.3)
// plays fair: slow connections are capped and cut at the head deadline, a flood of posts
// is throttled with 429, and every acknowledged score is stored.
#include <gtest/gtest.h>

#include <set>

#include "score_server.h"
#include "server/store.h"

namespace {

const std::string kScores = "/scores/vavuzerora_mac.php";
const std::string kFetchBody = "action=1&version= &date= &level=0&user= &point=0&";

std::string PostBody(const std::string& user, int score) {
    return "action=2&user=" + user + "&level= 1&point=" + std::to_string(score) + "&date=15 Dec 2026&version=1.0&platform=mac&";
}

// True when the server has closed `fd` (end of stream or reset); false while it is open.
bool ClosedByServer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    char buf[256];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN);
}

struct SlowCase {
    const char* what;
    std::vector<std::string> args;
    int cap;            // connections one address may hold
    int head_seconds;   // time to send a request head
};

class SlowConnections : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowConnections, AreCappedAndCutWhileAnotherAddressIsServed) {
    const SlowCase& c = GetParam();
    TempDir dir;
    ScoreServerProcess server(dir.File("scores.db"), c.args);
    ASSERT_TRUE(server.running());
    ASSERT_EQ(StatusOf(RawExchangeFrom("127.0.0.3", server.port(), FormRequest(kScores, PostBody("fair", 700)))), 200);

    // 200 connections from one address, each sending half a request head and then nothing.
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        const int fd = ConnectFrom("127.0.0.2", server.port());
        ASSERT_GE(fd, 0) << i;
        const std::string part = "POST " + kScores + " HTTP/1.0\r\nContent-type: appl";
        ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), ssize_t(part.size()));
        slow.push_back(fd);
    }
    const auto opened = std::chrono::steady_clock::now();

    // Meanwhile the other address gets its table at once.
    const auto asked = std::chrono::steady_clock::now();
    const std::string fetched = RawExchangeFrom("127.0.0.3", server.port(), FormRequest(kScores, kFetchBody), 1000);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_EQ(StatusOf(fetched), 200);
    EXPECT_EQ(BodyOf(fetched), "fair\n700\n1\n");

    // All but `cap` of the slow ones were closed at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<int> still_open;
    for (int fd : slow) {
        if (!ClosedByServer(fd)) still_open.push_back(fd);
    }
    EXPECT_EQ(int(still_open.size()), c.cap);

    // Those are cut when their head deadline passes, not before, and not long after.
    const auto deadline = opened + std::chrono::seconds(c.head_seconds);
    std::set<int> open(still_open.begin(), still_open.end());
    std::string answer;
    while (!open.empty() && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(3)) {
        for (auto it = open.begin(); it != open.end();) {
            pollfd p{*it, POLLIN, 0};
            char buf[512];
            ssize_t n = ::poll(&p, 1, 0) == 1 ? ::recv(*it, buf, sizeof buf, MSG_DONTWAIT) : -1;
            if (n > 0 && answer.empty()) answer.assign(buf, size_t(n));
            if (n == 0 || (n < 0 && errno != EAGAIN && p.revents)) {
                EXPECT_GT(std::chrono::steady_clock::now(), deadline - std::chrono::milliseconds(500)) << c.what;
                it = open.erase(it);
            } else {
                ++it;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(open.empty()) << open.size() << " slow connections outlived the head deadline";
    EXPECT_EQ(StatusOf(answer), 408) << answer;
    for (int fd : slow) ::close(fd);

    // The slow address is welcome again once the server has seen its connections go.
    EXPECT_TRUE(WaitUntil(
        [&] { return StatusOf(RawExchangeFrom("127.0.0.2", server.port(), FormRequest(kScores, kFetchBody))) == 200; },
        3000));
}

INSTANTIATE_TEST_SUITE_P(ScoreLimits, SlowConnections,
                         ::testing::Values(SlowCase{"defaults", {}, 8, 3},
                                           SlowCase{"options", {"--max-connections", "3", "--head-timeout", "1"}, 3, 1}),
                         [](const auto& info) { return std::string(info.param.args.empty() ? "Defaults" : "Options"); });

struct FloodCase {
    std::vector<std::string> args;
    int per_minute;
};

class PostFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(PostFlood, IsThrottledWhileAnotherAddressPostsAndNothingAcknowledgedIsLost) {
    const FloodCase& c = GetParam();
    TempDir dir;
    ScoreServerProcess server(dir.File("scores.db"), c.args);
    ASSERT_TRUE(server.running());
    std::set<std::pair<std::string, int>> acknowledged;
    int throttled = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2 * c.per_minute + 10; ++i) {
        const std::string name = "flood" + std::to_string(i);
        const std::string r = RawExchangeFrom("127.0.0.2", server.port(), FormRequest(kScores, PostBody(name, 1000 + i)));
        if (StatusOf(r) == 200 && BodyOf(r) == "stored\n") acknowledged.insert({name, 1000 + i});
        if (StatusOf(r) == 429) ++throttled;
        ASSERT_TRUE(StatusOf(r) == 200 || StatusOf(r) == 429) << r;
        // Another address, interleaved, posts normally.
        if (i % 4 == 0) {
            const std::string fair = "fair" + std::to_string(i);
            const std::string f = RawExchangeFrom("127.0.0.3", server.port(), FormRequest(kScores, PostBody(fair, 5 + i)));
            EXPECT_EQ(StatusOf(f), 200) << f;
            if (StatusOf(f) == 200) acknowledged.insert({fair, 5 + i});
        }
    }
    // The bucket holds `per_minute` posts and refills evenly over a minute.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int flood_taken = 0;
    for (const auto& a : acknowledged) flood_taken += a.first.rfind("flood", 0) == 0;
    EXPECT_GE(flood_taken, c.per_minute);
    EXPECT_LE(flood_taken, c.per_minute + 1 + int(seconds * c.per_minute / 60.0));
    EXPECT_GE(throttled, c.per_minute - 1 - int(seconds * c.per_minute / 60.0));
    // Fetching is not a post: it is never throttled.
    EXPECT_EQ(StatusOf(RawExchangeFrom("127.0.0.2", server.port(), FormRequest(kScores, kFetchBody))), 200);

    server.Kill(SIGTERM);
    std::string error;
    auto store = scores::OpenStore(dir.File("scores.db"), error);
    ASSERT_TRUE(store) << error;
    std::set<std::pair<std::string, int>> stored;
    for (const scores::ScoreRow& r : store->Best(1 << 20)) stored.insert({r.name, r.score});
    EXPECT_EQ(stored, acknowledged);
}

INSTANTIATE_TEST_SUITE_P(ScoreLimits, PostFlood,
                         ::testing::Values(FloodCase{{}, 30}, FloodCase{{"--post-limit", "5"}, 5}),
                         [](const auto& info) { return std::string(info.param.args.empty() ? "Defaults" : "Options"); });

TEST(ScoreLimits, TrustedProxyPassesItsClientsThroughUncapped) {
    TempDir dir;
    ScoreServerProcess server(dir.File("scores.db"),
                              {"--trusted-proxy", "127.0.0.2", "--post-limit", "2", "--max-connections", "1"});
    ASSERT_TRUE(server.running());
    // Each client behind the proxy has its own share of posts.
    auto via_proxy = [&](const std::string& client, int score) {
        std::string request = FormRequest(kScores, PostBody("p" + client, score));
        request.insert(request.find("\r\n") + 2, "X-Forwarded-For: " + client + "\r\n");
        return StatusOf(RawExchangeFrom("127.0.0.2", server.port(), request));
    };
    for (const std::string client : {"192.0.2.1", "192.0.2.2"}) {
        EXPECT_EQ(via_proxy(client, 1), 200);
        EXPECT_EQ(via_proxy(client, 2), 200);
        EXPECT_EQ(via_proxy(client, 3), 429);
    }
    // The proxy may hold more connections than any one client.
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) held.push_back(ConnectFrom("127.0.0.2", server.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int fd : held) {
        EXPECT_FALSE(ClosedByServer(fd));
        ::close(fd);
    }
    // A client's own address is capped at one.
    const int first = ConnectFrom("127.0.0.3", server.port());
    const int second = ConnectFrom("127.0.0.3", server.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(ClosedByServer(first));
    EXPECT_TRUE(ClosedByServer(second));
    ::close(first);
    ::close(second);
}

}  // namespace
