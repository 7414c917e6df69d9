// Starts the real zerov-scores on a free port of 127.0.0.1 for a test, and speaks raw
// HTTP to it, from 127.0.0.1 or another loopback address. Every wait is bounded; the server
// is killed when the object goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef ZV_SCORES_BIN
#error "the tests need the path of zerov-scores"
#endif

class ScoreServerProcess {
public:
    // `args` come after --listen 127.0.0.1:0 --db `db` (a file or a postgresql:// address).
    // The server's own temporary files (the checkers' scratch folder) go in `tmp` when one
    // is given, else in a folder removed with this object, even when the server is killed.
    // With `open_files`, the server runs under that open-files limit (soft and hard).
    ScoreServerProcess(const std::string& db, std::vector<std::string> args = {}, const std::string& tmp = "",
                       long open_files = 0) {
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
            if (open_files > 0) {
                const rlimit files{rlim_t(open_files), rlim_t(open_files)};
                ::setrlimit(RLIMIT_NOFILE, &files);
            }
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<std::string> all = {ZV_SCORES_BIN, "--listen", "127.0.0.1:0", "--db", db};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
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

// The id the server gave an upload ("stored ID"), 0 when it refused it.
inline int64_t Upload(int port, const std::string& replay) {
    const std::string r = RawExchange(port, RawPost("/replays", replay));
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

// The head of a replay as the game writes it (magic, format version, game version, logic id,
// player), then "FAKE:" and what the stand-in checker below is to answer.
inline std::string FakeReplay(const std::string& player, const std::string& verdict) {
    std::string r = "ZVREPLAY";
    r += '\x01', r += '\x00';
    r += '\x03', r += "1.0";
    r += std::string("\x11\x22\x33\x44\x55\x66\x77\x08", 8);
    r += char(player.size()), r += player;
    return r + "FAKE:" + verdict + "\n";
}

// A stand-in for `zerov-vexon --replay FILE --check`, written into `dir`: it answers as the
// file's FAKE: line says ("ok S W F", "diverge", "damaged", "hang", "limits", "slow S W F"),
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
