// The score server as its operators see it: who may read /healthz and /metrics, what they
// count, the request log, moderation from the command line, and backups of a running store.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "pg_cluster.h"
#include "score_server.h"
#include "server/admin_from.h"
#include "server/store.h"

namespace {

// Runs `zerov-scores ARGS...` to its end (30 s at most); its exit status, -1 when it did not
// end; what it printed (both streams) in `out`.
int RunScores(const std::vector<std::string>& args, std::string* out = nullptr) {
    // The parent drains the pipe before it waits for the child. Waiting first could hang, since a
    // child that fills the pipe blocks in write until someone reads.
    int pipe_fd[2];
    if (::pipe(pipe_fd) != 0) return -1;
    const pid_t pid = ::fork();
    // The child must leave through this call. Were it to return, the child would go on into the
    // parent's code below and wait on itself.
    if (pid == 0) ExecScores(args, pipe_fd, true);
    ::close(pipe_fd[1]);
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        // Polling in slices of 50 ms lets the loop see its deadline even when the child prints
        // nothing. A timeout and an interrupted poll both simply try again.
        pollfd p{pipe_fd[0], POLLIN, 0};
        if (::poll(&p, 1, 50) != 1) continue;
        char buf[4096];
        const ssize_t n = ::read(pipe_fd[0], buf, sizeof buf);
        // Zero means that no write end is open any more. This needs the parent's own copy closed
        // above, or the loop would run its full 30 s after the child had gone.
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    ::close(pipe_fd[0]);
    int status = 0;
    // The child gets up to a second (100 tries, 10 ms apart) to end once its output has ended or
    // the deadline has passed.
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) != pid; ++i) ::usleep(10000);
    // After a successful waitpid the pid is gone and kill(pid, 0) fails, so this block is skipped.
    // Otherwise one more waitpid catches a child that ended just now, and keeps its status, before
    // it is killed and reaped.
    if (::kill(pid, 0) == 0 && ::waitpid(pid, &status, WNOHANG) != pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // `out` is left as it was on this path, so a caller that reuses a string still sees the
        // text of its earlier run.
        return -1;
    }
    if (out) *out = got;
    // A child ended by a signal also gives -1, so no expected exit status can match a crash.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as empty text, which lets callers poll for a log line before
// the log exists.
std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// True means the server acknowledged the row, with both the status and the exact body. The name
// goes into the form unescaped, so one holding '&', '%' or '+' would be read as form syntax.
bool PostScore(int port, const std::string& user, int point, int level = 1) {
    const std::string r = RawExchange(port, FormRequest("/scores/vavuzerora_mac.php",
                                                        "action=2&user=" + user + "&level=" + std::to_string(level) +
                                                            "&point=" + std::to_string(point)));
    return StatusOf(r) == 200 && BodyOf(r) == "stored\n";
}

// Returns the game's own plain-text table, where a row's name and score stand on successive lines,
// as in "ann\n500\n". The status is dropped, so a failed request shows up only as a body without
// the expected text.
std::string Fetch(int port) {
    return BodyOf(RawExchange(port, FormRequest("/scores/vavuzerora_mac.php", "action=1")));
}

}  // namespace

TEST(OperatorPages, AddressListsReadAndMatchBothFamilies) {
    struct Case {
        const char* list;
        bool reads;
        const char* address;
        bool inside;
    } cases[] = {
        {"10.0.0.0/8", true, "10.200.1.2", true},        {"10.0.0.0/8", true, "11.0.0.1", false},
        {"10.0.0.0/8", true, "::ffff:10.1.2.3", true},   {"fd00::/8", true, "fd12::1", true},
        {"fd00::/8", true, "fe80::1", false},            {"::1", true, "::1", true},
        {"::1", true, "127.0.0.1", false},               {"192.0.2.7, 2001:db8::/32", true, "2001:db8:5::9", true},
        {"192.0.2.7, 2001:db8::/32", true, "192.0.2.8", false}, {"0.0.0.0/0", true, "198.51.100.1", true},
        {"0.0.0.0/0", true, "2001:db8::1", false},       {"10.0.0.0/8", true, "not an address", false},
        {"10.0.0.0/33", false, "", false},               {"::/129", false, "", false},
        {"example.org", false, "", false},               {"", false, "", false},
        {"10.0.0.0/", false, "", false},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that neither networks nor a message can carry over from the list
        // before.
        std::vector<scores::Network> nets;
        std::string why;
        // An ASSERT, because matching against the networks of a list that read wrongly would only
        // add misleading failures.
        ASSERT_EQ(scores::ParseNetworks(c.list, nets, why), c.reads) << c.list;
        if (c.reads) {
            EXPECT_EQ(scores::InNetworks(c.address, nets), c.inside) << c.list << " " << c.address;
        } else {
            EXPECT_FALSE(why.empty()) << c.list;
        }
    }
    EXPECT_TRUE(scores::InNetworks("127.3.4.5", scores::LoopbackNetworks()));
    EXPECT_TRUE(scores::InNetworks("::1", scores::LoopbackNetworks()));
    EXPECT_FALSE(scores::InNetworks("192.0.2.1", scores::LoopbackNetworks()));
}

