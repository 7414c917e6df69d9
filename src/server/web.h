// The leaderboard as people and tools read it: HTML pages that need no script (the board in
// its views, a page per player, a page per replay, the list of uploads) and the same rows
// as JSON.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/store.h"

namespace scores {

// ---- Text made safe ----

// Text made safe to place inside HTML elements and attribute values.
std::string EscapeHtml(const std::string& text);
// A JSON string literal, quotes included; <, > and & escaped too.
std::string JsonString(const std::string& text);
// Every byte but A-Z a-z 0-9 - . _ ~ as %XX: a name made fit for a path or a query.
std::string PercentEncode(const std::string& text);
// %XX decoded; nothing for a "%" not followed by two hex digits. "+" stays "+".
std::optional<std::string> PercentDecode(const std::string& text);

// ---- Views of the board ----

enum class Period { AllTime, Today, Week };

constexpr int kBoardRows = 100;   // rows a page shows
constexpr int kMaxPage = 50;      // pages reach as deep as 5000 rows

// What a leaderboard page (or its JSON) shows. A player's page lists all their games.
struct BoardView {
    bool verified_only = true;
    bool best_per_player = true;
    Period period = Period::AllTime;
    std::string player;   // a player's page; empty for the board
    int page = 1;
};

// The view a request's query asks for: scores=verified|all, per=player|game,
// since=all|today|week, page=1..kMaxPage, and (with `allow_player`, for the JSON)
// player=NAME; each at most once, other names ignored. Nothing, with `why`, for a value
// that is not one of these. verified=1, from older links, is scores=verified.
std::optional<BoardView> ParseBoardView(const std::multimap<std::string, std::string>& params, bool allow_player,
                                        std::string& why);
// Where `period` starts, `now` being Unix seconds: today from 00:00 UTC, this week from
// Monday 00:00 UTC; 0 for all time.
int64_t PeriodStart(Period period, int64_t now);
// The store's question for a view, one row more than a page so that a next page shows.
BoardQuery QueryFor(const BoardView& view, int64_t now);
// The page's address, and its JSON's: defaults left out.
std::string BoardPath(const BoardView& view);
std::string JsonPath(const BoardView& view);

// ---- Pages ----

// A page of the board or of a player (`rows` best first, at most kBoardRows; `more` when a
// next page has rows): rank, name (linking the player's page), score, wave, date, the mark
// of the row's replay (verified, checking, rejected, other build, none; linking the
// replay's page) and the verified replay's file.
// With `videos`, each verified row links its game's page too.
std::string LeaderboardPage(const std::vector<ScoreRow>& rows, const BoardView& view, bool more, bool videos = false);
std::string ScoresJson(const std::vector<ScoreRow>& rows, int first_rank = 1);

// How a replay's status reads: "pending", "verified", "rejected", "unverifiable (other
// build)", "duplicate".
std::string StatusLabel(ReplayStatus status);
// The newest uploads (newest first): id (linking its page), player, status, score, wave,
// frames, the checker's answer, and the download of verified ones; the same as JSON.
std::string ReplaysPage(const std::vector<ReplayInfo>& replays);
std::string ReplaysJson(const std::vector<ReplayInfo>& replays);
// One replay: its player, verdict (checking while pending), the checker's reason, the end
// its file records and the one the check reached, and for a verified one its file (and,
// with `videos`, its game's page).
std::string ReplayPage(const ReplayInfo& replay, bool videos = false);
// A verified game: its video (when `videos` are made and this one is `video` Ready; else
// why not), player, score, wave, date, duration, the video's file to download, the
// replay's file and the command that plays it in the game.
std::string GamePage(const ReplayInfo& replay, VideoState video, bool videos);

}  // namespace scores
