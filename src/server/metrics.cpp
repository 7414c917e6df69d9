// The operators' counters and their rendering in Prometheus' text exposition format.
#include "server/metrics.h"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace scores {

// Counts what the server does and writes the totals out as one text for a scrape. Three plain
// totals are atomics, open to other files and changed without a lock. Whatever carries a label or
// feeds the histogram sits in two maps and a tally, guarded by g_m. CountRequest and CountCheck
// write these under the lock and RenderMetrics holds it while it reads them, so the labelled
// figures of one scrape agree with each other. No set-up is needed, since a map entry starts at
// zero when first touched.
std::atomic<uint64_t> g_scores_posted{0};
std::atomic<uint64_t> g_connections_refused{0};
std::atomic<uint64_t> g_store_errors{0};

namespace {

// Upper bounds of the check-duration buckets, seconds.
constexpr std::array<double, 10> kCheckBuckets = {0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120};

struct CheckTally {
    std::array<uint64_t, kCheckBuckets.size()> buckets{};   // not cumulative; summed when shown
    uint64_t count = 0;
    double sum = 0;
};

std::mutex g_m;
std::map<std::pair<std::string, int>, uint64_t> g_requests;   // (route, status)
std::map<std::string, uint64_t> g_checks;                     // verdict
CheckTally g_check_time;

// Paths that must match whole. RouteOf hands out these very pointers, so they have to stay valid
// for the life of the program, as string literals do.
const char* const kRoutes[] = {"/", "/api/scores.json", "/api/replays.json", "/replays", "/favicon.ico",
                               "/healthz", "/metrics", "/scores/vavuzerora_mac.php", "/scores/VersionCheckOSX.php"};

// Nine significant digits without trailing zeros: 0.1 gives "0.1", 120 gives "120", and a large
// sum turns to exponent form.
std::string Number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

}  // namespace

const char* RouteOf(const std::string& path) {
    for (const char* r : kRoutes) {
        if (path == r) return r;
    }
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. "/replays/7" lands here, while "/replays" was already matched whole above.
    if (path.rfind("/player/", 0) == 0) return "/player/";
    if (path.rfind("/replay/", 0) == 0) return "/replay/";
    if (path.rfind("/replays/", 0) == 0) return "/replays/";
    return "other";
}

void CountRequest(const std::string& path, int status) {
    // Odd statuses share the code 0, which bounds the label pairs a route can have.
    if (status < 100 || status > 599) status = 0;
    std::lock_guard<std::mutex> lock(g_m);
    ++g_requests[{RouteOf(path), status}];
}

void CountCheck(const std::string& verdict, double seconds) {
    std::lock_guard<std::mutex> lock(g_m);
    ++g_checks[verdict];
    // Only the first bucket that fits is raised, bounds included: 0.3 s goes to 0.5, and so does
    // exactly 0.5 s. A check of 200 s fits none and shows only in the count and the sum.
    for (size_t i = 0; i < kCheckBuckets.size(); ++i) {
        if (seconds <= kCheckBuckets[i]) {
            ++g_check_time.buckets[i];
            break;
        }
    }
    ++g_check_time.count;
    g_check_time.sum += seconds;
}

std::string RenderMetrics(int64_t pending) {
    std::string out;
    auto head = [&out](const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    std::lock_guard<std::mutex> lock(g_m);
    head("zerov_scores_requests_total", "counter", "Requests answered, by route and status.");
    // The refusals operators watch for, by status, also when none came yet.
    std::map<int, uint64_t> limits = {{408, 0}, {413, 0}, {415, 0}, {429, 0}};
    for (const auto& [key, n] : g_requests) {
        out += "zerov_scores_requests_total{path=\"" + key.first + "\",code=\"" + std::to_string(key.second) +
               "\"} " + std::to_string(n) + "\n";
        // Adds up over the routes: three 429s on "/" and two on "/metrics" give 5.
        if (auto it = limits.find(key.second); it != limits.end()) it->second += n;
    }
    head("zerov_scores_limit_answers_total", "counter",
         "Requests refused for a limit: 408 too slow, 413 too large, 415 wrong encoding or type, 429 too many.");
    for (const auto& [code, n] : limits) {
        out += "zerov_scores_limit_answers_total{code=\"" + std::to_string(code) + "\"} " + std::to_string(n) + "\n";
    }
    head("zerov_scores_connections_refused_total", "counter",
         "Connections closed at once because their address had its share open.");
    out += "zerov_scores_connections_refused_total " + std::to_string(g_connections_refused.load()) + "\n";
    head("zerov_scores_scores_posted_total", "counter", "Scores posted and stored.");
    out += "zerov_scores_scores_posted_total " + std::to_string(g_scores_posted.load()) + "\n";
    head("zerov_scores_store_errors_total", "counter", "Store calls that failed.");
    out += "zerov_scores_store_errors_total " + std::to_string(g_store_errors.load()) + "\n";
    head("zerov_scores_replays_pending", "gauge", "Uploaded replays waiting for their check.");
    // A negative count means unknown, which must not read as an empty queue.
    out += "zerov_scores_replays_pending " + (pending < 0 ? std::string("NaN") : std::to_string(pending)) + "\n";
    head("zerov_scores_checks_total", "counter", "Replay checks recorded by this server, by verdict.");
    std::map<std::string, uint64_t> checks = {{"verified", 0}, {"rejected", 0}};
    // Overwrites the zeros set above and adds further verdicts, so the two usual ones are listed
    // even before the first check.
    for (const auto& [verdict, n] : g_checks) checks[verdict] = n;
    for (const auto& [verdict, n] : checks) {
        out += "zerov_scores_checks_total{verdict=\"" + verdict + "\"} " + std::to_string(n) + "\n";
    }
    head("zerov_scores_check_duration_seconds", "histogram", "Wall-clock time of the replay checks recorded.");
    uint64_t below = 0;
    for (size_t i = 0; i < kCheckBuckets.size(); ++i) {
        // The format wants each bucket to include the smaller ones: tallies of 2, 0, 1 are shown
        // as 2, 2, 3.
        below += g_check_time.buckets[i];
        out += "zerov_scores_check_duration_seconds_bucket{le=\"" + Number(kCheckBuckets[i]) + "\"} " +
               std::to_string(below) + "\n";
    }
    // Taken from the count, not from the running sum, which lacks checks longer than the last
    // bound.
    out += "zerov_scores_check_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(g_check_time.count) + "\n";
    out += "zerov_scores_check_duration_seconds_sum " + Number(g_check_time.sum) + "\n";
    out += "zerov_scores_check_duration_seconds_count " + std::to_string(g_check_time.count) + "\n";
    return out;
}

void ResetMetrics() {
    g_scores_posted = 0;
    g_connections_refused = 0;
    g_store_errors = 0;
    std::lock_guard<std::mutex> lock(g_m);
    g_requests.clear();
    g_checks.clear();
    g_check_time = CheckTally();
}

}  // namespace scores
