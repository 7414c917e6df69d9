// Starts the real zerov-scores on a free port of 127.0.0.1 for a test, and speaks raw
// HTTP to it, from 127.0.0.1 or another loopback address. Every wait is bounded; the server
// is killed when the object goes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef ZV_SCORES_BIN
#error "the tests need the path of zerov-scores"
#endif

// In a child just forked: becomes zerov-scores with `args`, its standard output (and with
// `errors_too` its standard error) going into the pipe `out`. Does not come back.
[[noreturn]] inline void ExecScores(std::vector<std::string> args, const int out[2], bool errors_too) {
    ::dup2(out[1], 1);
    if (errors_too) ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    args.insert(args.begin(), ZV_SCORES_BIN);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

class ScoreServerProcess {
public:
    // `args` come after --listen 127.0.0.1:0 --db `db` (a file or a postgresql:// address).
    // The server's own temporary files (the checkers' scratch folder) go in `tmp` when one
    // is given, else in a folder removed with this object, even when the server is killed.
    // With `open_files`, the server runs under that open-files limit (soft and hard); with
    // `log`, its standard error goes to that file.
    ScoreServerProcess(const std::string& db, std::vector<std::string> args = {}, const std::string& tmp = "",
                       long open_files = 0, const std::string& log = "") {
        char tmpl[] = "/tmp/zv-server-XXXXXX";
        if (!tmp.empty()) {
            tmp_ = tmp;
        } else if (::mkdtemp(tmpl)) {
            tmp_ = own_tmp_ = tmpl;
        }
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = started_ = ::fork();
        if (pid_ == 0) {
            if (!tmp_.empty()) ::setenv("TMPDIR", tmp_.c_str(), 1);
            if (!log.empty()) {
                const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
                if (fd >= 0) ::dup2(fd, 2);
            }
            if (open_files > 0) {
                const rlimit files{rlim_t(open_files), rlim_t(open_files)};
                ::setrlimit(RLIMIT_NOFILE, &files);
            }
            std::vector<std::string> all = {"--listen", "127.0.0.1:0", "--db", db};
            all.insert(all.end(), args.begin(), args.end());
            ExecScores(all, out, false);
        }
        ::close(out[1]);
        // The first line names the port; five seconds at most.
        std::string line;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            char buf[256];
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, size_t(n));
        }
        ::close(out[0]);
        banner_ = line.substr(0, line.find('\n'));
        const std::string tag = "listening on 127.0.0.1:";
        size_t at = line.find(tag);
        if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + tag.size());
    }
    // A clean stop (the server removes its scratch folder), forced after two seconds.
    ~ScoreServerProcess() {
        Kill(SIGTERM, 200);
        std::error_code ec;
        if (!own_tmp_.empty()) std::filesystem::remove_all(own_tmp_, ec);
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& tmp() const { return tmp_; }
    // The checkers' scratch folder of this server (zerov-scores-PID-XXXXXX); empty when none.
    std::string Scratch() const {
        std::error_code ec;
        const std::string prefix = "zerov-scores-" + std::to_string(started_) + "-";
        for (std::filesystem::directory_iterator it(tmp_, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().rfind(prefix, 0) == 0) return it->path().string();
        }
        return "";
    }
    // Runs of the stand-in checker below (WriteFakeChecker) under this server: lines of the
    // log it keeps in its home, the one place it may write in.
    int FakeChecks() const {
        FILE* f = std::fopen((Scratch() + "/home/checks.log").c_str(), "r");
        if (!f) return 0;
        int lines = 0;
        for (int c; (c = std::fgetc(f)) != EOF;) lines += c == '\n';
        std::fclose(f);
        return lines;
    }
    bool running() const { return pid_ > 0 && port_ > 0; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The line the server printed when it started listening.
    const std::string& banner() const { return banner_; }
    // Sends the signal and waits (`tries` times 10 ms) for the process to end; one that
    // outlives the wait is killed.
    void Kill(int sig, int tries = 500) {
        if (pid_ <= 0) return;
        ::kill(pid_, sig);
        bool ended = false;
        for (int i = 0; i < tries && !ended; ++i) {
            ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!ended) ::usleep(10000);
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1, started_ = -1;
    int port_ = 0;
    std::string tmp_, own_tmp_;
    std::string banner_;
};

// A socket bound to the loopback address `from`, not yet connected; -1 on failure.
inline int SocketFrom(const std::string& from) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    const int one = 1;   // the port is picked at connect, as without bind
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connects `fd` to 127.0.0.1:`port`.
inline bool ConnectTo(int fd, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// A socket connected to 127.0.0.1:`port` from the loopback address `from`; -1 on failure.
inline int ConnectFrom(const std::string& from, int port) {
    const int fd = SocketFrom(from);
    if (fd >= 0 && !ConnectTo(fd, port)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes `request` from the loopback address `from` and returns everything the server
// sends until it closes (`wait_ms` at most). Empty when nothing could be connected.
inline std::string RawExchangeFrom(const std::string& from, int port, const std::string& request, int wait_ms = 3000) {
    int fd = ConnectFrom(from, port);
    std::string got;
    if (fd >= 0) {
        size_t sent = 0;
        while (sent < request.size()) {
            ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
    }
    if (fd >= 0) ::close(fd);
    return got;
}

inline std::string RawExchange(int port, const std::string& request) { return RawExchangeFrom("127.0.0.1", port, request); }

// A form POST as the game words it, with any body.
inline std::string FormRequest(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\n"
           "Content-type: application/x-www-form-urlencoded\r\nUser-agent: vopapost/1.0\r\n"
           "Content-length: " + std::to_string(body.size()) + "\r\nPragma: no-cache\r\nConnection: keep-alive\r\n\r\n" +
           body + "\r\n\r\n";
}

inline int StatusOf(const std::string& response) {
    if (response.rfind("HTTP/1.", 0) != 0 || response.size() < 12) return 0;
    return std::atoi(response.c_str() + 9);
}

// A request with a raw body (a replay upload).
inline std::string RawPost(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string GetRequest(const std::string& path) { return "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"; }

inline std::string BodyOf(const std::string& response) {
    size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// The id the server gave an upload ("stored ID"), 0 when it refused it. A server that waits
// for the verdict before answering needs a `wait_ms` longer than its wait.
inline int64_t Upload(int port, const std::string& replay, int wait_ms = 3000) {
    const std::string r = RawExchangeFrom("127.0.0.1", port, RawPost("/replays", replay), wait_ms);
    const std::string body = BodyOf(r);
    if (StatusOf(r) != 200 || body.rfind("stored ", 0) != 0) return 0;
    return std::atoll(body.c_str() + 7);
}

// A fresh folder for one test's database, removed afterwards.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/zv-scores-XXXXXX";
        path_ = ::mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// ---- Replays for the server's checkers ----

// A whole replay file in the game's layout (docs/replay-format.md) around what the stand-in
// checker below is to answer, carried as the text of a start caption ("FAKE:" and the
// verdict). Each one is a game of its own unless its start, input or outcome are set alike.
struct FakeGame {
    struct Event {
        uint32_t frame;
        uint8_t code, flags;
    };
    std::string player = "ace";
    std::string verdict;
    std::string game_version = "1.0";
    uint64_t logic_id = 0x0877665544332211ull;
    int64_t date = 1765800000;
    uint64_t rng = NextSeed();
    std::vector<uint32_t> start_values = GameStart();
    int32_t score = 0, wave = 1;
    uint32_t frames = 600;
    uint8_t end = 1;
    std::vector<Event> events = {{5, 'A', 3}, {40, 'A', 0}, {41, ' ', 3}};
    uint64_t outcome = 0;          // seeds the checkpoints; 0: the same as `rng`
    bool padded_deltas = false;    // frame deltas over 30 with a redundant varint byte
    size_t size = 0;               // grow to exactly this many bytes with more key events

    // The start of a game begun from the menu: the ship in the centre at rest, the first
    // ship's idle flame, the HUD at its full size; everything else 0.
    static std::vector<uint32_t> GameStart() {
        std::vector<uint32_t> v(29, 0);
        auto real = [&v](size_t i, float f) { std::memcpy(&v[i], &f, 4); };
        real(0, 512.0f), real(1, 386.0f), real(14, 1.0f);
        v[5] = 6;   // Thrusting
        return v;
    }
    static uint64_t NextSeed() {
        static std::atomic<uint64_t> n{0};
        return 0x5eed000000ull + ++n;
    }
    static uint32_t Crc32(const std::string& b) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char x : b) {
            c ^= x;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    }
    std::string Bytes() const {
        std::vector<Event> all = events;
        if (size > 0) {
            // Extra bytes: two per event (codes 1 to 255 held in each frame, frame after frame),
            // the first three when the count is odd (a delta of 31 or more takes a varint byte).
            const size_t base = Build(events).size();
            if (size >= base + 2) {
                const size_t extra = size - base;
                uint32_t frame = (all.empty() ? 0 : all.back().frame) + (extra % 2 ? 31 : 1);
                int code = 1;
                for (size_t added = 0; added + 2 <= extra; added += added == 0 && extra % 2 ? 3 : 2) {
                    all.push_back({frame, uint8_t(code), 1});
                    if (++code == 256) code = 1, ++frame;
                }
            }
        }
        return Build(all);
    }

private:
    std::string Build(const std::vector<Event>& evs) const {
        std::string b = "ZVREPLAY";
        auto u = [&b](uint64_t v, int n) {
            for (int i = 0; i < n; ++i) b += char(uint8_t(v >> (8 * i)));
        };
        auto text = [&b](const std::string& t) { b += char(t.size()), b += t; };
        u(1, 2);
        text(game_version);
        u(logic_id, 8);
        text(player);
        u(uint64_t(date), 8);
        u(rng, 8);
        u(start_values.size(), 2);
        for (uint32_t v : start_values) u(v, 4);
        b += std::string(65, '\0');   // no key held or hit, no close request
        b += '\x01';                   // one caption, at 0,0, carrying the verdict
        b += std::string(24, '\0');
        text("FAKE:" + verdict + "\n");
        u(uint32_t(score), 4), u(uint32_t(wave), 4), u(frames, 4), u(end, 1);
        std::string ev;
        uint32_t last = 0;
        for (const Event& e : evs) {
            const uint32_t delta = e.frame - last;
            last = e.frame;
            if (delta < 31) {
                ev += char(delta << 3 | e.flags);
            } else {
                ev += char(31 << 3 | e.flags);
                uint32_t more = delta - 31;
                while (more >= 0x80) ev += char(more | 0x80), more >>= 7;
                if (padded_deltas) ev += char(more | 0x80), more = 0;   // a byte that adds nothing
                ev += char(more);
            }
            ev += char(e.code);
        }
        u(evs.size(), 4), u(ev.size(), 4);
        b += ev;
        u(frames / 60, 4);
        for (uint32_t i = 0; i < frames / 60; ++i) u((outcome ? outcome : rng) * 1000003 + i, 8);
        u(Crc32(b), 4);
        return b;
    }
};

inline std::string FakeReplay(const std::string& player, const std::string& verdict) {
    FakeGame g;
    g.player = player, g.verdict = verdict;
    return g.Bytes();
}

// A stand-in for `zerov-vexon --replay FILE --check`, written into `dir`: it answers as the
// file's FAKE: line says ("ok S W F", "diverge", "damaged", "hang", "limits", "slow S W F",
// "wait SECONDS S W F", "otherbuild" as another build's replay that diverged, "exitthree"),
// and logs every run to checks.log in its home (see ScoreServerProcess::FakeChecks).
inline std::string WriteFakeChecker(const std::string& dir) {
    const std::string path = dir + "/fake-checker.sh";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return "";
    std::fprintf(f, "%s",
                 "#!/bin/sh\n"
                 "[ \"$1\" = --replay ] && [ \"$3\" = --check ] || { echo \"usage: --replay FILE --check\"; exit 2; }\n"
                 "tag=$(grep -a -o 'FAKE:[a-z0-9 ]*' \"$2\" | head -n 1 | cut -c6-)\n"
                 "echo \"$tag\" >> \"$HOME/checks.log\"\n"
                 "set -- $tag\n"
                 "case \"$1\" in\n"
                 "  ok) echo \"ok $2 $3 $4\"; exit 0;;\n"
                 "  slow) sleep 0.2; echo \"ok $2 $3 $4\"; exit 0;;\n"
                 "  wait) sleep $2; echo \"ok $3 $4 $5\"; exit 0;;\n"
                 "  otherbuild) echo \"unverifiable: recorded by another build, diverged at frame 600\"; exit 3;;\n"
                 "  exitthree) echo \"diverged at frame 600\"; exit 3;;\n"
                 "  diverge) echo \"checkpoint differs at frame 600\"; exit 1;;\n"
                 "  damaged) echo \"damaged (checksum mismatch)\"; exit 2;;\n"
                 "  hang) sleep 60; echo \"ok 1 1 1\"; exit 0;;\n"
                 "  limits) echo \"ok $(ulimit -t) $(ulimit -v) 1\"; exit 0;;\n"
                 "esac\n"
                 "echo \"not a replay file\"; exit 2\n");
    std::fclose(f);
    ::chmod(path.c_str(), 0755);
    return path;
}

// Polls `done` every 20 ms for at most `ms`; its last answer.
template <class F>
bool WaitUntil(F done, int ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return done();
        ::usleep(20000);
    }
    return true;
}
