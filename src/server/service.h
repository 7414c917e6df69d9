// What the score server answers: the game's score script (fetch and post) and version
// script as plain functions of the request body, replay uploads and downloads, the
// leaderboard page, and their mounting on the HTTP server.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server/admin_from.h"
#include "server/store.h"

namespace httplib {
class Server;
}

namespace scores {

constexpr const char* kScorePath = "/scores/vavuzerora_mac.php";
constexpr const char* kVersionPath = "/scores/VersionCheckOSX.php";
constexpr const char* kReplayPath = "/replays";
constexpr int kFetchRows = 24;
constexpr int kPageRows = 100;   // uploads the replay list shows
constexpr size_t kMaxBody = 4096;
constexpr size_t kMaxReplayBytes = 1024 * 1024;

struct Announcement {
    std::string game_id, version;
};

struct Answer {
    int status = 200;
    std::string body;
};

// ---- The game's scripts ----

// action=1 gives the best rows (name, score, level lines, best first; verified rows only
// when `verified_only`); action=2 stores a score.
Answer AnswerScores(const std::string& body, Store& store, bool verified_only = false);
// action=1 gives the announced (game id, version) pairs, two lines each.
Answer AnswerVersions(const std::string& body, const std::vector<Announcement>& announce);
// An announcement as the command line gives it, GAMEID=VERSION; false when malformed.
bool ParseAnnouncement(const std::string& text, Announcement& out);

// ---- Posting limits ----

// Posts per client (an address group, see AddressGroup): a bucket of `per_minute` posts
// that refills evenly over a minute. Zero lets everything through.
class PostLimiter {
public:
    explicit PostLimiter(int per_minute) : per_minute_(per_minute) {}
    bool Allow(const std::string& address, std::chrono::steady_clock::time_point now);

private:
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point last;
    };
    int per_minute_;
    std::mutex m_;
    std::map<std::string, Bucket> buckets_;
};

// ---- Mounting ----

struct ServiceOptions {
    std::vector<Announcement> announce;
    bool verified_only = false;         // the game's fetch lists verified rows only
    int posts_per_minute = 30;          // per client address; 0 for no limit
    std::string trusted_proxy;          // its X-Forwarded-For names the client
    std::vector<Network> admin_from = LoopbackNetworks();   // who may see /healthz and /metrics
    std::string videos;                 // the videos folder (ID.webm, ID.png); empty: none
    UploadLimits upload_limits;         // replays one address group may have waiting
    std::function<void()> replay_added; // wakes the checkers
    // Instead of replay_added when set: wakes the checkers for the stored upload `id` of
    // address group `group` and may wait, bounded, for its verdict (VerifierPool::AwaitCheck);
    // true when the verdict is in, and the upload's answer then carries it.
    std::function<bool(int64_t id, const std::string& group)> await_verdict;
};

// The icon the pages show (the game's, 32x32 PNG), served as /favicon.ico.
extern const unsigned char kFaviconPng[];
extern const size_t kFaviconPng_size;

// Routes, size limits and the answers; `store` and `options` must outlive the server.
void Mount(httplib::Server& server, Store& store, const ServiceOptions& options, PostLimiter& limiter);

}  // namespace scores
