// Starts the real zerov-scores on a free port of 127.0.0.1 for a test, and speaks raw
// HTTP to it. Every wait is bounded; the server is killed when the object goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef ZV_SCORES_BIN
#error "the tests need the path of zerov-scores"
#endif

class ScoreServerProcess {
public:
    // `args` come after --listen 127.0.0.1:0 --db `db`.
    ScoreServerProcess(const std::string& db, std::vector<std::string> args = {}) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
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
        const std::string tag = "listening on 127.0.0.1:";
        size_t at = line.find(tag);
        if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + tag.size());
    }
    ~ScoreServerProcess() { Kill(SIGKILL); }
    int port() const { return port_; }
    bool running() const { return pid_ > 0 && port_ > 0; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Sends the signal and waits (at most five seconds) for the process to end.
    void Kill(int sig) {
        if (pid_ <= 0) return;
        ::kill(pid_, sig);
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
            ::usleep(10000);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Writes `request` and returns everything the server sends until it closes (three seconds
// at most). Empty when nothing could be connected.
inline std::string RawExchange(int port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        size_t sent = 0;
        while (sent < request.size()) {
            ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
    }
    ::close(fd);
    return got;
}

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

inline std::string BodyOf(const std::string& response) {
    size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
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

private:
    std::string path_;
};
