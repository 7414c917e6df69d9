// Load on the score server: 64 concurrent clients posting and fetching against zerov-scores
// on 127.0.0.1, one connection per request as the game makes them, three ways: on SQLite,
// on one PostgreSQL instance, and on two instances sharing that database (a throwaway
// cluster). Reports requests per second, p50 and p99 latency, and rows stored against
// posts acknowledged. ZV_BENCH_SECONDS (per setup) and ZV_BENCH_CLIENTS change the run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "pg_cluster.h"
#include "score_server.h"
#include "server/store.h"

namespace {

// Unset, non-numeric, zero and negative values give the fallback, since atoi returns 0 for text
// without a leading number. "12x" still counts as 12.
int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// Totals of one run, merged from the client threads. `posts` and `fetches` count only requests
// answered with 200, and `acknowledged` is the part of `posts` whose body confirmed the row, so it
// never exceeds `posts`. The latencies are sorted by the time Run returns, which Report's
// percentiles rely on.
struct Load {
    std::vector<double> latencies_ms;
    long acknowledged = 0, posts = 0, fetches = 0, failures = 0;
    double elapsed = 0;
};

// `clients` threads for `seconds`, spreading their requests over `ports` in turn.
Load Run(const std::vector<int>& ports, int seconds, int clients) {
    const std::string path = "/scores/vavuzerora_mac.php";
    const std::string fetch = FormRequest(path, "action=1&version= &date= &level=0&user= &point=0&");
    std::atomic<bool> stop{false};
    std::mutex m;
    Load load;
    std::vector<std::thread> threads;
    // Taken before the first thread starts, so the elapsed time also covers starting the clients
    // and their last requests.
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < clients; ++t) {
        // Everything but t is captured by reference, so the threads must be joined before Run
        // returns. t is copied because the loop goes on changing it.
        threads.emplace_back([&, t] {
            // Each client counts on its own and merges once at the end, which keeps the lock out
            // of the request loop.
            std::vector<double> mine;
            long acks = 0, posts = 0, fetches = 0, failures = 0;
            for (int i = 0; !stop; ++i) {
                const bool post = i % 2 == 0;
                std::string request = fetch;
                if (post) {
                    // The points are unique to a request as long as a client stays below 1,000,000
                    // turns: client 3 at i = 42 posts 3000042 with level 1 + 42 % 40 = 3.
                    request = FormRequest(path, "action=2&user=bench " + std::to_string(t) + "&level= " +
                                                    std::to_string(1 + i % 40) + "&point=" +
                                                    std::to_string(t * 1000000 + i) +
                                                    "&date=15 Dec 2026&version=1.0&platform=mac&");
                }
                // With two ports, the posts of an even-numbered client (even i) go to the first
                // and its fetches to the second; for an odd-numbered client it is the other way
                // round. Both instances thus get both kinds of request.
                const int port = ports[size_t(t + i) % ports.size()];
                const auto t0 = std::chrono::steady_clock::now();
                const std::string response = RawExchange(port, request);
                const auto t1 = std::chrono::steady_clock::now();
                // A failed request leaves no latency and is not retried; the loop moves on to the
                // next kind and port.
                if (StatusOf(response) != 200) {
                    ++failures;
                    continue;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                if (post) {
                    ++posts;
                    // A 200 alone is not an acknowledgement: the body must be exactly "stored" and
                    // a newline.
                    acks += BodyOf(response) == "stored\n";
                } else {
                    ++fetches;
                }
            }
            std::lock_guard<std::mutex> lock(m);
            load.latencies_ms.insert(load.latencies_ms.end(), mine.begin(), mine.end());
            load.acknowledged += acks, load.posts += posts, load.fetches += fetches, load.failures += failures;
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Clients look at the flag only between requests, so each one finishes the request it is on
    // before it can be joined.
    stop = true;
    for (std::thread& t : threads) t.join();
    load.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(load.latencies_ms.begin(), load.latencies_ms.end());
    return load;
}

// Prints one setup's figures; false when stored rows and acknowledged posts differ.
bool Report(const char* setup, const Load& load, int clients, long long rows) {
    // Nearest-rank lookup in the sorted list: with 200 latencies p50 reads index 100 and p99 index
    // 198. The min keeps the index inside the list for p = 1, and an empty list gives 0.
    auto pct = [&](double p) {
        const auto& l = load.latencies_ms;
        return l.empty() ? 0.0 : l[std::min(l.size() - 1, size_t(p * double(l.size())))];
    };
    std::printf("%s\n  clients %d, %.1f s: %zu requests answered (%ld posts, %ld fetches), %ld failed\n", setup,
                clients, load.elapsed, load.latencies_ms.size(), load.posts, load.fetches, load.failures);
    std::printf("  requests/s %.0f   p50 %.2f ms   p99 %.2f ms   max %.2f ms\n",
                double(load.latencies_ms.size()) / load.elapsed, pct(0.50), pct(0.99),
                load.latencies_ms.empty() ? 0.0 : load.latencies_ms.back());
    std::printf("  rows stored %lld   posts acknowledged %ld   %s\n", rows, load.acknowledged,
                rows == load.acknowledged ? "equal" : "DIFFERENT");
    std::fflush(stdout);
    return rows == load.acknowledged;
}

// Opens the store directly, not through a server. The -1 for a store that did not open can't equal
// an acknowledged count, which starts at 0 and only grows.
long long Rows(const std::string& where) {
    std::string error;
    auto store = scores::OpenStore(where, error);
    if (!store) std::fprintf(stderr, "bench_scores: cannot read the database: %s\n", error.c_str());
    return store ? store->Count() : -1;
}

}  // namespace

int main() {
    const int seconds = EnvInt("ZV_BENCH_SECONDS", 10);
    const int clients = EnvInt("ZV_BENCH_CLIENTS", 64);
    // The benchmark's clients all come from 127.0.0.1: no per-address caps.
    const std::vector<std::string> open = {"--post-limit", "0", "--max-connections", "0"};
    bool ok = true;

    {
        // Declared before the server, so the directory is destroyed after it.
        TempDir dir;
        ScoreServerProcess server(dir.File("bench.db"), open);
        if (!server.running()) {
            std::fprintf(stderr, "bench_scores: the server did not start\n");
            return 1;
        }
        const Load load = Run({server.port()}, seconds, clients);
        server.Kill(SIGTERM);
        // A mismatch is remembered in ok without ending the run, so the later setups are still
        // measured.
        ok &= Report("SQLite, one instance", load, clients, Rows(dir.File("bench.db")));
    }

    PgCluster cluster;
    if (!cluster.ok()) {
        std::fprintf(stderr, "bench_scores: no PostgreSQL cluster: %s\n", cluster.error().c_str());
        return 1;
    }
    for (int instances : {1, 2}) {
        std::vector<std::unique_ptr<ScoreServerProcess>> servers;
        std::vector<int> ports;
        for (int i = 0; i < instances; ++i) {
            servers.push_back(std::make_unique<ScoreServerProcess>(cluster.Uri(), open));
            if (!servers.back()->running()) {
                std::fprintf(stderr, "bench_scores: a server on PostgreSQL did not start\n");
                return 1;
            }
            ports.push_back(servers.back()->port());
        }
        // Both rounds use the same cluster, so the second finds the first one's rows. Only the
        // growth is compared with the acknowledgements: 5000 rows before and 9000 after count as
        // 4000.
        const long long before = Rows(cluster.Uri());
        const Load load = Run(ports, seconds, clients);
        for (auto& s : servers) s->Kill(SIGTERM);
        ok &= Report(instances == 1 ? "PostgreSQL, one instance" : "PostgreSQL, two instances", load, clients,
                     Rows(cluster.Uri()) - before);
    }
    return ok ? 0 : 1;
}
