// A small stand-in for the score server on 127.0.0.1: a thread that takes connections,
// records each request and answers it with a scripted behaviour. Every wait is bounded,
// and the destructor stops the thread even while a behaviour is still running.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakePeer {
public:
    class Conn {
    public:
        Conn(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
        // Sends everything unless the client stops taking data for two seconds or the peer stops.
        bool Send(const std::string& bytes) {
            size_t done = 0;
            while (done < bytes.size() && !stop_) {
                pollfd p{fd_, POLLOUT, 0};
                if (::poll(&p, 1, 2000) != 1) return false;
                ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) return false;
                done += size_t(n);
            }
            return done == bytes.size();
        }
        // Sleeps up to `ms`, ending early when the peer is being stopped; false then.
        bool Pause(int ms) {
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (std::chrono::steady_clock::now() < until) {
                if (stop_) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return !stop_;
        }

    private:
        int fd_;
        const std::atomic<bool>& stop_;
    };
    using Behaviour = std::function<void(Conn&, const std::string& request)>;

    explicit FakePeer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~FakePeer() {
        stop_ = true;
        thread_.join();
        ::close(listen_fd_);
    }
    int port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(m_);
        return requests_;
    }

    // The usual HTTP head before a body.
    static std::string Head() { return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Served-By: fake\r\n\r\n"; }
    // The head of a web server in front of the score server: the body's length, and the
    // connection kept for a next request.
    static std::string Head(size_t content_length) {
        return "HTTP/1.1 200 OK\r\nServer: proxy\r\nContent-Type: text/plain\r\nContent-Length: " +
               std::to_string(content_length) + "\r\nConnection: keep-alive\r\n\r\n";
    }
    // Answers with `pieces`, 30 ms apart so that each arrives on its own, then keeps the
    // connection open and idle until the peer stops, as a keep-alive server waiting for the
    // next request does.
    static Behaviour AnswerAndStay(std::vector<std::string> pieces) {
        return [pieces](Conn& c, const std::string&) {
            for (const std::string& piece : pieces) {
                if (!c.Send(piece) || !c.Pause(30)) return;
            }
            c.Pause(60000);
        };
    }

private:
    void Run() {
        std::vector<std::thread> conns;
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) continue;
            // Requests are recorded in the order they arrive; each connection then runs
            // its behaviour on a thread of its own, so a slow one holds up no other.
            std::string request = ReadRequest(fd);
            {
                std::lock_guard<std::mutex> lock(m_);
                requests_.push_back(request);
            }
            conns.emplace_back([this, fd, request] {
                Conn c(fd, stop_);
                behaviour_(c, request);
                ::close(fd);
            });
        }
        for (std::thread& t : conns) t.join();
    }
    // The head up to its empty line, then as many body bytes as announced and the four
    // bytes of the two line ends after it; at most one second.
    std::string ReadRequest(int fd) {
        std::string got;
        size_t want = std::string::npos;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!stop_ && std::chrono::steady_clock::now() < until && (want == std::string::npos || got.size() < want)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, size_t(n));
            size_t end = got.find("\r\n\r\n");
            if (want == std::string::npos && end != std::string::npos) {
                size_t cl = got.find("Content-length: ");
                size_t body = cl == std::string::npos ? 0 : std::strtoul(got.c_str() + cl + 16, nullptr, 10);
                want = end + 4 + body + 4;
            }
        }
        return got;
    }

    Behaviour behaviour_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<std::string> requests_;
    std::thread thread_;
};