TEST(OperatorPages, OnlyTheChosenAddressesSeeThemAndAProxyGrantsNothingByItself) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* from;
        const char* forwarded;   // nullptr: no X-Forwarded-For
        int status;
    } cases[] = {
        {{}, "127.0.0.1", nullptr, 200},
        {{}, "127.0.0.9", nullptr, 200},   // loopback is a /8
        {{"--admin-from", "127.0.0.1"}, "127.0.0.2", nullptr, 403},
        {{"--admin-from", "127.0.0.2/32"}, "127.0.0.2", nullptr, 200},
        {{"--admin-from", "::1"}, "127.0.0.1", nullptr, 403},
        // Behind a proxy: the client it forwards for counts, never the proxy's own address.
        {{"--trusted-proxy", "127.0.0.1"}, "127.0.0.1", nullptr, 403},
        {{"--trusted-proxy", "127.0.0.1"}, "127.0.0.1", "203.0.113.7", 403},
        {{"--trusted-proxy", "127.0.0.1"}, "127.0.0.1", "127.0.0.1", 403},
        {{"--trusted-proxy", "127.0.0.1"}, "127.0.0.1", "127.0.0.5", 200},
        {{"--trusted-proxy", "127.0.0.1", "--admin-from", "203.0.113.0/24"}, "127.0.0.1", "198.51.100.1, 203.0.113.7", 200},
        // Another client cannot pretend to be forwarded.
        {{"--admin-from", "203.0.113.0/24"}, "127.0.0.3", "203.0.113.7", 403},
    };
    for (const Case& c : cases) {
        // The cases share one database file but not at the same time: each server goes out of
        // scope before the next one starts.
        ScoreServerProcess server(dir.File("scores.db"), c.args);
        ASSERT_TRUE(server.running());
        for (const char* path : {"/healthz", "/metrics"}) {
            // The head is left without its closing empty line so that the forwarded header can
            // still be added; the final "\r\n" is appended when it is sent.
            std::string request = std::string("GET ") + path + " HTTP/1.0\r\nHost: x\r\n";
            if (c.forwarded) request += std::string("X-Forwarded-For: ") + c.forwarded + "\r\n";
            const std::string r = RawExchangeFrom(c.from, server.port(), request + "\r\n");
            // args[1] is the value of the first option, enough to tell the cases apart; the check
            // for empty args keeps the default cases from reading past the end.
            EXPECT_EQ(StatusOf(r), c.status) << path << " from " << c.from << " " << (c.args.empty() ? "" : c.args[1]);
            if (c.status == 200 && std::string(path) == "/healthz") {
                EXPECT_EQ(BodyOf(r), "ok\n");
            }
        }
    }
}

