// One thread polls every connection while its request arrives and answers the slow, the
// oversized and the too-many itself; workers only ever see whole requests, so a client
// that trickles bytes holds no worker. Replies are followed by a short drain, so closing
// does not reset the connection under the reply.
#include "server/bounded_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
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

constexpr int kDrainMs = 1000;

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool WaitFor(int fd, short events, int ms) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, ms);
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

std::string PeerAddress(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr, text, sizeof text);
    } else if (a.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr, text, sizeof text);
    }
    return text;
}

void Address(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    port = 0;
    if ((peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
              : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len)) != 0) {
        return;
    }
    ip = PeerAddress(a);
    if (a.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
}

// A whole request already read, then the socket for the reply.
class GatheredStream : public httplib::Stream {
public:
    GatheredStream(int fd, std::string request, int write_ms)
        : fd_(fd), request_(std::move(request)), write_ms_(write_ms) {}

    bool is_readable() const override { return pos_ < request_.size(); }
    bool is_writable() const override { return WaitFor(fd_, POLLOUT, write_ms_); }

    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, request_.size() - pos_);
        std::memcpy(ptr, request_.data() + pos_, n);
        pos_ += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(fd_, POLLOUT, write_ms_)) return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    int fd_;
    std::string request_;
    size_t pos_ = 0;
    int write_ms_;
};

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* Reason(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type (send application/octet-stream)";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}

}  // namespace

BoundedServer::BoundedServer(ConnectionLimits limits) : limits_(std::move(limits)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

BoundedServer::~BoundedServer() {
    Stop();
    for (int fd : wake_) {
        if (fd >= 0) ::close(fd);
    }
}

void BoundedServer::AllowLargeBody(const std::string& path, size_t bytes, int ms) { large_bodies_[path] = {bytes, ms}; }

void BoundedServer::WidenBacklog(int n) { ::listen(svr_sock_, n); }

void BoundedServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
}

int BoundedServer::Count(const std::string& ip) {
    auto it = open_per_ip_.find(ip);
    return it == open_per_ip_.end() ? 0 : it->second;
}

void BoundedServer::CloseConnection(Connection& c) {
    if (c.fd < 0) return;
    ::close(c.fd);
    c.fd = -1;
    std::lock_guard<std::mutex> lock(m_);
    if (--open_per_ip_[c.ip] <= 0) open_per_ip_.erase(c.ip);
}

void BoundedServer::Accept(std::vector<Connection>& pending) {
    for (;;) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        int fd = ::accept4(svr_sock_, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;   // EAGAIN: nothing more waiting (or out of descriptors: try at the next wake)
        }
        const std::string ip = PeerAddress(a);
        std::lock_guard<std::mutex> lock(m_);
        const bool capped = limits_.per_address > 0 && ip != limits_.trusted_proxy && Count(ip) >= limits_.per_address;
        if (capped || int(pending.size()) >= limits_.max_pending) {
            ::close(fd);   // over its share: closed at once, nothing read
            continue;
        }
        ++open_per_ip_[ip];
        Connection c;
        c.fd = fd;
        c.ip = ip;
        const long long now = NowMs();
        c.head_deadline = now + limits_.head_ms;
        c.deadline = now + std::max(limits_.head_ms, limits_.request_ms);
        pending.push_back(std::move(c));
    }
}

BoundedServer::Next BoundedServer::Examine(Connection& c, int& status) {
    if (c.head_end == 0) {
        size_t end = c.bytes.find("\r\n\r\n");
        size_t skip = 4;
        const size_t lf = c.bytes.find("\n\n");
        if (lf != std::string::npos && (end == std::string::npos || lf < end)) end = lf, skip = 2;
        if (end == std::string::npos) {
            if (c.bytes.size() > limits_.max_head_bytes) return status = 431, Next::Refuse;
            return Next::Read;
        }
        if (end > limits_.max_head_bytes) return status = 431, Next::Refuse;
        c.head_end = end + skip;
        const std::string head = c.bytes.substr(0, end);
        // Request line: METHOD PATH VERSION; the body cap depends on where it goes.
        const size_t sp1 = head.find(' ');
        const size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
        if (sp2 == std::string::npos) return status = 400, Next::Refuse;
        const std::string method = head.substr(0, sp1);
        std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        path = path.substr(0, path.find('?'));
        size_t cap = limits_.max_body_bytes;
        int ms = limits_.request_ms;
        const auto large = large_bodies_.find(path);
        if (method == "POST" && large != large_bodies_.end()) cap = large->second.first, ms = large->second.second;
        c.deadline = c.head_deadline - limits_.head_ms + std::max(ms, limits_.head_ms);
        // Headers: a body is announced by Content-Length only.
        long long length = 0;
        size_t at = head.find('\n');
        while (at != std::string::npos && at < head.size()) {
            size_t next = head.find('\n', at + 1);
            std::string line = head.substr(at + 1, (next == std::string::npos ? head.size() : next) - at - 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                const std::string name = Lower(line.substr(0, colon));
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(" \t"));
                value.erase(value.find_last_not_of(" \t") + 1);
                if (name == "transfer-encoding") return status = 411, Next::Refuse;
                // A large body is raw bytes; as a form the HTTP library would cap it at 8 KB.
                if (name == "content-type" && large != large_bodies_.end() &&
                    Lower(value).rfind("application/x-www-form-urlencoded", 0) == 0) {
                    return status = 415, Next::Refuse;
                }
                if (name == "content-length") {
                    if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos) {
                        return status = 400, Next::Refuse;
                    }
                    length = std::stoll(value);
                }
            }
            at = next;
        }
        if (size_t(length) > cap) return status = 413, Next::Refuse;
        c.need = c.head_end + size_t(length);
    }
    return c.bytes.size() >= c.need ? Next::Dispatch : Next::Read;
}

