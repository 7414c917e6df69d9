// TCP streams against a tiny server on 127.0.0.1, run from the test thread itself: the
// kernel completes a connection into the listen queue, so no second thread is needed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// A server for one client, which owns both its listening and its accepted descriptor. The order of
// use matters: construct it, connect a client to port(), call Accept, and only then Send, Receive
// or ClosePeer, since peer_ is -1 until Accept has succeeded.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(kLoopback);
        // Port 0 makes the kernel pick a free port, so runs side by side don't collide.
        // getsockname below reads back the number it chose.
        a.sin_port = 0;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() {
        // peer_ is -1 before Accept and again after ClosePeer, so a descriptor that is already
        // closed isn't closed a second time.
        if (peer_ >= 0) ::close(peer_);
        ::close(fd_);
    }
    int port() const { return port_; }
    // Takes the waiting connection (at most one second's wait).
    bool Accept() {
        pollfd p{fd_, POLLIN, 0};
        // accept alone would block for good if no client came; the poll turns that into a false
        // return after 1000 ms.
        if (::poll(&p, 1, 1000) != 1) return false;
        peer_ = ::accept(fd_, nullptr, nullptr);
        return peer_ >= 0;
    }
    void Send(const std::string& bytes) {
        // With MSG_NOSIGNAL a vanished client gives an error here instead of a SIGPIPE that ends
        // the test program. A failed ASSERT leaves only Send, so the calling test runs on.
        ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void ClosePeer() {
        ::close(peer_);
        peer_ = -1;
    }
    // Everything the client sent, until `n` bytes or a second has passed.
    std::string Receive(size_t n) {
        std::string got;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (got.size() < n && std::chrono::steady_clock::now() < until) {
            pollfd p{peer_, POLLIN, 0};
            // Waiting in slices of 100 ms brings control back to the loop condition, which is what
            // enforces the one-second limit.
            if (::poll(&p, 1, 100) != 1) continue;
            char buf[256];
            ssize_t r = ::recv(peer_, buf, sizeof buf, 0);
            // Zero means the client closed and a negative value is an error; either way the bytes
            // gathered so far are returned.
            if (r <= 0) break;
            got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }

private:
    int fd_ = -1;
    int peer_ = -1;
    int port_ = 0;
};

long MsSince(std::chrono::steady_clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
}

// The text mixes both line ends, holds a blank line and stops without a line end. The blank line
// reads as "", just as a read past the end does, so only Eof can tell the two apart.
TEST(Tcp, ReadsLinesEndedByCrLfOrLfThenSeesTheClose) {
    Listener server;
    auto s = plat::TcpStream::Connect(kLoopback, server.port(), 1000);
    ASSERT_TRUE(s);
    ASSERT_TRUE(server.Accept());
    server.Send("hello\r\nworld\nblank next\r\n\r\nlast");
    server.ClosePeer();
    std::vector<std::string> lines;
    // The guard stops the loop after 10 lines, so a stream that never reports its end fails the
    // comparison instead of hanging the test.
    for (int guard = 0; !s->Eof() && guard < 10; ++guard) lines.push_back(s->ReadLine());
    EXPECT_EQ(lines, (std::vector<std::string>{"hello", "world", "blank next", "", "last"}));
    EXPECT_TRUE(s->Eof());
    EXPECT_EQ(s->ReadLine(), "");
}

TEST(Tcp, WritesLinesWithCrLf) {
    Listener server;
    auto s = plat::TcpStream::Connect(kLoopback, server.port(), 1000);
    ASSERT_TRUE(s);
    ASSERT_TRUE(server.Accept());
    EXPECT_TRUE(s->WriteLine("PUT ACE 12000"));
    EXPECT_TRUE(s->WriteBytes("ok", 2));
    // 17 is 13 characters of text, 2 for the CR LF that WriteLine adds, and the 2 bytes of "ok",
    // to which WriteBytes adds nothing.
    EXPECT_EQ(server.Receive(17), "PUT ACE 12000\r\nok");
}

TEST(Tcp, PeerClosingEndsTheStream) {
    Listener server;
    auto s = plat::TcpStream::Connect(kLoopback, server.port(), 1000);
    ASSERT_TRUE(s);
    ASSERT_TRUE(server.Accept());
    server.ClosePeer();
    EXPECT_EQ(s->ReadLine(), "");
    EXPECT_TRUE(s->Eof());
    // Writing to a closed peer fails without killing the process (no SIGPIPE).
    std::string chunk(65536, 'x');
    bool failed = false;
    // The first writes may still succeed, because the kernel can buffer data before it learns that
    // the other side is gone. Hence up to 50 chunks of 64 KiB are tried until one fails.
    for (int i = 0; i < 50 && !failed; ++i) failed = !s->WriteBytes(chunk.data(), chunk.size());
    EXPECT_TRUE(failed);
}

TEST(Tcp, SilentServerRunsIntoTheReadTimeout) {
    Listener server;
    auto s = plat::TcpStream::Connect(kLoopback, server.port(), 1000);
    ASSERT_TRUE(s);
    ASSERT_TRUE(server.Accept());
    server.Send("partial");
    EXPECT_FALSE(s->Eof());
    // With 200 ms of silence allowed, ReadLine hands over the unfinished line and the stream then
    // counts as ended, although the server never closed it.
    s->SetTimeout(200);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s->ReadLine(), "partial");   // what came before the silence
    EXPECT_TRUE(s->Eof());
    EXPECT_EQ(s->ReadLine(), "");
    EXPECT_LT(MsSince(start), 5000);       // bounded, not stuck
}

