// The HTTP server of zerov-scores: cpp-httplib's request handling behind an accept loop of
// our own that caps each client address's open connections, gathers every request whole
// (head within a deadline, body within its size cap) before a worker sees it, and gives one
// reply per connection.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scores {

struct ConnectionLimits {
    int per_address = 8;                     // open connections per client address; more are closed at once
    int head_ms = 3000;                      // the request head must be in by then
    int request_ms = 10000;                  // the whole request, however it trickles in
    int write_ms = 5000;                     // longest wait for the client to take reply bytes
    size_t max_head_bytes = 16 * 1024;       // request line and headers
    size_t max_body_bytes = 16 * 1024;       // a body, unless its path allows more
    int max_pending = 2048;                  // connections being read, all addresses together
    int workers = 16;                        // requests answered at once
    std::string trusted_proxy;               // an address whose connections are not capped
};

class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(ConnectionLimits limits = {});
    ~BoundedServer() override;

    // Requests for `path` (exactly) may carry up to `bytes` of body and take `ms` to arrive.
    void AllowLargeBody(const std::string& path, size_t bytes, int ms);
    // After binding: lets `n` connections wait to be accepted.
    void WidenBacklog(int n);
    // Serves until Stop(); false when the server could not start.
    bool Serve();
    void Stop();

    const ConnectionLimits& limits() const { return limits_; }

private:
    struct Connection {
        int fd = -1;
        std::string ip;
        std::string bytes;           // what has arrived so far
        size_t head_end = 0;         // end of the head once it is in, else 0
        size_t need = 0;             // bytes of head and body together once known
        long long head_deadline = 0, deadline = 0;   // steady milliseconds
        bool draining = false;       // replied; reading what the client still sends, then closing
    };

    // What to do with a connection after new bytes arrived: keep reading, hand it to a
    // worker, or answer it here with an error.
    enum class Next { Read, Dispatch, Refuse };
    Next Examine(Connection& c, int& status);
    void Accept(std::vector<Connection>& pending);
    void CloseConnection(Connection& c);
    void Worker();
    int Count(const std::string& ip);

    ConnectionLimits limits_;
    std::map<std::string, std::pair<size_t, int>> large_bodies_;
    int wake_[2] = {-1, -1};
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Connection> ready_, done_;
    std::map<std::string, int> open_per_ip_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace scores