// Provokes each counted event a known number of times and then compares exact values, so an extra
// request here changes the expected numbers. Requests that must not use up another's allowance
// come from loopback addresses of their own.
TEST(OperatorPages, MetricsCountWhatHappenedAndPromtoolFindsNoProblem) {
    TempDir dir;
    const std::string checker = WriteFakeChecker(dir.path());
    // The limits are set low to be reached quickly: the third post from one address is refused, as
    // is its third open connection, and an unfinished head is given up after a second.
    ScoreServerProcess server(dir.File("scores.db"), {"--checker", checker, "--post-limit", "2", "--max-connections",
                                                      "2", "--head-timeout", "1", "--upload-wait", "2000"});
    ASSERT_TRUE(server.running());
    const int port = server.port();
    // Two posts stored, a third refused (429); one replay verified, one rejected.
    EXPECT_TRUE(PostScore(port, "ann", 100));
    EXPECT_TRUE(PostScore(port, "bob", 200));
    // Posts for ann and bob have used up this address's two. The refusal is counted under 429, so
    // the table's path still shows 2 answers with code 200 below.
    EXPECT_EQ(StatusOf(RawExchange(port, FormRequest("/scores/vavuzerora_mac.php", "action=2&user=c&level=1&point=3"))), 429);
    // (Uploads share the posts' limit: this one comes from another address.)
    const std::string up = RawExchangeFrom("127.0.0.5", port, RawPost("/replays", FakeReplay("ann", "ok 100 1 600")));
    EXPECT_EQ(StatusOf(up), 200) << up;
    EXPECT_TRUE(WaitUntil([&] { return server.FakeChecks() >= 1; }));
    // 413 (a form too large), 415 (an encoded body), 408 (a head that never ends).
    const std::string big(5000, 'a');
    EXPECT_EQ(StatusOf(RawExchangeFrom("127.0.0.4", port, FormRequest("/scores/VersionCheckOSX.php", "action=1&GameName=" + big))), 413);
    EXPECT_EQ(StatusOf(RawExchangeFrom("127.0.0.4", port, "POST /replays HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\n"
                                                           "Content-Type: application/octet-stream\r\nContent-Length: 1\r\n\r\nx")), 415);
    // The head lacks its empty last line, so the server can only wait for more. The 3000 here
    // outlasts --head-timeout 1, so the 408 arrives before the client gives up.
    EXPECT_EQ(StatusOf(RawExchangeFrom("127.0.0.4", port, "GET / HTTP/1.1\r\nHost: x\r\n", 3000)), 408);
    // A third connection of one address while two are open is closed at once.
    const int a = ConnectFrom("127.0.0.6", port), b = ConnectFrom("127.0.0.6", port);
    ::usleep(100000);
    // The sleep gives the server time to take in the first two connections, which fill the
    // address's allowance of two. The 100 ms pause and the 500 here stay well inside the one
    // second of --head-timeout.
    const std::string third = RawExchangeFrom("127.0.0.6", port, GetRequest("/"), 500);
    // The refused connection gets no answer at all, so it has no status code and is counted by
    // connections_refused_total, not among the limit answers.
    EXPECT_EQ(third, "");
    ::close(a), ::close(b);

    const std::string metrics = BodyOf(RawExchange(port, GetRequest("/metrics")));
    // The newline ending each string makes the value exact: "2\n" does not match a count of 20.
    // One finished check must appear both in the histogram's count and in its +Inf bucket.
    for (const char* line : {"zerov_scores_scores_posted_total 2\n",
                             "zerov_scores_limit_answers_total{code=\"429\"} 1\n",
                             "zerov_scores_limit_answers_total{code=\"413\"} 1\n",
                             "zerov_scores_limit_answers_total{code=\"415\"} 1\n",
                             "zerov_scores_limit_answers_total{code=\"408\"} 1\n",
                             "zerov_scores_connections_refused_total 1\n",
                             "zerov_scores_requests_total{path=\"/scores/vavuzerora_mac.php\",code=\"200\"} 2\n",
                             "zerov_scores_checks_total{verdict=\"verified\"} 1\n",
                             "zerov_scores_check_duration_seconds_count 1\n",
                             "zerov_scores_check_duration_seconds_bucket{le=\"+Inf\"} 1\n",
                             "zerov_scores_replays_pending 0\n", "zerov_scores_store_errors_total 0\n"}) {
        EXPECT_NE(metrics.find(line), std::string::npos) << line << "in\n" << metrics;
    }
    // Prometheus' own checker reads the page.
    const std::string file = dir.File("metrics.txt");
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(metrics.c_str(), f);
    std::fclose(f);
    // A missing promtool fails the test instead of skipping it, so the format check cannot drop
    // out unnoticed.
    ASSERT_EQ(::access("/usr/bin/promtool", X_OK), 0) << "promtool missing: scripts/deps.sh test installs prometheus";
    // The redirections' order matters: 2>&1 comes after the output file is set, so errors land
    // there too and can be shown on failure.
    const std::string check = "/usr/bin/promtool check metrics < " + file + " > " + file + ".out 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << ReadFile(file + ".out");
    EXPECT_EQ(ReadFile(file + ".out"), "");
}

