// One thread polls every connection while its request arrives and answers the slow, the
// oversized, the encoded and the too-many itself; workers only ever see whole requests, so
// a client that trickles bytes holds no worker. When the server is full, the client group
// holding the most gives way to one holding less. Replies are followed by a short drain, so
// closing does not reset the connection under the reply.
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
#include <ctime>

#include "server/metrics.h"
#include "server/request_log.h"

namespace scores {
namespace {

constexpr int kDrainMs = 1000;
constexpr int kListenPauseMs = 100;   // out of descriptors: how long accepting rests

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
    return PlainAddress(text);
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
        case 415: return "Unsupported Media Type";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// An error reply, sent in one go if the socket takes it; never waits.
void SendError(int fd, int status, const char* why) {
    const std::string text =
        std::to_string(status) + " " + Reason(status) + (why && *why ? std::string(": ") + why : "") + "\n";
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                              "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
                              "\r\nConnection: close\r\n\r\n" + text;
    (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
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

void BoundedServer::CloseConnection(Connection& c) {
    if (c.fd < 0) return;
    ::close(c.fd);
    c.fd = -1;
    std::string().swap(c.bytes);
    buffered_ -= c.counted;
    if (!c.trusted) holdings_.Change(c.group, -1, -(long long)c.counted);
    c.counted = 0;
    --open_;
    if (auto it = open_per_group_.find(c.group); it != open_per_group_.end() && --it->second <= 0) {
        open_per_group_.erase(it);
    }
    listen_paused_until_ = 0;   // a descriptor is free again
}

void BoundedServer::Refuse(Connection& c, int status, const char* why, long long now) {
    SendError(c.fd, status, why);
    // Counted and logged as answered requests are, with what came of the request line.
    const size_t eol = c.bytes.find("\r\n");
    const std::string line = eol == std::string::npos ? std::string() : c.bytes.substr(0, std::min<size_t>(eol, 2048));
    const size_t sp = line.find(' ');
    CountRequest(sp == std::string::npos ? std::string() : line.substr(sp + 1, line.find(' ', sp + 1) - sp - 1),
                 status);
    WriteLogLine(CombinedLine(c.ip, std::time(nullptr), line, status, 0, "", ""));
    ::shutdown(c.fd, SHUT_WR);
    c.draining = true;
    buffered_ -= c.counted;
    if (!c.trusted) holdings_.Change(c.group, 0, -(long long)c.counted);
    c.counted = 0;
    std::string().swap(c.bytes);
    c.deadline = now + kDrainMs;
}

bool BoundedServer::ShedFrom(const std::string& group, std::vector<Connection>& pending, bool bytes) {
    Connection* pick = nullptr;
    for (Connection& c : pending) {
        if (c.fd < 0 || c.trusted || c.group != group || (bytes && c.counted == 0)) continue;
        // Answered ones first, then the oldest.
        if (!pick || (c.draining && !pick->draining) ||
            (c.draining == pick->draining && c.since < pick->since)) {
            pick = &c;
        }
    }
    if (!pick) return false;
    if (!pick->draining) SendError(pick->fd, 503, "the server is full, try again later");
    CloseConnection(*pick);
    return true;
}

bool BoundedServer::MakeRoom(const Connection& c, size_t n, std::vector<Connection>& pending) {
    while (buffered_ + n > limits_.max_buffered) {
        const std::optional<std::string> most = holdings_.MostBytes();
        const size_t mine = c.trusted ? 0 : holdings_.Bytes(c.group);
        if (!most || *most == c.group || holdings_.Bytes(*most) <= mine + n || !ShedFrom(*most, pending, true)) {
            return false;
        }
    }
    return true;
}

void BoundedServer::Accept(std::vector<Connection>& pending) {
    for (;;) {
        // Full, and nobody the poller holds could make room: wait for a connection to close.
        if (open_ >= limits_.max_open && holdings_.empty()) return;
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        int fd = ::accept4(svr_sock_, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors (or kernel memory): rest rather than spin on a waiting connection.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                listen_paused_until_ = NowMs() + kListenPauseMs;
            }
            return;   // EAGAIN: nothing more waiting
        }
        const std::string ip = PeerAddress(a);
        Connection c;
        c.fd = fd;
        c.ip = ip;
        c.group = AddressGroup(ip);
        c.trusted = !limits_.trusted_proxy.empty() && ip == limits_.trusted_proxy;
        const auto open = open_per_group_.find(c.group);
        const int held = open == open_per_group_.end() ? 0 : open->second;
        if (!c.trusted && limits_.per_address > 0 && held >= limits_.per_address) {
            ::close(fd);   // over its share: closed at once, nothing read
            ++g_connections_refused;
            continue;
        }
        if (open_ >= limits_.max_open) {
            // Full: the group holding the most connections gives up its oldest, if it holds
            // more than this one's, so that a new client is always let in.
            const std::optional<std::string> most = holdings_.MostConnections();
            const int mine = c.trusted ? 0 : holdings_.Connections(c.group);
            if (!most || holdings_.Connections(*most) <= mine || !ShedFrom(*most, pending, false)) {
                ::close(fd);
                continue;
            }
        }
        ++open_per_group_[c.group];
        ++open_;
        if (!c.trusted) holdings_.Change(c.group, 1, 0);
        const long long now = NowMs();
        c.since = now;
        c.head_deadline = now + limits_.head_ms;
        c.deadline = now + std::max(limits_.head_ms, limits_.request_ms);
        pending.push_back(std::move(c));
    }
}

long long BoundedServer::Deadline(const Connection& c) const {
    if (c.draining) return c.deadline;
    if (c.head_end == 0) return std::min(c.head_deadline, c.deadline);
    if (limits_.min_body_rate == 0) return c.deadline;
    // The body: a grace as long as the head's, then it must keep up the least rate.
    const long long body = (long long)(std::max(c.bytes.size(), c.head_end) - c.head_end);
    return std::min(c.deadline, c.body_from + limits_.head_ms + body * 1000 / (long long)limits_.min_body_rate);
}

BoundedServer::Next BoundedServer::Examine(Connection& c, long long now, int& status, const char*& why) {
    why = "";
    if (c.head_end == 0) {
        // Only what arrived since the last look is searched, however the head trickles in.
        const size_t from = c.looked;
        c.looked = c.bytes.size();
        const size_t end = c.bytes.find("\r\n\r\n", from >= 3 ? from - 3 : 0);
        // Every line of the head ends in CR LF: the HTTP library skips a line that ends in
        // a bare LF and reads on, and would find headers in what was taken for the body.
        const size_t upto = std::min(end, c.bytes.size());
        for (size_t lf = c.bytes.find('\n', from); lf < upto; lf = c.bytes.find('\n', lf + 1)) {
            if (lf == 0 || c.bytes[lf - 1] != '\r') return why = "lines must end in CR LF", status = 400, Next::Refuse;
        }
        if (end == std::string::npos) {
            if (c.bytes.size() > limits_.max_head_bytes) return status = 431, Next::Refuse;
            return Next::Read;
        }
        if (end > limits_.max_head_bytes) return status = 431, Next::Refuse;
        c.head_end = end + 4;
        c.body_from = now;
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
        // Headers: a body is announced by one Content-Length only, and comes as it is.
        long long length = -1;
        size_t at = head.find('\n');
        while (at != std::string::npos && at < head.size()) {
            size_t next = head.find('\n', at + 1);
            std::string line = head.substr(at + 1, (next == std::string::npos ? head.size() : next) - at - 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = Lower(line.substr(0, colon));
                name.erase(0, name.find_first_not_of(" \t"));
                name.erase(name.find_last_not_of(" \t") + 1);
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(" \t"));
                value.erase(value.find_last_not_of(" \t") + 1);
                if (name == "transfer-encoding") return status = 411, Next::Refuse;
                // The HTTP library would unpack a gzip or brotli body, to any size, before
                // anything could look at it: bodies are taken only as they are sent.
                if (name == "content-encoding" && Lower(value) != "identity") {
                    return why = "send the body unencoded", status = 415, Next::Refuse;
                }
                // A large body is raw bytes; as a form the HTTP library would cap it at 8 KB.
                if (name == "content-type" && large != large_bodies_.end() &&
                    Lower(value).rfind("application/x-www-form-urlencoded", 0) == 0) {
                    return why = "send application/octet-stream", status = 415, Next::Refuse;
                }
                if (name == "content-length") {
                    if (length >= 0 || value.empty() || value.size() > 12 ||
                        value.find_first_not_of("0123456789") != std::string::npos) {
                        return status = 400, Next::Refuse;
                    }
                    length = std::stoll(value);
                }
            }
            at = next;
        }
        length = std::max(length, 0LL);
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
            // Answered connections come back from the workers to drain; their bytes are gone.
            std::lock_guard<std::mutex> lock(m_);
            if (stopping_) break;
            while (!done_.empty()) {
                Connection& c = pending.emplace_back(std::move(done_.front()));
                done_.pop_front();
                buffered_ -= c.counted;
                c.counted = 0;
                if (!c.trusted) holdings_.Change(c.group, 1, 0);
            }
        }
        const long long now = NowMs();
        long long next = now + 1000;
        // The listener rests while out of descriptors, and while full with nobody to shed.
        bool listening = open_ < limits_.max_open || !holdings_.empty();
        if (listen_paused_until_ > now) listening = false, next = std::min(next, listen_paused_until_);
        fds.clear();
        fds.push_back({wake_[0], POLLIN, 0});
        fds.push_back({svr_sock_, short(listening ? POLLIN : 0), 0});
        for (const Connection& c : pending) {
            fds.push_back({c.fd, POLLIN, 0});
            next = std::min(next, Deadline(c));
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
            if (c.fd < 0) continue;   // shed to make room
            const short ev = fds[i + 2].revents;
            const long long t = NowMs();
            int status = 0;
            const char* why = "";
            Next what = Next::Read;
            if (ev) {
                const size_t room = c.draining ? sizeof buf
                                    : c.head_end == 0 ? limits_.max_head_bytes + 1 - std::min(c.bytes.size(), limits_.max_head_bytes)
                                                      : c.need + 4 - std::min(c.bytes.size(), c.need);
                ssize_t n = ::recv(c.fd, buf, std::min(sizeof buf, std::max<size_t>(room, 1)), 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    CloseConnection(c);   // the client left (or finished after our reply)
                    continue;
                }
                if (n > 0 && !c.draining) {
                    // The budget counts memory taken, so the string's growth (it doubles).
                    const size_t want = c.bytes.size() + size_t(n), had = c.bytes.capacity();
                    if (MakeRoom(c, want > had ? std::max(want, 2 * had) - had : 0, pending)) {
                        c.bytes.append(buf, size_t(n));
                        const size_t grown = c.bytes.capacity() - std::min(c.bytes.capacity(), c.counted);
                        c.counted += grown;
                        buffered_ += grown;
                        if (!c.trusted) holdings_.Change(c.group, 0, (long long)grown);
                    } else {
                        what = Next::Refuse, status = 503, why = "the server is full, try again later";
                    }
                }
            }
            if (c.draining) {
                if (t >= c.deadline) CloseConnection(c);
                continue;
            }
            if (what == Next::Read) what = Examine(c, t, status, why);
            if (what == Next::Read && t >= Deadline(c)) what = Next::Refuse, status = 408, why = "too slow";
            if (what == Next::Dispatch) {
                // Its bytes stay counted in buffered_ until the worker is done with them.
                if (!c.trusted) holdings_.Change(c.group, -1, -(long long)c.counted);
                {
                    std::lock_guard<std::mutex> lock(m_);
                    ready_.push_back(std::move(c));
                }
                c.fd = -1;
                cv_.notify_one();
            } else if (what == Next::Refuse) {
                Refuse(c, status, why, t);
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
    for (Connection& c : pending) {
        if (c.fd >= 0) ::close(c.fd);
    }
    pending.clear();
    open_per_group_.clear();
    open_ = 0;
    buffered_ = 0;
    holdings_ = Holdings();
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
            c.bytes.resize(c.need);
            GatheredStream stream(c.fd, std::move(c.bytes), limits_.write_ms);
            bool closed = false;
            process_request(stream, true, closed, [](httplib::Request&) {});
        }
        // Our FIN ends the reply; the poller takes in what the client still sends, then closes.
        ::shutdown(c.fd, SHUT_WR);
        c.draining = true;
        std::string().swap(c.bytes);
        c.deadline = NowMs() + kDrainMs;
        {
            std::lock_guard<std::mutex> lock(m_);
            done_.push_back(std::move(c));
        }
        (void)!::write(wake_[1], "x", 1);
    }
}

}  // namespace scores
