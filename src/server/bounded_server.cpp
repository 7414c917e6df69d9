// One request per connection, read through a capped, time-limited stream, so that a
// client sending endless headers or trickling bytes is cut off instead of held.
#include "server/bounded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace scores {
namespace {

using Clock = std::chrono::steady_clock;

int MsUntil(Clock::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return ms > 0 ? int(std::min<long long>(ms, 1 << 30)) : 0;
}

bool WaitFor(int fd, short events, int ms) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, ms);
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

void Address(const sockaddr_storage& a, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (a.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

class BoundedStream : public httplib::Stream {
public:
    BoundedStream(int fd, const ConnectionLimits& limits)
        : fd_(fd), limits_(limits), left_(limits.max_request_bytes),
          deadline_(Clock::now() + std::chrono::milliseconds(limits.request_ms)) {}

    bool is_readable() const override { return pos_ < len_ || (left_ > 0 && WaitFor(fd_, POLLIN, ReadWait())); }
    bool is_writable() const override { return WaitFor(fd_, POLLOUT, limits_.write_ms); }

    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == len_) {
            // Past the cap or the deadline the request simply ends; the parser refuses it.
            if (left_ == 0 || !WaitFor(fd_, POLLIN, ReadWait())) return 0;
            ssize_t n;
            do {
                n = ::recv(fd_, buf_, std::min(sizeof buf_, left_), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            pos_ = 0, len_ = size_t(n);
            left_ -= size_t(n);
        }
        const size_t n = std::min(size, len_ - pos_);
        std::memcpy(ptr, buf_ + pos_, n);
        pos_ += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!WaitFor(fd_, POLLOUT, limits_.write_ms)) return -1;
        ssize_t n;
        do {
            n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        port = 0;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) Address(a, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        port = 0;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) Address(a, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    int ReadWait() const { return std::min(limits_.silence_ms, MsUntil(deadline_)); }

    int fd_;
    ConnectionLimits limits_;
    size_t left_;
    Clock::time_point deadline_;
    char buf_[4096];
    size_t pos_ = 0, len_ = 0;
};

}  // namespace

void BoundedServer::WidenBacklog(int n) { ::listen(svr_sock_, n); }

bool BoundedServer::process_and_close_socket(socket_t sock) {
    bool ok = false;
    {
        BoundedStream stream(sock, limits_);
        bool closed = false;
        ok = process_request(stream, true, closed, [](httplib::Request&) {});
    }
    // Finish the reply with our FIN, then take in what the client still sends (the game
    // adds a line end after its body) for a moment, so that closing does not reset the
    // connection under the reply.
    ::shutdown(sock, SHUT_WR);
    char sink[4096];
    for (int i = 0; i < 16 && WaitFor(sock, POLLIN, 200); ++i) {
        if (::recv(sock, sink, sizeof sink, 0) <= 0) break;
    }
    ::close(sock);
    return ok;
}

}  // namespace scores
