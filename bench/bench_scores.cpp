// Load on the score server: 64 concurrent clients posting and fetching for 10 seconds
// against zerov-scores on 127.0.0.1, one connection per request as the game makes them.
// Reports requests per second, p50 and p99 latency, and rows stored against posts
// acknowledged. ZV_BENCH_SECONDS and ZV_BENCH_CLIENTS change the run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "score_server.h"
#include "server/scoredb.h"

namespace {

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

}  // namespace

int main() {
    const int seconds = EnvInt("ZV_BENCH_SECONDS", 10);
    const int clients = EnvInt("ZV_BENCH_CLIENTS", 64);
    TempDir dir;
    ScoreServerProcess server(dir.File("bench.db"));
    if (!server.running()) {
        std::fprintf(stderr, "bench_scores: the server did not start\n");
        return 1;
    }
    const std::string path = "/scores/vavuzerora_mac.php";
    const std::string fetch = FormRequest(path, "action=1&version= &date= &level=0&user= &point=0&");

    std::atomic<bool> stop{false};
    std::mutex m;
    std::vector<double> latencies_ms;
    long acknowledged = 0, posts = 0, fetches = 0, failures = 0;
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            std::vector<double> mine;
            long my_acks = 0, my_posts = 0, my_fetches = 0, my_failures = 0;
            for (int i = 0; !stop; ++i) {
                const bool post = i % 2 == 0;
                std::string request = fetch;
                if (post) {
                    request = FormRequest(path, "action=2&user=bench " + std::to_string(t) + "&level= " +
                                                    std::to_string(1 + i % 40) + "&point=" +
                                                    std::to_string(t * 1000000 + i) +
                                                    "&date=15 Dec 2026&version=1.0&platform=mac&");
                }
                const auto t0 = std::chrono::steady_clock::now();
                const std::string response = RawExchange(server.port(), request);
                const auto t1 = std::chrono::steady_clock::now();
                const bool ok = StatusOf(response) == 200;
                if (!ok) {
                    ++my_failures;
                    continue;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                if (post) {
                    ++my_posts;
                    my_acks += BodyOf(response) == "stored\n";
                } else {
                    ++my_fetches;
                }
            }
            std::lock_guard<std::mutex> lock(m);
            latencies_ms.insert(latencies_ms.end(), mine.begin(), mine.end());
            acknowledged += my_acks, posts += my_posts, fetches += my_fetches, failures += my_failures;
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (std::thread& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    server.Kill(SIGTERM);

    scores::ScoreDb db;
    std::string error;
    if (!db.Open(dir.File("bench.db"), error)) {
        std::fprintf(stderr, "bench_scores: cannot read the database: %s\n", error.c_str());
        return 1;
    }
    const long long rows = db.Count();
    std::sort(latencies_ms.begin(), latencies_ms.end());
    auto pct = [&](double p) {
        return latencies_ms.empty() ? 0.0 : latencies_ms[std::min(latencies_ms.size() - 1, size_t(p * latencies_ms.size()))];
    };
    std::printf("clients %d, %.1f s: %zu requests answered (%ld posts, %ld fetches), %ld failed\n", clients, elapsed,
                latencies_ms.size(), posts, fetches, failures);
    std::printf("requests/s %.0f   p50 %.2f ms   p99 %.2f ms   max %.2f ms\n", latencies_ms.size() / elapsed, pct(0.50),
                pct(0.99), latencies_ms.empty() ? 0.0 : latencies_ms.back());
    std::printf("rows stored %lld   posts acknowledged %ld   %s\n", rows, acknowledged,
                rows == acknowledged ? "equal" : "DIFFERENT");
    return rows == acknowledged ? 0 : 1;
}
