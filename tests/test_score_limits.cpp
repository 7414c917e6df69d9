// The score server under abuse while another address (127.0.0.3) plays fair: slow
// connections are capped and cut at the head deadline, trickled bodies at the least rate,
// a flood of posts is throttled with 429 and every acknowledged score is stored, encoded
// bodies are refused unread, and many addresses filling every connection, descriptor or
// byte the server has cannot keep a newcomer out.
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "score_server.h"
#include "server/bounded_server.h"
#include "server/holdings.h"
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

// Like ClosedByServer, after taking in whatever the server answered before closing.
bool Ended(int fd) {
    for (;;) {
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// Peak resident memory of a process, in KiB.
long PeakKiB(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    long kib = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmHWM: %ld", &kib) == 1) break;
    }
    if (f) std::fclose(f);
    return kib;
}

// CPU time (user and system) a process has used, in seconds.
double CpuSeconds(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    char text[1024] = "";
    const size_t n = f ? std::fread(text, 1, sizeof text - 1, f) : 0;
    if (f) std::fclose(f);
    text[n] = 0;
    const char* after = std::strrchr(text, ')');
    unsigned long user = 0, system = 0;
    if (!after || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) {
        return -1;
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

double OwnCpuSeconds() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + 1e-6 * double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

// A gzip file of `size` zero bytes, about 160 times smaller: one deflate block of fixed
// codes, a literal zero and then copies of 258 bytes from one back.
std::string GzipOfZeros(size_t size) {
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t value, int n) {   // deflate packs values from the low bit
        acc |= value << bits;
        for (bits += n; bits >= 8; bits -= 8, acc >>= 8) out += char(acc & 0xff);
    };
    auto code = [&](uint32_t c, int n) {   // and Huffman codes from the high bit
        for (int i = n - 1; i >= 0; --i) put((c >> i) & 1, 1);
    };
    put(1, 1), put(1, 2);   // the last block, fixed codes
    code(0x30, 8);          // literal 0
    size_t left = size - 1;
    for (; left >= 258; left -= 258) code(0xc5, 8), code(0, 5);   // length 258, distance 1
    for (; left > 0; --left) code(0x30, 8);
    code(0, 7);   // end of block
    if (bits > 0) out += char(acc & 0xff);
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) crc = table[crc & 0xff] ^ (crc >> 8);
    for (uint32_t v : {crc ^ 0xffffffffu, uint32_t(size)}) {
        for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
    }
    return out;
}

// The bounded server in this process, with limits the command line does not set: "/"
// answers hello, "POST /up" takes up to 1 MB and answers its length.
class InProcessServer {
public:
    explicit InProcessServer(const scores::ConnectionLimits& limits) : server_(limits) {
        server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello\n", "text/plain");
        });
        server_.AllowLargeBody("/up", 1 << 20, 60000);
        server_.Post("/up", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.body.size()), "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        server_.WidenBacklog(64);
        if (port_ > 0) serving_ = std::thread([this] { server_.Serve(); });
    }
    ~InProcessServer() {
        server_.Stop();
        if (serving_.joinable()) serving_.join();
    }
    int port() const { return port_; }

private:
    scores::BoundedServer server_;
    int port_ = -1;
    std::thread serving_;
};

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

TEST(ScoreLimits, EncodedBodiesAreRefusedUnreadAndNothingIsUnpacked) {
    TempDir dir;
    ScoreServerProcess server(dir.File("scores.db"), {"--post-limit", "0"});
    ASSERT_TRUE(server.running());
    const long peak = PeakKiB(server.pid());
    const std::string bomb = GzipOfZeros(64 << 20);   // 64 MiB of zeros in about 420 kB
    auto upload = [](const std::string& headers, const std::string& body) {
        return "POST /replays HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n" + headers +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    auto form = [](const std::string& header) {
        std::string request = FormRequest(kScores, kFetchBody);
        return request.insert(request.find("\r\n") + 2, header + "\r\n");
    };
    // A head line ending in a bare line feed: the HTTP library skips it and reads on.
    const std::string hidden = "Content-Encoding: gzip\r\n\r\n" + bomb;
    const std::string smuggled = "POST /replays HTTP/1.1\r\nContent-Type: application/octet-stream\r\n"
                                 "Content-Length: " + std::to_string(hidden.size()) + "\r\n\n" + hidden;
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"gzip", upload("Content-Encoding: gzip\r\n", bomb), 415},
        {"brotli", upload("Content-Encoding: br\r\n", std::string("\x1b\xff\xff\x0f\x00\x00\x00", 7)), 415},
        {"deflate, on a form, any case", form("content-encoding: DEFLATE"), 415},
        {"identity, then gzip", upload("Content-Encoding: identity, gzip\r\n", bomb), 415},
        {"gzip behind a bare line feed", smuggled, 400},
        {"two lengths", upload("Content-Length: 1\r\n", bomb), 400},
        {"identity", form("Content-Encoding: identity"), 200},
    };
    for (const Case& c : cases) {
        const std::string r = RawExchangeFrom("127.0.0.2", server.port(), c.request);
        EXPECT_EQ(StatusOf(r), c.status) << c.what << ": " << r.substr(0, 120);
    }
    // Nothing was unpacked: the server's peak memory barely moved, and others are served.
    EXPECT_LT(PeakKiB(server.pid()) - peak, 16 * 1024);
    EXPECT_EQ(StatusOf(RawExchangeFrom("127.0.0.3", server.port(), FormRequest(kScores, kFetchBody))), 200);
}