TEST(Tcp, RefusedOrNonsenseConnectionsGiveNothing) {
    int closed_port;
    {
        // The inner scope closes the listener, which leaves a port number that was just in use but
        // has nobody listening on it.
        Listener gone;
        closed_port = gone.port();
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plat::TcpStream::Connect(kLoopback, closed_port, 2000), nullptr);
    EXPECT_LT(MsSince(start), 1500);   // refused at once, not after the time-out
    struct Case {
        uint32_t ip;
        int port;
    };
    // Address 0 and ports outside 1 to 65535 must give null. 70000 matters because cut to 16 bits
    // it would become the valid port 4464.
    for (Case c : {Case{0, 80}, Case{kLoopback, 0}, Case{kLoopback, -5}, Case{kLoopback, 70000}}) {
        EXPECT_EQ(plat::TcpStream::Connect(c.ip, c.port, 100), nullptr) << c.ip << ":" << c.port;
    }
}

TEST(Tcp, ResolveHostGivesTheFirstIpv4AddressOrZero) {
    struct Case {
        const char* host;
        uint32_t ip;
    };
    // Addresses come back in host byte order: 0x0A141E28 is 10, 20, 30, 40 byte by byte. Zero
    // stands for failure, and names under .invalid are reserved so that they don't resolve.
    for (Case c : {Case{"127.0.0.1", kLoopback}, Case{"10.20.30.40", 0x0A141E28u}, Case{"localhost", kLoopback},
                   Case{"no-such-host.invalid", 0}, Case{"", 0}, Case{"999.1.1.1", 0}}) {
        EXPECT_EQ(plat::ResolveHost(c.host, 3000), c.ip) << c.host;
    }
}

TEST(Tcp, OverLongLineIsCutAndTheRestOfItSkipped) {
    Listener server;
    auto s = plat::TcpStream::Connect(kLoopback, server.port(), 1000);
    ASSERT_TRUE(s);
    ASSERT_TRUE(server.Accept());
    // With a limit of 5, "abcdefghij" reads as "abcde", and "fghij" is dropped up to its line end,
    // so the next read starts cleanly at "xy".
    s->SetMaxLine(5);
    server.Send("abcdefghij\r\nxy\n" + std::string(100000, 'z') + "\nend\n");
    server.ClosePeer();
    EXPECT_EQ(s->ReadLine(), "abcde");
    EXPECT_EQ(s->ReadLine(), "xy");
    EXPECT_EQ(s->ReadLine(), "zzzzz");
    EXPECT_EQ(s->ReadLine(), "end");
    EXPECT_TRUE(s->Eof());
}

