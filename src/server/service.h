// What the score server answers: the score script (fetch and post) and the version script,
// as plain functions of the request body, and their mounting on the HTTP server.
#pragma once

#include <string>
#include <vector>

#include "server/scoredb.h"

namespace httplib {
class Server;
}

namespace scores {

constexpr const char* kScorePath = "/scores/vavuzerora_mac.php";
constexpr const char* kVersionPath = "/scores/VersionCheckOSX.php";
constexpr int kFetchRows = 24;
constexpr size_t kMaxBody = 4096;

struct Announcement {
    std::string game_id, version;
};

struct Answer {
    int status = 200;
    std::string body;
};

// action=1 gives the best rows (name, score, level lines, best first); action=2 stores a score.
Answer AnswerScores(const std::string& body, ScoreDb& db);
// action=1 gives the announced (game id, version) pairs, two lines each.
Answer AnswerVersions(const std::string& body, const std::vector<Announcement>& announce);
// An announcement as the command line gives it, GAMEID=VERSION; false when malformed.
bool ParseAnnouncement(const std::string& text, Announcement& out);

// Routes, size limits, time-outs and one reply per connection.
void Mount(httplib::Server& server, ScoreDb& db, const std::vector<Announcement>& announce);

}  // namespace scores
