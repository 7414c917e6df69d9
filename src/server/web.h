// The leaderboard as people and tools read it: an HTML page that needs no script, and the
// same rows as JSON; the list of uploaded replays and their verdicts the same two ways.
#pragma once

#include <string>
#include <vector>

#include "server/store.h"

namespace scores {

// Text made safe to place inside HTML elements and attribute values.
std::string EscapeHtml(const std::string& text);
// A JSON string literal, quotes included; <, > and & escaped too.
std::string JsonString(const std::string& text);

// The page of `rows` (best first): rank, name, score, wave, date, a verified mark, and for
// verified rows the replay's link with the command that watches it.
std::string LeaderboardPage(const std::vector<ScoreRow>& rows, bool verified_only);
std::string ScoresJson(const std::vector<ScoreRow>& rows);

// How a replay's status reads: "pending", "verified", "rejected", "unverifiable (other
// build)", "duplicate".
std::string StatusLabel(ReplayStatus status);
// The newest uploads (newest first): id, player, status, score, wave, frames, the checker's
// answer, and the download of verified ones; the same as JSON.
std::string ReplaysPage(const std::vector<ReplayInfo>& replays);
std::string ReplaysJson(const std::vector<ReplayInfo>& replays);

}  // namespace scores