TEST(ScoreLimits, AHeadInPiecesIsReadWholeAndABareLineFeedFoundWhereverItFalls) {
    TempDir dir;
    ScoreServerProcess server(dir.File("scores.db"));
    ASSERT_TRUE(server.running());
    const std::vector<std::pair<std::string, int>> cases = {
        {FormRequest(kScores, kFetchBody), 200},
        {"GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\nContent-Encoding: gzip\r\n\r\n", 400},
    };
    for (const auto& [request, status] : cases) {
        // A byte at a time, each sent on its own.
        const int fd = ConnectFrom("127.0.0.2", server.port());
        ASSERT_GE(fd, 0);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string got;
        for (size_t i = 0; i < request.size() && got.empty(); ++i) {
            if (::send(fd, &request[i], 1, MSG_NOSIGNAL) != 1) break;
            pollfd p{fd, POLLIN, 0};
            char buf[512];
            const ssize_t n = ::poll(&p, 1, 2) == 1 ? ::recv(fd, buf, sizeof buf, 0) : -1;
            if (n > 0) got.assign(buf, size_t(n));
        }
        for (int i = 0; i < 100 && got.empty(); ++i) {
            pollfd p{fd, POLLIN, 0};
            char buf[512];
            const ssize_t n = ::poll(&p, 1, 20) == 1 ? ::recv(fd, buf, sizeof buf, 0) : -1;
            if (n > 0) got.assign(buf, size_t(n));
        }
        ::close(fd);
        EXPECT_EQ(StatusOf(got), status) << request;
    }
}