// Sends text meant to break out of the log's quoted fields, then reads the log back and checks its
// form, its line count and the escaped text. Requests are made one after another, so requests[0]
// to requests[3] follow the order of sending.
TEST(OperatorPages, OneEscapedCombinedLinePerRequestAndOnePerCheck) {
    TempDir dir;
    const std::string checker = WriteFakeChecker(dir.path());
    const std::string log = dir.File("server.log");
    ScoreServerProcess server(dir.File("scores.db"), {"--checker", checker, "--upload-wait", "2000"}, "", 0, log);
    ASSERT_TRUE(server.running());
    const int port = server.port();
    // A user agent and referer trying to close their quotes and start lines of their own.
    const std::string hostile = "GET /?q=%22 HTTP/1.1\r\nHost: x\r\nUser-Agent: a\" 200 1 \"b\x1b[2J\x7f\xff\r\n"
                                "Referer: \\\"x\r\n\r\n";
    EXPECT_EQ(StatusOf(RawExchange(port, hostile)), 200);
    EXPECT_TRUE(PostScore(port, "ann", 100));
    // A raw control byte and a quote in the path itself, not percent-encoded: the request is
    // answered as an unknown page and must still be logged escaped.
    EXPECT_EQ(StatusOf(RawExchange(port, "GET /\x01\" HTTP/1.1\r\nHost: x\r\n\r\n")), 404);
    EXPECT_GT(Upload(port, FakeReplay("a\"nn", "ok 100 1 600")), 0);
    // The check's line must be in the log before the server is told to end, or the count of one
    // check below could fail.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(log).find("check of replay") != std::string::npos; }));
    server.Kill(SIGTERM);

    // Inside quotes the pattern takes either a character other than quote and backslash, or \x
    // with two lowercase hex digits. A backslash must therefore be written as \x5c, which keeps
    // the escapes unambiguous.
    const std::regex combined(R"(^(\S+) - - \[\d\d/[A-Z][a-z][a-z]/\d{4}:\d\d:\d\d:\d\d \+0000\] ("(?:[^"\\]|\\x[0-9a-f]{2})*") (\d{3}) (\d+|-) ("(?:[^"\\]|\\x[0-9a-f]{2})*") ("(?:[^"\\]|\\x[0-9a-f]{2})*")$)");
    std::vector<std::string> requests, checks;
    const std::string text = ReadFile(log);
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = text.substr(at, nl - at);
        for (unsigned char ch : line) ASSERT_TRUE(ch >= 0x20 && ch < 0x7f) << line;
        // Sorts the lines: check reports, other lines of the program itself (dropped), and the
        // rest, which must be requests.
        if (line.rfind("zerov-scores: check of replay", 0) == 0) checks.push_back(line);
        else if (line.rfind("zerov-scores:", 0) != 0) requests.push_back(line);
    }
    // The hostile GET, the post, the 404 and the upload. A line break smuggled into a header would
    // show as a fifth line.
    ASSERT_EQ(requests.size(), 4u) << text;
    for (const std::string& line : requests) EXPECT_TRUE(std::regex_match(line, combined)) << line;
    EXPECT_NE(requests[0].find("\"GET /?q=%22 HTTP/1.1\" 200 "), std::string::npos) << requests[0];
    // The referer comes before the user agent. Its sent text \"x becomes \x5c\x22x, while
    // printable characters such as "[2J" stay as they are.
    EXPECT_NE(requests[0].find("\"\\x5c\\x22x\" \"a\\x22 200 1 \\x22b\\x1b[2J\\x7f\\xff\""), std::string::npos)
        << requests[0];
    // 7 is the length of the body "stored\n", and "-" stands for the referer that was not sent.
    EXPECT_NE(requests[1].find("\"POST /scores/vavuzerora_mac.php HTTP/1.0\" 200 7 \"-\" \"vopapost/1.0\""),
              std::string::npos) << requests[1];
    EXPECT_NE(requests[2].find("\"GET /\\x01\\x22 HTTP/1.1\" 404 "), std::string::npos) << requests[2];
    ASSERT_EQ(checks.size(), 1u) << text;
    EXPECT_TRUE(std::regex_match(checks[0], std::regex(R"(zerov-scores: check of replay 1 by "a\\x22nn": verified in \d+\.\d{3} s.*)")))
        << checks[0];
}

