// The HTTP server of zerov-scores: cpp-httplib's request handling behind an accept loop of
// our own that caps each client address's open connections and the server's in all, gathers
// every request whole (head within a deadline, body at a least rate and within its size cap,
// never encoded) before a worker sees it, sheds the clients holding the most when full, and
// gives one reply per connection.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/holdings.h"

namespace scores {

struct ConnectionLimits {
    int per_address = 8;                     // open connections per client address (IPv6: /64); more are closed
    int head_ms = 3000;                      // the request head must be in by then; a body's grace as long
    int request_ms = 10000;                  // the whole request, however it trickles in
    size_t min_body_rate = 8 * 1024;         // bytes a second a body must keep up once its grace is over
    int write_ms = 5000;                     // longest wait for the client to take reply bytes
    size_t max_head_bytes = 16 * 1024;       // request line and headers
    size_t max_body_bytes = 16 * 1024;       // a body, unless its path allows more
    int max_open = 1024;                     // connections held, all addresses together (see ConnectionsFor)
    size_t max_buffered = 64 << 20;          // memory for requests being read or answered, all together
    int workers = 16;                        // requests answered at once
    std::string trusted_proxy;               // an address whose connections are neither capped nor shed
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
        std::string ip;              // the peer's address
        std::string group;           // the client's address group (AddressGroup)
        bool trusted = false;        // from the trusted proxy: never capped, never shed
        std::string bytes;           // what has arrived so far
        size_t counted = 0;          // memory they take, as counted in buffered_
        size_t looked = 0;           // bytes searched for the end of the head so far
        size_t head_end = 0;         // end of the head once it is in, else 0
        size_t need = 0;             // bytes of head and body together once known
        long long since = 0;         // accepted, steady milliseconds
        long long head_deadline = 0, deadline = 0;   // steady milliseconds
        long long body_from = 0;     // when the head was in
        bool draining = false;       // replied; reading what the client still sends, then closing
    };

    // What to do with a connection after new bytes arrived: keep reading, hand it to a
    // worker, or answer it here with an error.
    enum class Next { Read, Dispatch, Refuse };
    Next Examine(Connection& c, long long now, int& status, const char*& why);
    // When the request still being read is cut with 408 (or a drain ends).
    long long Deadline(const Connection& c) const;

    // Connections the poller holds (all but those handed to workers); the poller's
    // thread alone uses these.
    void Accept(std::vector<Connection>& pending);
    void CloseConnection(Connection& c);
    void Refuse(Connection& c, int status, const char* why, long long now);
    // Whether `n` more bytes for `c` fit the byte budget, after making room by shedding
    // from the group holding the most bytes if that holds more than c's group would.
    // (Bytes here are memory taken for requests, counted as their strings' capacity.)
    bool MakeRoom(const Connection& c, size_t n, std::vector<Connection>& pending);
    // Closes the oldest connection of `group` (answered ones first; with `bytes`, one that
    // holds bytes); false when it holds none.
    bool ShedFrom(const std::string& group, std::vector<Connection>& pending, bool bytes);
    void Worker();

    ConnectionLimits limits_;
    std::map<std::string, std::pair<size_t, int>> large_bodies_;
    int wake_[2] = {-1, -1};

    // The poller's tally: every open connection per group and in all, the bytes held in
    // all (also those with workers), and what each group holds of the poller's own.
    std::unordered_map<std::string, int> open_per_group_;
    int open_ = 0;
    size_t buffered_ = 0;
    Holdings holdings_;
    long long listen_paused_until_ = 0;   // out of descriptors: accept nothing until then

    // Between the poller and the workers.
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Connection> ready_, done_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace scores