TEST(ScoreLimits, ABodyTrickledBelowTheLeastRateIsCutLongBeforeItsTimeIsUp) {
    TempDir dir;
    const std::string checker = WriteFakeChecker(dir.path());
    ScoreServerProcess server(dir.File("scores.db"), {"--head-timeout", "1", "--checker", checker});
    ASSERT_TRUE(server.running());
    // A replay upload (60 s at most) announcing 100 kB and sending a byte every 100 ms.
    const int slow = ConnectFrom("127.0.0.2", server.port());
    ASSERT_GE(slow, 0);
    const std::string head = "POST /replays HTTP/1.0\r\nContent-Type: application/octet-stream\r\n"
                             "Content-Length: 100000\r\n\r\n";
    ASSERT_EQ(::send(slow, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    const auto sent = std::chrono::steady_clock::now();
    std::string answer;
    while (answer.empty() && std::chrono::steady_clock::now() < sent + std::chrono::seconds(5)) {
        (void)!::send(slow, "Z", 1, MSG_NOSIGNAL);
        pollfd p{slow, POLLIN, 0};
        char buf[512];
        const ssize_t n = ::poll(&p, 1, 100) == 1 ? ::recv(slow, buf, sizeof buf, 0) : -1;
        if (n > 0) answer.assign(buf, size_t(n));
        if (n == 0) break;
    }
    const auto cut = std::chrono::steady_clock::now() - sent;
    ::close(slow);
    EXPECT_EQ(StatusOf(answer), 408) << answer;
    EXPECT_GT(cut, std::chrono::milliseconds(900));   // a grace as long as the head's

    // An upload at a fair pace outlasts that grace and is taken whole: 200 kB in ten
    // steps 100 ms apart.
    FakeGame game;
    game.player = "steady", game.verdict = "ok 1 1 1", game.size = 200000;
    const std::string replay = game.Bytes();
    const int fair = ConnectFrom("127.0.0.3", server.port());
    ASSERT_GE(fair, 0);
    const std::string request = RawPost("/replays", replay);
    const size_t step = request.size() / 10 + 1;
    for (size_t at = 0; at < request.size(); at += step) {
        const size_t n = std::min(step, request.size() - at);
        ASSERT_EQ(::send(fair, request.data() + at, n, MSG_NOSIGNAL), ssize_t(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string got;
    for (int i = 0; i < 100 && got.find("\r\n\r\n") == std::string::npos; ++i) {
        pollfd p{fair, POLLIN, 0};
        char buf[512];
        const ssize_t n = ::poll(&p, 1, 50) == 1 ? ::recv(fair, buf, sizeof buf, 0) : -1;
        if (n == 0) break;
        if (n > 0) got.append(buf, size_t(n));
    }
    ::close(fair);
    EXPECT_EQ(StatusOf(got), 200) << got;
}

TEST(ScoreLimits, AddressesFillingEveryConnectionCannotKeepANewcomerOut) {
    TempDir dir;
    const std::string checker = WriteFakeChecker(dir.path());
    ScoreServerProcess server(dir.File("scores.db"), {"--head-timeout", "10", "--checker", checker}, "", 128);
    ASSERT_TRUE(server.running());
    // Of 128 open files an eighth, but at least 64 and at most half, is kept for answering.
    EXPECT_NE(server.banner().find("at most 64 connections"), std::string::npos) << server.banner();

    // 16 addresses begin 8 slow uploads each: twice the connections the server may hold,
    // and more than its descriptors.
    const std::string head = "POST /replays HTTP/1.0\r\nContent-Type: application/octet-stream\r\n"
                             "Content-Length: 500000\r\n\r\nZV";
    std::map<std::string, std::vector<int>> slow;
    for (int a = 1; a <= 16; ++a) {
        const std::string from = "127.0.1." + std::to_string(a);
        for (int k = 0; k < 8; ++k) {
            const int fd = ConnectFrom(from, server.port());
            ASSERT_GE(fd, 0);
            (void)!::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            slow[from].push_back(fd);
        }
    }
    auto held = [&](const std::vector<int>& fds) {
        int n = 0;
        for (int fd : fds) n += !Ended(fd);
        return n;
    };
    auto all_held = [&] {
        int n = 0;
        for (const auto& [from, fds] : slow) n += held(fds);
        return n;
    };
    // The server holds its 64; the addresses holding the most gave way to the later ones.
    EXPECT_TRUE(WaitUntil([&] { return all_held() == 64; }, 3000)) << all_held();
    for (const auto& [from, fds] : slow) EXPECT_GE(held(fds), 2) << from;

    // Full, it rests: no spinning on connections it cannot take.
    const double cpu = CpuSeconds(server.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(CpuSeconds(server.pid()) - cpu, 0.25);

    // A newcomer is answered at once, and another's replay upload is taken.
    const std::string fetched = RawExchangeFrom("127.0.0.3", server.port(), FormRequest(kScores, kFetchBody), 2000);
    EXPECT_EQ(StatusOf(fetched), 200) << fetched;
    const std::string replay = RawPost("/replays", FakeReplay("new", "ok 1 1 1"));
    const std::string uploaded = RawExchangeFrom("127.0.0.4", server.port(), replay, 2000);
    EXPECT_EQ(StatusOf(uploaded), 200) << uploaded;
    EXPECT_LE(all_held(), 64);
    for (const auto& [from, fds] : slow) {
        for (int fd : fds) ::close(fd);
    }
}

TEST(ScoreLimits, OutOfDescriptorsTheServerRestsUntilOneIsFree) {
    scores::ConnectionLimits limits;
    limits.per_address = 0;
    limits.workers = 2;
    InProcessServer server(limits);
    ASSERT_GT(server.port(), 0);
    ASSERT_EQ(StatusOf(RawExchangeFrom("127.0.0.3", server.port(), GetRequest("/"))), 200);

    // 20 clients, and then this process may open 10 more files: the server runs out of
    // descriptors after taking 10 of their connections, the others wait to be taken.
    std::vector<int> clients;
    for (int i = 0; i < 20; ++i) clients.push_back(SocketFrom("127.0.0.2"));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const long used = long(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
    rlimit low = saved;
    low.rlim_cur = rlim_t(used + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    int connected = 0;
    for (int fd : clients) connected += fd >= 0 && ConnectTo(fd, server.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu = OwnCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double spent = OwnCpuSeconds() - cpu;
    for (int fd : clients) {
        if (fd >= 0) ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(connected, 20);
    EXPECT_LT(spent, 0.25) << "the server spun on a connection it could not take";
    // With descriptors free again it takes connections at once.
    EXPECT_EQ(StatusOf(RawExchangeFrom("127.0.0.3", server.port(), GetRequest("/"), 2000)), 200);
}

TEST(ScoreLimits, BytesHeldInAllAreBoundedAndTheBiggestHoldersGiveWay) {
    scores::ConnectionLimits limits;
    limits.max_buffered = 2 << 20;
    InProcessServer server(limits);
    ASSERT_GT(server.port(), 0);
    // 4 addresses send 400 kB of a 1 MB upload on 2 connections each, and stop: 3.2 MB,
    // in buffers of 512 KiB.
    const std::string part = "POST /up HTTP/1.0\r\nContent-Type: application/octet-stream\r\n"
                             "Content-Length: 1000000\r\n\r\n" + std::string(400000, 'x');
    std::vector<int> fds;
    for (int a = 1; a <= 4; ++a) {
        for (int k = 0; k < 2; ++k) {
            const int fd = ConnectFrom("127.0.2." + std::to_string(a), server.port());
            ASSERT_GE(fd, 0);
            for (size_t sent = 0; sent < part.size();) {
                const ssize_t n = ::send(fd, part.data() + sent, part.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;   // shed
                sent += size_t(n);
            }
            fds.push_back(fd);
        }
    }
    // What fits in 2 MiB is kept (four such buffers), the rest was shed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int open = 0;
    for (int fd : fds) open += !Ended(fd);
    EXPECT_LE(open, 4);
    EXPECT_GE(open, 1);
    // A newcomer's upload is taken whole: those holding more give way.
    const std::string body(300000, 'y');
    EXPECT_EQ(BodyOf(RawExchangeFrom("127.0.0.3", server.port(), RawPost("/up", body), 3000)), "300000");
    for (int fd : fds) ::close(fd);
}

TEST(ScoreLimits, PostsCountPerClientTheProxyNamesLastAndPerIpv6Slash64) {
    TempDir dir;
    ScoreServerProcess server(dir.File("scores.db"), {"--trusted-proxy", "127.0.0.2", "--post-limit", "2"});
    ASSERT_TRUE(server.running());
    struct Step {
        std::vector<std::string> forwarded;   // X-Forwarded-For lines, in order
        int status;
    };
    const std::vector<Step> steps = {
        // Lines the client sent come first, the proxy adds the last one: that one counts.
        {{"198.51.100.1", "192.0.2.7"}, 200},
        {{"198.51.100.2", "192.0.2.7"}, 200},
        {{"198.51.100.3, 203.0.113.9", "192.0.2.7"}, 429},
        {{"192.0.2.7", "198.51.100.4, 192.0.2.8"}, 200},
        // IPv6 clients count per /64; an IPv4 one written IPv6-mapped counts as itself.
        {{"2001:db8:0:1::a"}, 200},
        {{"2001:db8:0:1::b"}, 200},
        {{"2001:db8:0:1:ffff:ffff:ffff:ffff"}, 429},
        {{"2001:db8:0:2::a"}, 200},
        {{"::ffff:192.0.2.8"}, 200},
        {{"192.0.2.8"}, 429},
    };
    int score = 1;
    for (const Step& step : steps) {
        std::string lines;
        for (const std::string& f : step.forwarded) lines += "X-Forwarded-For: " + f + "\r\n";
        std::string request = FormRequest(kScores, PostBody("proxied", score++));
        request.insert(request.find("\r\n") + 2, lines);
        EXPECT_EQ(StatusOf(RawExchangeFrom("127.0.0.2", server.port(), request)), step.status) << lines;
    }
}

TEST(ScoreLimits, AddressGroupsAndTheConnectionCap) {
    const std::vector<std::pair<std::string, std::string>> groups = {
        {"192.0.2.1", "192.0.2.1"},
        {"::ffff:192.0.2.1", "192.0.2.1"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2::9", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::9", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"not an address", "not an address"},
        {"", ""},
    };
    for (const auto& [ip, group] : groups) EXPECT_EQ(scores::AddressGroup(ip), group) << ip;
    // Open files -> connections: an eighth kept, at least 64, at most half; 16384 at most.
    const std::vector<std::pair<long, int>> caps = {{1024, 896}, {128, 64}, {100, 50},
                                                    {20000, 16384}, {1L << 30, 16384}, {0, 896}};
    for (const auto& [files, cap] : caps) EXPECT_EQ(scores::ConnectionsFor(files), cap) << files;
}

}  // namespace