TEST(OperatorPages, HealthFollowsPostgresqlAndItsPasswordIsNeverLogged) {
    PgCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error();
    TempDir dir;
    const std::string log = dir.File("server.log");
    // The cluster trusts its socket's users: any password is taken, and must not be shown.
    std::string uri = cluster.Uri();
    // 10 is the length of "user=zerov". The text must be present in the URI, since replace throws
    // when find gives npos.
    uri.replace(uri.find("user=zerov"), 10, "user=zerov&password=sekrit-word-42");
    ScoreServerProcess server(uri, {"--checker", "/bin/false"}, "", 0, log);
    ASSERT_TRUE(server.running()) << ReadFile(log);
    // Shows that the store works through this URI, so that the 503 answers below come from
    // stopping the cluster.
    EXPECT_TRUE(PostScore(server.port(), "ann", 100));
    std::string r = RawExchange(server.port(), GetRequest("/healthz"));
    EXPECT_EQ(StatusOf(r), 200);
    EXPECT_EQ(BodyOf(r), "ok\n");
    cluster.Stop();
    r = RawExchangeFrom("127.0.0.1", server.port(), GetRequest("/healthz"), 8000);
    EXPECT_EQ(StatusOf(r), 503) << r;
    EXPECT_EQ(StatusOf(RawExchangeFrom("127.0.0.1", server.port(), GetRequest("/"), 8000)), 503);
    const std::string metrics = BodyOf(RawExchangeFrom("127.0.0.1", server.port(), GetRequest("/metrics"), 8000));
    // How many operations failed is not fixed, so the test asks only that the counter no longer
    // reads 0.
    EXPECT_EQ(metrics.find("zerov_scores_store_errors_total 0\n"), std::string::npos) << metrics;
    server.Kill(SIGTERM);
    const std::string text = ReadFile(log);
    // Proves that the log was written and read, without which the password's absence would mean
    // nothing.
    EXPECT_NE(text.find("GET /healthz"), std::string::npos);
    EXPECT_EQ(text.find("sekrit"), std::string::npos) << text;
}

// ---- Moderation and backups on a running server ----

class Operations : public ::testing::Test {
protected:
    // Must stay the first member: the two below are initialised from it, and being destroyed last
    // it outlives them.
    TempDir dir_;
    std::string checker_ = WriteFakeChecker(dir_.path());
    std::string db_ = dir_.File("scores.db");
};

