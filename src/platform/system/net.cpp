// TCP for the online high-score table: name lookup and line-based streams, every wait bounded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace plat {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, never negative.
int MsLeft(SteadyClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

// Waits for `events` on fd until the deadline; retries when a signal cuts the wait short.
// Returns the revents, or 0 on time-out or error.
short WaitFor(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, MsLeft(deadline));
        if (r > 0) return p.revents;
        if (r == 0) return 0;
        if (errno != EINTR) return 0;
    }
}

// The silence time-out from now, cut short by the stream's overall deadline.
SteadyClock::time_point WaitUntil(int timeout_ms, int64_t deadline_ns) {
    auto until = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
    if (deadline_ns >= 0) until = std::min(until, SteadyClock::time_point(std::chrono::nanoseconds(deadline_ns)));
    return until;
}

bool PastDeadline(int64_t deadline_ns) {
    return deadline_ns >= 0 && SteadyClock::now() >= SteadyClock::time_point(std::chrono::nanoseconds(deadline_ns));
}

uint32_t LookUp(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return 0;
    uint32_t ip = 0;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            ip = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    ::freeaddrinfo(list);
    return ip;
}

// A look-up running on its own thread; whoever gives up first leaves the rest to the other.
struct Pending {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    uint32_t ip = 0;
};

}  // namespace

uint32_t ResolveHost(const std::string& host, int timeout_ms) {
    if (host.empty() || host.size() > 253 || host.find('\0') != std::string::npos) return 0;
    in_addr numeric{};
    if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) return ntohl(numeric.s_addr);

    // getaddrinfo cannot be told to give up, so it runs aside and we wait only so long.
    auto pending = std::make_shared<Pending>();
    try {
        std::thread([pending, host] {
            uint32_t ip = LookUp(host);
            std::lock_guard<std::mutex> lock(pending->m);
            pending->ip = ip;
            pending->done = true;
            pending->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return 0;
    }
    std::unique_lock<std::mutex> lock(pending->m);
    pending->cv.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)), [&] { return pending->done; });
    return pending->done ? pending->ip : 0;
}

TcpStream::TcpStream(int fd) : fd_(fd) {}

TcpStream::~TcpStream() { ::close(fd_); }

std::unique_ptr<TcpStream> TcpStream::Connect(uint32_t ipv4, int port, int timeout_ms) {
    if (ipv4 == 0 || port <= 0 || port > 65535) return nullptr;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(ipv4);
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (r != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            ::close(fd);
            return nullptr;
        }
        short ev = WaitFor(fd, POLLOUT, deadline);
        int err = 0;
        socklen_t len = sizeof err;
        if (!(ev & POLLOUT) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            return nullptr;
        }
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto s = std::unique_ptr<TcpStream>(new TcpStream(fd));
    s->timeout_ms_ = std::max(timeout_ms, 0);
    return s;
}

void TcpStream::SetTimeout(int ms) { timeout_ms_ = std::max(ms, 0); }

void TcpStream::SetDeadline(int ms) {
    deadline_ns_ = ms < 0 ? -1
                          : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                (SteadyClock::now() + std::chrono::milliseconds(ms)).time_since_epoch())
                                .count();
}

void TcpStream::SetMaxLine(size_t n) { max_line_ = std::max<size_t>(n, 1); }

void TcpStream::SetReadLimit(size_t n) { left_ = n; }

bool TcpStream::WriteBytes(const void* data, size_t n) {
    if (closed_) return false;
    if (PastDeadline(deadline_ns_)) {
        closed_ = true;
        return false;
    }
    auto deadline = WaitUntil(timeout_ms_, deadline_ns_);
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t sent = ::send(fd_, p, n, MSG_NOSIGNAL);
        if (sent > 0) {
            p += sent;
            n -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && (WaitFor(fd_, POLLOUT, deadline) & POLLOUT)) {
            continue;
        }
        return false;   // the peer is gone, or it stopped taking data for too long
    }
    return true;
}

bool TcpStream::WriteLine(const std::string& s) {
    std::string bytes = s;   // a char is already the low 8 bits
    bytes += "\r\n";
    return WriteBytes(bytes.data(), bytes.size());
}

// Reads whatever arrives within the time-out; false (and the stream counts as ended) when
// nothing does, the peer closed, or the connection failed.
bool TcpStream::Fill() {
    if (closed_) return false;
    if (pos_ > 0 && pos_ == buf_.size()) {
        buf_.clear();
        pos_ = 0;
    } else if (pos_ > 65536) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    if (PastDeadline(deadline_ns_)) {
        closed_ = true;
        return false;
    }
    auto deadline = WaitUntil(timeout_ms_, deadline_ns_);
    for (;;) {
        char chunk[4096];
        ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got > 0) {
            buf_.append(chunk, static_cast<size_t>(got));
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd_, POLLIN, deadline) != 0) continue;
        closed_ = true;
        return false;
    }
}

std::string TcpStream::ReadLine() {
    // A peer that never sends a line end cannot make us gather without limit: past
    // max_line_ the bytes are only looked at for the end of the line.
    std::string line;
    bool cut = false;
    for (;;) {
        while (pos_ < buf_.size() && left_ > 0) {
            char c = buf_[pos_++];
            if (left_ != kUnlimited) --left_;
            if (c == '\n' || c == '\0') return line;
            if (c == '\r' || cut) continue;
            line.push_back(c);
            cut = line.size() >= max_line_;
        }
        // The last byte allowed ends the line as the peer's close would.
        if (left_ == 0 || !Fill()) return line;
    }
}

bool TcpStream::Eof() {
    // Past the read limit nothing more comes, whatever the peer does. Otherwise only the
    // peer's close (or silence past the time-out) tells, so with nothing buffered this
    // waits, within the stream's limits, for either.
    if (left_ == 0) return true;
    if (pos_ < buf_.size()) return false;
    return !Fill();
}

}  // namespace plat
