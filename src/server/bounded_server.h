// The HTTP server of zerov-scores: cpp-httplib's server with every connection read through
// a stream that caps the bytes a request may take and the time it may last, and one reply
// per connection.
#pragma once

#include <httplib.h>

namespace scores {

struct ConnectionLimits {
    size_t max_request_bytes = 16 * 1024;   // request line, headers and body together
    int silence_ms = 5000;                  // longest wait for the next bytes
    int request_ms = 10000;                 // whole request, however it trickles in
    int write_ms = 5000;
};

class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(ConnectionLimits limits = {}) : limits_(limits) {}
    // After binding: lets `n` connections wait to be accepted, so a burst of clients is
    // not dropped and left to retry a second later.
    void WidenBacklog(int n);

private:
    bool process_and_close_socket(socket_t sock) override;
    ConnectionLimits limits_;
};

}  // namespace scores