// Follows one player with two rows, "Rude" 900 and "rude " 3131, through hiding by id, hiding by
// name and unhiding, all from the command line while the server keeps running on the same file.
TEST_F(Operations, AHiddenRowLeavesEveryBoardAndPageAndComesBack) {
    ScoreServerProcess server(db_, {"--checker", checker_, "--post-limit", "0", "--upload-wait", "2000"});
    ASSERT_TRUE(server.running());
    const int port = server.port();
    ASSERT_TRUE(PostScore(port, "Rude", 900, 4));
    ASSERT_TRUE(PostScore(port, "ann", 500));
    ASSERT_TRUE(PostScore(port, "rude ", 3131));
    // The fake verdict gives score 900 and wave 4, the same as the first row's point and level, so
    // the replay verifies that row.
    const int64_t replay = Upload(port, FakeReplay("Rude", "ok 900 4 600"));
    ASSERT_GT(replay, 0);
    // The file is served only once its replay is verified, so a 200 here means that the check has
    // finished and been recorded.
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(RawExchange(port, GetRequest("/replays/" + std::to_string(replay)))) == 200; }));
    std::string listed;
    ASSERT_EQ(RunScores({"list", "--db", db_}, &listed), 0) << listed;
    EXPECT_NE(listed.find("1\tRude\t900\t4\t"), std::string::npos) << listed;

    // Asks seven views in a fixed order: the board page, its JSON, the game's table, the player's
    // page, the replay's page, its file, and the replay list. Only the first three look for
    // `what`; the others answer for the player or the replay whatever is passed.
    auto seen = [&](const std::string& what) {
        const std::string id = std::to_string(replay);
        return std::vector<bool>{
            BodyOf(RawExchange(port, GetRequest("/?scores=all&per=game"))).find(what) != std::string::npos,
            BodyOf(RawExchange(port, GetRequest("/api/scores.json?scores=all&per=game"))).find(what) != std::string::npos,
            Fetch(port).find(what) != std::string::npos,
            StatusOf(RawExchange(port, GetRequest("/player/rude?scores=all"))) == 200,
            StatusOf(RawExchange(port, GetRequest("/replay/" + id))) == 200,
            StatusOf(RawExchange(port, GetRequest("/replays/" + id))) == 200,
            BodyOf(RawExchange(port, GetRequest("/api/replays.json"))).find("Rude") != std::string::npos,
        };
    };
    const std::vector<bool> all(7, true), none(7, false);
    EXPECT_EQ(seen("900"), all);
    // Row 1 by its id, while the server runs: gone everywhere, its verified replay too.
    std::string out;
    EXPECT_EQ(RunScores({"hide", "1", "--db", db_}, &out), 0) << out;
    // The fourth view stays true: the player's page still has the 3131 row, which hiding row 1 did
    // not touch.
    EXPECT_EQ(seen("900"), std::vector<bool>({false, false, false, true, false, false, false}));
    EXPECT_NE(Fetch(port).find("ann\n500\n"), std::string::npos);
    ASSERT_EQ(RunScores({"list", "--hidden", "--db", db_}, &listed), 0);
    EXPECT_NE(listed.find("1\tRude\t900\t4\t"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("ann"), std::string::npos) << listed;
    // By name, as the board matches names: every row of the player.
    EXPECT_EQ(RunScores({"hide", "--player", " RUDE", "--db", db_}, &out), 0) << out;
    // Two, although row 1 was hidden already: the count is of the player's matching rows, not of
    // those that changed.
    EXPECT_NE(out.find("2 rows"), std::string::npos) << out;
    EXPECT_EQ(seen("3131"), none);
    // An id that no row has exits with 1, while a malformed one exits with 2 and is not cut short
    // to row 1.
    EXPECT_EQ(RunScores({"hide", "99", "--db", db_}, &out), 1);
    EXPECT_EQ(RunScores({"hide", "1x", "--db", db_}, &out), 2);
    // Kept: shown again as they were.
    EXPECT_EQ(RunScores({"unhide", "--player", "rude", "--db", db_}, &out), 0) << out;
    EXPECT_EQ(seen("900"), all);
    EXPECT_NE(BodyOf(RawExchange(port, GetRequest("/player/rude?scores=all"))).find("3131"), std::string::npos);
}

