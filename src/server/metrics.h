// What the score server counts for its operators, shown at /metrics in Prometheus' text
// format: requests, posts, checks and their durations, refusals, store errors. Counters
// live in memory (this process since its start); a scrape reads them and one small count.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace scores {

// ---- Counters ----

extern std::atomic<uint64_t> g_scores_posted;         // score posts stored
extern std::atomic<uint64_t> g_connections_refused;   // closed at once: over the per-address cap
extern std::atomic<uint64_t> g_store_errors;          // store calls that failed (answered 503)

// ---- Counting ----

// One answered request: `path` as the client sent it (folded into its route, so that the
// set of labels stays small), its status.
void CountRequest(const std::string& path, int status);
// One recorded check: its verdict ("verified", "rejected", ...) and how long it took.
void CountCheck(const std::string& verdict, double seconds);
// The route a path belongs to, as the metrics label it: "/", "/player/", "other", ...
const char* RouteOf(const std::string& path);

// ---- Showing ----

// The text of /metrics; `pending` is the count of replays waiting for their check (-1:
// the store did not answer).
std::string RenderMetrics(int64_t pending);

// Every counter back to zero.
void ResetMetrics();

}  // namespace scores