TEST(Tcp, ReadLimitEndsTheStreamWhileThePeerStaysConnected) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;   // sent 30 ms apart, so each comes in a read of its own
        size_t limit;
        std::vector<std::string> lines;    // read until the stream ends
    };
    // The limit counts raw bytes, line ends included: "abc\ndef\n" is exactly 8. With pieces of 2
    // and 3 bytes, 3 of the 8 are left for "ef\n" of the third. A limit that falls between CR and
    // LF still gives "abc" without the CR, and a limit of 0 ends the stream before any line.
    const std::vector<Case> cases = {
        {"whole lines, more after them", {"abc\ndef\nghi\n"}, 8, {"abc", "def"}},
        {"limit inside a line", {"abc\ndefgh\n"}, 6, {"abc", "de"}},
        {"limit inside CR LF", {"abc\r\ndef\r\n"}, 4, {"abc"}},
        {"over several reads", {"ab", "c\nd", "ef\nrest\n"}, 8, {"abc", "def"}},
        {"nothing allowed", {"abc\n"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Listener server;
        auto s = plat::TcpStream::Connect(kLoopback, server.port(), 1000);
        ASSERT_TRUE(s);
        ASSERT_TRUE(server.Accept());
        s->SetTimeout(1000);
        s->SetReadLimit(c.limit);
        // ReadLine blocks this thread between pieces, so the sending needs a thread of its own.
        std::thread sender([&] {
            for (const std::string& piece : c.pieces) {
                server.Send(piece);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        });
        // The peer never closes: the limit alone must end the stream, and what the peer sent
        // past it must not be read.
        std::vector<std::string> lines;
        for (int guard = 0; !s->Eof() && guard < 10; ++guard) lines.push_back(s->ReadLine());
        // The thread uses server and c by reference, so it must finish before this pass of the
        // loop destroys them.
        sender.join();
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(s->Eof());
        EXPECT_EQ(s->ReadLine(), "");
    }
}

TEST(Tcp, ReadLimitBeyondWhatThePeerSendsEndsAtItsClose) {
    Listener server;
    auto s = plat::TcpStream::Connect(kLoopback, server.port(), 1000);
    ASSERT_TRUE(s);
    ASSERT_TRUE(server.Accept());
    s->SetReadLimit(1000);
    server.Send("only\nthis");
    server.ClosePeer();
    std::vector<std::string> lines;
    // The peer sends only 9 of the 1000 bytes allowed, so here the close ends the stream, and the
    // unfinished "this" still counts as a line.
    for (int guard = 0; !s->Eof() && guard < 10; ++guard) lines.push_back(s->ReadLine());
    EXPECT_EQ(lines, (std::vector<std::string>{"only", "this"}));
}

TEST(Tcp, DeadlineEndsAStreamThatKeepsTrickling) {
    Listener server;
    auto s = plat::TcpStream::Connect(kLoopback, server.port(), 1000);
    ASSERT_TRUE(s);
    ASSERT_TRUE(server.Accept());
    s->SetTimeout(1000);
    s->SetDeadline(300);
    // A byte every 20 ms never lets the silence time-out fire; the deadline still ends it.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // 100 bytes at 20 ms apart last at least 2 seconds, well past the 300 ms deadline, so the
        // reader can't run out of input first.
        for (int i = 0; i < 100 && !stop; ++i) {
            server.Send("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto start = std::chrono::steady_clock::now();
    const std::string got = s->ReadLine();   // waits for a line end that never comes
    const long ms = MsSince(start);
    EXPECT_TRUE(s->Eof());
    // The deadline holds for writing too, even though the peer is still connected.
    EXPECT_FALSE(s->WriteLine("late"));
    // Set before the join, so the thread stops after its current sleep instead of sending the rest
    // of its bytes.
    stop = true;
    trickle.join();
    // Staying under 1000 ms shows that the deadline ended the read, not the silence time-out. At
    // 20 ms a byte, 300 ms makes about 15 bytes, hence the bound of 50 below.
    EXPECT_LT(ms, 1000);
    EXPECT_FALSE(got.empty());
    EXPECT_LT(got.size(), 50u);
}

}  // namespace