// Takes a snapshot of what was acknowledged, copies the store while a thread keeps posting, and
// requires the snapshot in the restored copy. Rows acknowledged during the copy may be in it or
// not, so nothing is claimed about them.
TEST_F(Operations, ABackupTakenWhilePostsGoOnRestoresEveryAcknowledgedRowAndReplay) {
    std::set<std::string> acked_rows;
    std::set<int64_t> acked_replays;
    std::mutex m;
    std::atomic<bool> stop{false};
    std::set<std::string> before_rows;
    std::set<int64_t> before_replays;
    {
        ScoreServerProcess server(db_, {"--checker", checker_, "--post-limit", "0", "--upload-wait", "0"});
        ASSERT_TRUE(server.running());
        const int port = server.port();
        std::thread poster([&] {
            for (int i = 0; !stop && i < 5000; ++i) {
                const std::string name = "p" + std::to_string(i);
                // A name is recorded only after its answer, and the lock is held just for the
                // insert, so the main thread can look at the sets while a request is under way.
                if (PostScore(port, name, 1000 + i)) {
                    std::lock_guard<std::mutex> lock(m);
                    acked_rows.insert(name);
                }
                // Every fifth post brings a replay whose verdict matches its own row: i = 5 gives
                // "ok 1005 1 600" for p5 with 1005 points at level 1.
                if (i % 5 == 0) {
                    FakeGame g;
                    g.player = name, g.verdict = "ok " + std::to_string(1000 + i) + " 1 600";
                    g.size = 20000;   // bodies big enough that a copy takes a while
                    if (const int64_t id = Upload(port, g.Bytes()); id > 0) {
                        std::lock_guard<std::mutex> lock(m);
                        acked_replays.insert(id);
                    }
                }
            }
        });
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> lock(m);
            return acked_rows.size() >= 40 && acked_replays.size() >= 4;
        }));
        {
            std::lock_guard<std::mutex> lock(m);
            // Must be taken before the backup starts, since only what was acknowledged by then is
            // certain to belong in the copy.
            before_rows = acked_rows, before_replays = acked_replays;
        }
        std::string out;
        const int status = RunScores({"backup", dir_.File("copy.db"), "--db", db_}, &out);
        const size_t after_copy = [&] {
            std::lock_guard<std::mutex> lock(m);
            return acked_rows.size();
        }();
        // The poster never paused for the copy (how many posts land while it runs depends on the
        // machine's speed); the server takes more of them after it, as before it.
        EXPECT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> lock(m);
            return acked_rows.size() >= after_copy + 10;
        })) << "posts stopped with the copy";
        // The thread is stopped and joined before the backup's status is asserted: a failed ASSERT
        // leaves the test at once, and destroying a thread still joinable would end the whole
        // program.
        stop = true;
        poster.join();
        ASSERT_EQ(status, 0) << out;
        // A store in use is not overwritten.
        EXPECT_EQ(RunScores({"restore", dir_.File("copy.db"), "--db", db_}, &out), 1);
        EXPECT_NE(out.find("stop it first"), std::string::npos) << out;
    }
    // Into a fresh place, and a fresh server on it.
    const std::string restored = dir_.File("restored/scores.db");
    std::filesystem::create_directories(dir_.File("restored"));
    std::string out;
    ASSERT_EQ(RunScores({"restore", dir_.File("copy.db"), "--db", restored}, &out), 0) << out;
    ScoreServerProcess fresh(restored, {"--checker", checker_});
    ASSERT_TRUE(fresh.running());
    EXPECT_EQ(StatusOf(RawExchange(fresh.port(), GetRequest("/healthz"))), 200);
    std::string error;
    auto store = scores::OpenStore(restored, error);
    ASSERT_TRUE(store) << error;
    scores::BoardQuery q;
    // Far above the 5000 rows the poster can make, so one read returns the whole board.
    q.limit = 100000;
    const auto rows = store->ReadBoard(q);
    ASSERT_TRUE(rows);
    std::set<std::string> names;
    for (const scores::ScoreRow& r : *rows) names.insert(r.name);
    for (const std::string& name : before_rows) EXPECT_TRUE(names.count(name)) << name;
    std::set<int64_t> replays;
    for (const scores::ReplayInfo& r : store->Replays()) {
        // Uploads made by the poster are recognised by their size of 20000.
        if (r.size == 20000) replays.insert(r.id);
    }
    for (int64_t id : before_replays) EXPECT_TRUE(replays.count(id)) << id;
    // The copies' bodies are whole: the fresh server checks or serves them.
    EXPECT_TRUE(WaitUntil([&] { return store->PendingJobs() == 0; }, 20000));
    for (int64_t id : before_replays) {
        EXPECT_EQ(StatusOf(RawExchange(fresh.port(), GetRequest("/replays/" + std::to_string(id)))), 200) << id;
    }
}

TEST_F(Operations, RestoreRefusesWhatIsNotAStoreAndPostgresqlPointsToPgDump) {
    const std::string junk = dir_.File("junk.db");
    FILE* f = std::fopen(junk.c_str(), "w");
    ASSERT_TRUE(f);
    // Plain words instead of a database header, so the refusal must come from looking at the
    // content, not from the file being absent as in the next case.
    std::fputs("not a database at all, just words that go on for a while ...........................", f);
    std::fclose(f);
    std::string out;
    EXPECT_EQ(RunScores({"restore", junk, "--db", db_}, &out), 1) << out;
    EXPECT_EQ(RunScores({"restore", dir_.File("missing.db"), "--db", db_}, &out), 1) << out;
    EXPECT_EQ(RunScores({"backup", dir_.File("x.db"), "--db", dir_.File("missing.db")}, &out), 1) << out;
    // A failed backup must leave no file behind that could be taken for a good copy.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("x.db")));
    EXPECT_EQ(RunScores({"backup", dir_.File("x.db"), "--db", "postgresql://u:secret@h/db"}, &out), 1);
    EXPECT_NE(out.find("pg_dump"), std::string::npos) << out;
    // The error may speak of the database but must not repeat the password from its URI.
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;
    // Without a target file the command line itself is wrong: exit status 2, as for the malformed
    // id, against 1 for an operation that failed.
    EXPECT_EQ(RunScores({"backup", "--db", db_}, &out), 2);
}