bool BoundedServer::Serve() {
    if (svr_sock_ == INVALID_SOCKET || wake_[0] < 0) return false;
    ::fcntl(svr_sock_, F_SETFL, ::fcntl(svr_sock_, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> lock(m_);
        if (stopping_) return true;
    }
    for (int i = 0; i < std::max(1, limits_.workers); ++i) workers_.emplace_back([this] { Worker(); });

    std::vector<Connection> pending;
    std::vector<pollfd> fds;
    char buf[65536];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (stopping_) break;
            while (!done_.empty()) {
                pending.push_back(std::move(done_.front()));
                done_.pop_front();
            }
        }
        const long long now = NowMs();
        long long next = now + 1000;
        fds.clear();
        fds.push_back({wake_[0], POLLIN, 0});
        fds.push_back({svr_sock_, short(int(pending.size()) < limits_.max_pending ? POLLIN : 0), 0});
        for (const Connection& c : pending) {
            fds.push_back({c.fd, POLLIN, 0});
            next = std::min(next, c.head_end == 0 && !c.draining ? std::min(c.head_deadline, c.deadline) : c.deadline);
        }
        const int r = ::poll(fds.data(), fds.size(), int(std::clamp(next - now, 0LL, 1000LL)));
        if (r < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            while (::read(wake_[0], buf, sizeof buf) > 0) {
            }
        }
        const size_t polled = pending.size();
        if (fds[1].revents & POLLIN) Accept(pending);

        for (size_t i = 0; i < polled; ++i) {
            Connection& c = pending[i];
            const short ev = fds[i + 2].revents;
            const long long t = NowMs();
            if (ev) {
                const size_t room = c.draining ? sizeof buf
                                    : c.head_end == 0 ? limits_.max_head_bytes + 1 - std::min(c.bytes.size(), limits_.max_head_bytes)
                                                      : c.need + 4 - std::min(c.bytes.size(), c.need);
                ssize_t n = ::recv(c.fd, buf, std::min(sizeof buf, std::max<size_t>(room, 1)), 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    CloseConnection(c);   // the client left (or finished after our reply)
                    continue;
                }
                if (n > 0 && !c.draining) c.bytes.append(buf, size_t(n));
            }
            if (c.draining) {
                if (t >= c.deadline) CloseConnection(c);
                continue;
            }
            int status = 0;
            Next what = Examine(c, status);
            if (what == Next::Read && ((c.head_end == 0 && t >= c.head_deadline) || t >= c.deadline)) {
                what = Next::Refuse, status = 408;
            }
            if (what == Next::Dispatch) {
                {
                    std::lock_guard<std::mutex> lock(m_);
                    ready_.push_back(std::move(c));
                }
                c.fd = -1;
                cv_.notify_one();
            } else if (what == Next::Refuse) {
                const std::string text = std::to_string(status) + " " + Reason(status) + "\n";
                const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                                          "\r\nContent-Type: text/plain\r\nContent-Length: " +
                                          std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
                (void)!::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                ::shutdown(c.fd, SHUT_WR);
                c.draining = true;
                c.bytes.clear();
                c.deadline = t + kDrainMs;
            }
        }
        pending.erase(std::remove_if(pending.begin(), pending.end(), [](const Connection& c) { return c.fd < 0; }),
                      pending.end());
    }

    // Stopping: workers finish what they hold, every connection is closed.
    cv_.notify_all();
    for (std::thread& w : workers_) w.join();
    workers_.clear();
    std::lock_guard<std::mutex> lock(m_);
    for (auto* list : {&ready_, &done_}) {
        for (Connection& c : *list) ::close(c.fd);
        list->clear();
    }
    for (Connection& c : pending) ::close(c.fd);
    open_per_ip_.clear();
    return true;
}

void BoundedServer::Worker() {
    for (;;) {
        Connection c;
        {
            std::unique_lock<std::mutex> lock(m_);
            cv_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
            if (ready_.empty()) return;
            c = std::move(ready_.front());
            ready_.pop_front();
        }
        {
            GatheredStream stream(c.fd, c.bytes.substr(0, c.need), limits_.write_ms);
            bool closed = false;
            process_request(stream, true, closed, [](httplib::Request&) {});
        }
        // Our FIN ends the reply; the poller takes in what the client still sends, then closes.
        ::shutdown(c.fd, SHUT_WR);
        c.draining = true;
        c.bytes.clear();
        c.deadline = NowMs() + kDrainMs;
        {
            std::lock_guard<std::mutex> lock(m_);
            done_.push_back(std::move(c));
        }
        (void)!::write(wake_[1], "x", 1);
    }
}

}  // namespace scores
