// The leaderboard's pages: dark, glowing vector-style lettering in CSS like the game's own
// screens, tables that narrow to fit a phone, and not one line of script.
#include "server/web.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "server/forms.h"
#include "server/replay_header.h"

namespace scores {
namespace {

// How often a page waiting on a check or a video loads itself again, in seconds.
constexpr int kCheckRefresh = 10;
// GamePage hands this to PageHead as the refresh time and prints the same number in its waiting
// text, so the words and the reload change together. ReplayPage does the same with kCheckRefresh.
constexpr int kVideoRefresh = 30;

// PageHead pastes this into the style element of the page, so the selectors must match the classes
// the page functions write: the `kind` of a Mark, and the StatusName words as td.status classes.
// Rename one and the other has to follow. Under 600px the date and replay columns and the word
// beside a mark are hidden. The raw string ends at the first closing bracket followed by a double
// quote, so the CSS must not contain that pair.
const char* const kStyle = R"(
:root { color-scheme: dark; }
* { box-sizing: border-box; }
body { margin: 0; min-height: 100vh; background: #000 radial-gradient(ellipse at 50% 0%, #06122a 0%, #000 70%);
  color: #d8ffd0; font: 16px/1.4 "DejaVu Sans Mono", "Liberation Mono", monospace; padding: 2vh 3vw 4vh; }
h1 { margin: 0.4em 0 0.1em; text-align: center; font-size: clamp(28px, 7vw, 64px); font-weight: 300;
  letter-spacing: 0.25em; text-transform: uppercase; color: #f4fff0;
  text-shadow: 0 0 4px #fff, 0 0 12px #7dff5a, 0 0 28px #2bd12b, 0 0 48px #119911; }
h1 a { color: inherit; text-decoration: none; }
p.sub { text-align: center; margin: 0 0 1.2em; color: #9fd8ff; letter-spacing: 0.2em; text-transform: uppercase;
  font-size: clamp(11px, 2.6vw, 15px); text-shadow: 0 0 6px #3aa0ff; overflow-wrap: break-word; }
nav { text-align: center; margin-bottom: 0.5em; font-size: clamp(12px, 3vw, 15px); }
nav a { display: inline-block; white-space: nowrap; color: #ffe65a; margin: 0.1em 0.6em; text-decoration: none;
  letter-spacing: 0.08em; text-shadow: 0 0 6px #ffb800; }
nav a.on { color: #fff; border-bottom: 1px solid #ffe65a; }
nav.views { margin-bottom: 1.2em; }
.wrap { max-width: 980px; margin: 0 auto; overflow-x: auto; }
table { width: 100%; border-collapse: collapse; }
th { font-weight: 400; color: #9fd8ff; text-transform: uppercase; letter-spacing: 0.15em; font-size: 0.8em;
  text-align: left; padding: 0.4em 0.5em; border-bottom: 1px solid #1d5a9a; text-shadow: 0 0 6px #3aa0ff; }
td { padding: 0.35em 0.5em; border-bottom: 1px solid #0d2a12; vertical-align: top; }
td.rank, td.score, td.wave { text-align: right; font-variant-numeric: tabular-nums; }
td.rank { color: #7dff5a; text-shadow: 0 0 6px #2bd12b; }
td.name { overflow-wrap: break-word; word-break: normal; }
td.name a { color: #fff; text-shadow: 0 0 5px #7dff5a; text-decoration: none; }
td.score { color: #ffe65a; text-shadow: 0 0 6px #ffb800; }
td.date { color: #8aa890; white-space: nowrap; }
th.check, td.check { width: 1%; white-space: nowrap; text-align: center; }
.mark { text-decoration: none; white-space: nowrap; }
.mark.verified { color: #5affff; text-shadow: 0 0 6px #00d0ff; }
.mark.pending { color: #9fd8ff; }
.mark.rejected { color: #ff6a6a; }
.mark.unverifiable { color: #ffb800; }
.mark.none { color: #3c5a44; }
td.replay a, a.file { color: #ff8af0; text-shadow: 0 0 6px #ff30d0; white-space: nowrap; }
td.status.pending { color: #9fd8ff; }
td.status.verified { color: #5affff; text-shadow: 0 0 6px #00d0ff; }
td.status.rejected, td.status.duplicate { color: #ff6a6a; }
td.status.unverifiable { color: #ffb800; }
td.detail { color: #8aa890; font-size: 0.8em; overflow-wrap: anywhere; }
td.replay code { display: block; color: #8aa890; font-size: 0.75em; margin-top: 0.2em; overflow-wrap: anywhere; }
td a.id { color: #7dff5a; text-decoration: none; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0.4em 1.2em; max-width: 720px; margin: 0 auto; }
dl.facts dt { color: #9fd8ff; text-transform: uppercase; letter-spacing: 0.1em; font-size: 0.85em; }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
dl.facts dd a { color: #fff; }
dl.facts code { color: #8aa890; }
td.replay a.watch { color: #5affff; text-shadow: 0 0 6px #00d0ff; margin-right: 0.6em; }
dl.facts dd a.watch { color: #5affff; text-shadow: 0 0 6px #00d0ff; }
video.game { display: block; width: min(100%, calc(55vh * 4 / 3)); height: auto; margin: 0 auto 1.2em; background: #000;
  border: 1px solid #1d5a9a; box-shadow: 0 0 18px #0a3a6a; }
p.video { text-align: center; color: #9fd8ff; margin: 0 0 1.2em; }
p.pager { text-align: center; margin: 1em 0 0; }
p.pager a { color: #ffe65a; margin: 0 1em; text-decoration: none; white-space: nowrap; }
p.empty { text-align: center; color: #8aa890; }
footer { text-align: center; color: #4d6b55; font-size: 0.8em; margin-top: 2em; }
footer a { color: #4d8b65; }
footer .legend { margin-top: 0.4em; }
footer .legend span { white-space: nowrap; margin: 0 0.4em; }
@media (max-width: 600px) {
  body { font-size: 14px; padding: 1vh 2vw; }
  th.date, td.date, th.replay, td.replay { display: none; }
  .mark .word { display: none; }
  td, th { padding: 0.3em 0.25em; }
  th { letter-spacing: 0.05em; }
}
)";


// Takes long long so that ids, scores and plain ints share one path. The result holds digits and
// perhaps a minus sign, which is why callers put it into HTML and JSON unescaped.
std::string Number(long long v) { return std::to_string(v); }

// A UTC time as "2026-12-15 18:05 UTC".
std::string UtcTime(int64_t t) {
    // Zero or less counts as no time known and gives an empty string, not a date in 1970.
    if (t <= 0) return "";
    const std::time_t when = std::time_t(t);
    std::tm tm{};
    // gmtime_r fills the caller's own tm, where gmtime would share one static buffer between
    // threads. It returns null when the year does not fit.
    if (!gmtime_r(&when, &tm)) return "";
    // "2026-12-15 18:05 UTC" is 20 characters and the terminator makes 21, so 32 leaves room.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
    return buf;
}

// Escapes `href` but puts `text` in as it stands, because callers pass HTML such as "&larr;
// better". Text that comes from a user must be escaped before it gets here. `on` marks the link of
// the view being shown.
std::string Link(const std::string& href, const std::string& text, bool on) {
    return "<a href=\"" + EscapeHtml(href) + "\"" + (on ? " class=\"on\"" : "") + ">" + text + "</a>";
}

// The page's head, title and the links between the pages; `here` names this one
// ("board", "replays", or "" for neither). `title`, already made safe, replaces the usual.
// `refresh`: a page still waiting on the server's work loads itself again after that many
// seconds (0: never), with no script.
std::string PageHead(const std::string& sub, const std::string& here, const std::string& title = "", int refresh = 0) {
    // `sub` goes in raw just like `title`, so callers escape player names first. The body element
    // is left open: each page function appends its content and then writes the closing tags
    // itself.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    if (refresh > 0) html += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(refresh) + "\">\n";
    html += "<title>" + (title.empty() ? std::string("Zerov Vexon high scores") : title) +
        "</title>\n<link rel=\"icon\" type=\"image/png\" href=\"/favicon.ico\">\n<style>";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<h1><a href=\"/\">Zerov Vexon</a></h1>\n<p class=\"sub\">" + sub +
            "</p>\n<nav class=\"pages\">" + Link("/", "leaderboard", here == "board") +
            Link("/replays", "replays", here == "replays") + "</nav>\n";
    return html;
}

// These words go into links as since=, so they must stay the ones ParseBoardView accepts.
const char* PeriodWord(Period p) { return p == Period::Today ? "today" : p == Period::Week ? "week" : "all"; }

// The query of a view, defaults left out; `with_player` adds player=NAME (the JSON's).
std::string QueryString(const BoardView& v, bool with_player) {
    // The parts are gathered first so that the loop can put "?" before the first and "&" before
    // the others: all scores, this week, page 2 gives "?scores=all&since=week&page=2". The "&" is
    // a plain one, so the result has to pass through EscapeHtml before it goes into an attribute,
    // as Link does.
    std::vector<std::string> parts;
    if (with_player && !v.player.empty()) parts.push_back("player=" + PercentEncode(v.player));
    if (!v.verified_only) parts.push_back("scores=all");
    // Left out for a named player, since ParseBoardView and QueryFor both turn best_per_player off
    // there and the parameter would change nothing.
    if (v.player.empty() && !v.best_per_player) parts.push_back("per=game");
    if (v.period != Period::AllTime) parts.push_back(std::string("since=") + PeriodWord(v.period));
    if (v.page > 1) parts.push_back("page=" + Number(v.page));
    std::string q;
    for (const std::string& p : parts) q += (q.empty() ? "?" : "&") + p;
    return q;
}

// How a row's replay stands, as a mark and a word.
struct Mark {
    // `kind` is a CSS class from kStyle; `symbol` and `word` are HTML with entities in them, so
    // they are written out unescaped and must not be escaped again.
    const char *kind, *symbol, *word;
};
// The order of the tests decides. A replay_id above zero means verified whatever upload_status
// says; after that, no upload_id means no replay at all; the status counts only when there is an
// upload and no verified replay.
Mark RowMark(const ScoreRow& r) {
    if (r.replay_id > 0) return {"verified", "&#10003;", "verified"};
    if (r.upload_id <= 0) return {"none", "&ndash;", "no replay"};
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a status is added. Verified breaks out to the return below, which every path out of the
    // switch without its own return reaches.
    switch (r.upload_status) {
        case ReplayStatus::Pending: return {"pending", "&hellip;", "checking&hellip;"};
        case ReplayStatus::Rejected: return {"rejected", "&#10007;", "rejected"};
        // A copy shares the cross and colour of a rejected replay and differs in its word alone.
        case ReplayStatus::Duplicate: return {"rejected", "&#10007;", "a copy"};
        case ReplayStatus::Unverifiable: return {"unverifiable", "?", "other build"};
        case ReplayStatus::Verified: break;
    }
    return {"verified", "&#10003;", "verified"};
}

// With an id above zero the mark links to that replay's page; with zero or less it is a plain
// span, since there is nothing to link to. The word sits in a span of its own so that narrow
// screens can hide it, and the title keeps it within reach there.
std::string MarkHtml(const Mark& m, int64_t replay) {
    const std::string inner = std::string(m.symbol) + "<span class=\"word\"> " + m.word + "</span>";
    if (replay <= 0) {
        return std::string("<span class=\"mark ") + m.kind + "\" title=\"" + m.word + "\">" + inner + "</span>";
    }
    return std::string("<a class=\"mark ") + m.kind + "\" href=\"/replay/" + Number(replay) + "\" title=\"" + m.word +
           "\">" + inner + "</a>";
}

// Goes through RowMark so that a status looks the same on the board and on a replay's own page.
// The upload id of 1 is just there to get past the "no replay" test and is not shown. This needs a
// fresh ScoreRow to start without a replay_id, or every status would come out as verified.
Mark ReplayMark(ReplayStatus s) {
    ScoreRow r;
    r.upload_id = 1;
    r.upload_status = s;
    return RowMark(r);
}

}  // namespace

// Both kinds of quote are replaced, so the result fits between tags and inside a quoted attribute.
// Apply it once: a second pass turns "&lt;" into "&amp;lt;" and the reader sees the entity. Bytes
// above 0x7f pass unchanged, which keeps UTF-8 whole.
std::string EscapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Unsigned, because a signed char above 0x7f would be negative: it would pass for a control
    // character, and %04x would print it sign-extended to eight digits.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c >= 0x7f) {
            // A backslash, "u" and four digits make six characters, seven with the terminator.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Keeps letters, digits and "-._~" and encodes every other byte, "/", "&" and "?" included, so a
// name stays one path segment or one query value: "A/B C" becomes "A%2FB%20C".
std::string PercentEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned here too: isalnum is undefined for negative values other than EOF, and a negative
    // byte shifted by four would index before the start of `hex`.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Gives nothing when a "%" is cut short or not followed by two hex digits, so a caller can tell
// bad input from an empty string. It makes one pass: "%2541" becomes "%41" and is not decoded
// further. A "+" stays a plus, and "%00" yields a zero byte.
std::optional<std::string> PercentDecode(const std::string& text) {
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be inside the text. "%4" has size 2, and 0 + 2 >= 2 refuses it; "%41"
        // has size 3 and goes on to give 4 * 16 + 1 = 65, an "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = digit(text[i + 1]), lo = digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += char(hi * 16 + lo);
        // Skips the two digits; the loop's own step then passes the "%".
        i += 2;
    }
    return out;
}

// `why` must be empty on entry, because any text in it at the end makes the result nullopt. With
// several faults the last one found is the one reported. Parameters it does not know are ignored,
// and so is `player` unless `allow_player` is set.
std::optional<BoardView> ParseBoardView(const std::multimap<std::string, std::string>& params, bool allow_player,
                                        std::string& why) {
    BoardView v;
    // Reports a repeated parameter through `why` but still returns true with the first value, so
    // the checks below run as usual. They may replace the message but do not clear it, so a repeat
    // is refused in any case.
    auto once = [&](const char* name, std::string& value) {
        const size_t n = params.count(name);
        if (n == 0) return false;
        if (n > 1) why = std::string(name) + " is given more than once";
        value = params.find(name)->second;
        return true;
    };
    std::string value;
    if (once("scores", value)) {
        if (value == "all") v.verified_only = false;
        else if (value != "verified") why = "scores must be verified or all";
    }
    // The value is checked but sets nothing: `scores` alone decides verified_only.
    if (once("verified", value) && value != "1") why = "verified must be 1";
    if (once("per", value)) {
        if (value == "game") v.best_per_player = false;
        else if (value != "player") why = "per must be player or game";
    }
    if (once("since", value)) {
        if (value == "today") v.period = Period::Today;
        else if (value == "week") v.period = Period::Week;
        else if (value != "all") why = "since must be today, week or all";
    }
    if (once("page", value)) {
        // The order matters: the length and digit tests come first, so std::stoi sees one or two
        // digits and cannot throw. "07" is read as 7; "0", "-1" and "100" are refused. Because of
        // the two-digit limit, a kMaxPage above 99 would need this line changed as well.
        if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(value) < 1 || std::stoi(value) > kMaxPage) {
            why = "page must be a number from 1 to " + Number(kMaxPage);
        } else {
            v.page = std::stoi(value);
        }
    }
    if (allow_player && once("player", value)) {
        // A bad name is still stored in the view, but `why` is set by then and the view is not
        // returned.
        if (!ValidName(value)) why = "player must be 1 to 32 printable characters";
        v.player = value;
    }
    if (!why.empty()) return std::nullopt;
    // A player's view lists all of their games, so this overrides whatever `per` asked for.
    if (!v.player.empty()) v.best_per_player = false;
    return v;
}

// The start of the period in Unix seconds, with days and weeks cut at midnight UTC. 0 stands for
// no lower limit, and also comes back when `now` is not a positive time.
int64_t PeriodStart(Period period, int64_t now) {
    if (period == Period::AllTime || now <= 0) return 0;
    // Whole days since 1970: 200000 s is day 2, so today starts at 172800. For the week, day 10
    // was a Sunday: (10 + 3) % 7 = 6 days back gives day 4, a Monday, and for day 4 itself the
    // remainder is 0.
    const int64_t day = now / 86400;
    if (period == Period::Today) return day * 86400;
    // 1 January 1970 was a Thursday: three days after a Monday.
    return (day - (day + 3) % 7) * 86400;
}

// Turns a view into what the store is asked for. `now` is passed in, so the period depends on
// nothing but the arguments.
BoardQuery QueryFor(const BoardView& view, int64_t now) {
    BoardQuery q;
    q.verified_only = view.verified_only;
    // Repeats the rule of ParseBoardView, so that a view put together in code obeys it too.
    q.best_per_player = view.player.empty() && view.best_per_player;
    q.since = PeriodStart(view.period, now);
    q.player = view.player;
    // One row more than a page shows: if it comes back there is a next page, with no separate
    // count needed. LeaderboardPage cuts it off again.
    q.limit = kBoardRows + 1;
    // Page 1 starts at 0 and page 3 at 2 * kBoardRows. The clamp keeps a page of 0 in a hand-made
    // view from giving a negative offset.
    q.offset = (std::clamp(view.page, 1, kMaxPage) - 1) * kBoardRows;
    return q;
}

// The player is part of the path here, so QueryString is told to leave the name out. The result is
// a plain URL, not yet escaped for HTML.
std::string BoardPath(const BoardView& view) {
    return (view.player.empty() ? "/" : "/player/" + PercentEncode(view.player)) + QueryString(view, false);
}

// Here the name travels as a parameter, which ParseBoardView reads when `allow_player` is set.
std::string JsonPath(const BoardView& view) { return "/api/scores.json" + QueryString(view, true); }

// `rows` must already be in rank order, for ranks are counted from their position. It may hold one
// row beyond the page; `more` tells whether a next page exists, and `videos` adds the watch links.
std::string LeaderboardPage(const std::vector<ScoreRow>& rows, const BoardView& view, bool more, bool videos) {
    const bool player_page = !view.player.empty();
    // The player's name as their best row has it, else as asked.
    const std::string shown = player_page ? (rows.empty() ? view.player : rows.front().name) : "";
    // The name is escaped here because PageHead does not do it. A player's page passes an empty
    // `here`, so neither of the top links is shown as the current one.
    std::string html = PageHead(player_page ? "the games of " + EscapeHtml(shown) : "online high scores",
                                player_page ? "" : "board");
    // The views: one click from each to the others, back to their first page.
    auto with = [&](auto change) {
        // Works on a copy, so each link keeps the other choices of the current view. The page is
        // reset before `change` runs, which lets the pager links below set a page of their own.
        BoardView v = view;
        v.page = 1;
        change(v);
        return BoardPath(v);
    };
    html += "<nav class=\"views\">";
    html += Link(with([](BoardView& v) { v.verified_only = true; }), "verified", view.verified_only);
    html += Link(with([](BoardView& v) { v.verified_only = false; }), "all scores", !view.verified_only);
    html += "<br>";
    // A player's page lists all of their games, so this choice would have no effect there.
    if (!player_page) {
        html += Link(with([](BoardView& v) { v.best_per_player = true; }), "each player&#39;s best",
                     view.best_per_player);
        html += Link(with([](BoardView& v) { v.best_per_player = false; }), "all games", !view.best_per_player);
        html += "<br>";
    }
    // The first pair is spelled out because the element type of the list is deduced from it; the
    // bare braces after it are converted to that type.
    for (const auto& [p, word] : {std::pair<Period, const char*>{Period::Today, "today"},
                                  {Period::Week, "this week"},
                                  {Period::AllTime, "all time"}}) {
        // A plain copy, since a structured binding such as `p` cannot be captured by a lambda
        // before C++20.
        const Period period = p;
        html += Link(with([period](BoardView& v) { v.period = period; }), word, view.period == period);
    }
    html += "</nav>\n<div class=\"wrap\">\n";
    // Drops the extra row that QueryFor's limit may have brought.
    const size_t shown_rows = std::min(rows.size(), size_t(kBoardRows));
    if (shown_rows == 0) {
        html += "<p class=\"empty\">no scores " + std::string(view.page > 1 ? "on this page" : "yet") + "</p>\n";
    } else {
        html += "<table id=\"scores\">\n<thead><tr><th class=\"rank\">#</th><th class=\"name\">name</th>"
                "<th class=\"score\">score</th><th class=\"wave\">wave</th><th class=\"date\">date</th>"
                "<th class=\"check\" title=\"checked by its replay\">&#10003;</th><th class=\"replay\">replay</th>"
                "</tr></thead>\n<tbody>\n";
        // The number of rows on the pages before this one: on page 2 it is kBoardRows, so the top
        // row there is numbered kBoardRows + 1. Equal scores still get different numbers.
        const int first = (view.page - 1) * kBoardRows;
        for (size_t i = 0; i < shown_rows; ++i) {
            const ScoreRow& r = rows[i];
            const Mark mark = RowMark(r);
            // The name is needed in two forms, percent-encoded in the path and HTML-escaped as
            // text; neither can stand in for the other. The mark links to the verified replay if
            // there is one, else to the upload, and with neither the id is not above zero and
            // MarkHtml writes a plain span.
            html += "<tr><td class=\"rank\">" + Number(first + int(i) + 1) + "</td><td class=\"name\"><a href=\"/player/" +
                    PercentEncode(r.name) + "\">" + EscapeHtml(r.name) + "</a></td><td class=\"score\">" +
                    Number(r.score) + "</td><td class=\"wave\">" + Number(r.level) + "</td><td class=\"date\">" +
                    EscapeHtml(r.date) + "</td><td class=\"check " + mark.kind + "\">" +
                    MarkHtml(mark, r.replay_id > 0 ? r.replay_id : r.upload_id) + "</td><td class=\"replay\">";
            // The file, its command line and the video link are offered for a verified replay; for
            // other rows the cell stays empty.
            if (r.replay_id > 0) {
                const std::string file = ReplayFileName(r.replay_id);
                if (videos) html += "<a class=\"watch\" href=\"/games/" + Number(r.replay_id) + "\">watch</a>";
                html += "<a href=\"/replays/" + Number(r.replay_id) + "\" download=\"" + EscapeHtml(file) + "\">" +
                        EscapeHtml(file) + "</a><code>zerov-vexon --replay " + EscapeHtml(file) + "</code>";
            }
            html += "</td></tr>\n";
        }
        html += "</tbody>\n</table>\n";
    }
    // Looks at the page number as well as at `more`, so an empty page past the end still has its
    // way back.
    if (view.page > 1 || more) {
        html += "<p class=\"pager\">";
        if (view.page > 1) html += Link(with([&](BoardView& v) { v.page = view.page - 1; }), "&larr; better", false);
        if (more) html += Link(with([&](BoardView& v) { v.page = view.page + 1; }), "more &rarr;", false);
        html += "</p>\n";
    }
    // What the page shows, in words, and the same rows for tools.
    std::string what = shown_rows == 0 ? std::string("no") : Number(int(shown_rows));
    // Builds phrases such as "1 verified score" or "no scores", with the plural for everything but
    // one.
    what += std::string(view.verified_only ? " verified" : "") + (shown_rows == 1 ? " score" : " scores");
    if (player_page) what += " of " + EscapeHtml(shown);
    else what += view.best_per_player ? ", each player&#39;s best" : ", all games";
    if (view.period == Period::Today) what += ", today (UTC)";
    if (view.period == Period::Week) what += ", this week (UTC)";
    if (view.page > 1 || more) what += ", page " + Number(view.page);
    html += "</div>\n<footer>" + what + " &middot; <a href=\"" + EscapeHtml(JsonPath(view)) +
            "\">scores.json</a>\n<div class=\"legend\">";
    // Duplicate is left out, as its symbol and colour are those of Rejected.
    for (ReplayStatus s : {ReplayStatus::Verified, ReplayStatus::Pending, ReplayStatus::Rejected,
                           ReplayStatus::Unverifiable}) {
        const Mark m = s == ReplayStatus::Verified ? Mark{"verified", "&#10003;", "verified"} : ReplayMark(s);
        html += std::string("<span class=\"mark ") + m.kind + "\">" + m.symbol + " " + m.word + "</span>";
    }
    html += "<span class=\"mark none\">&ndash; no replay</span></div></footer>\n</body>\n</html>\n";
    return html;
}

// `first_rank` is the rank of the first row given. Each row passed in is printed, with no cut at
// kBoardRows, so the extra row from QueryFor's limit has to be removed beforehand if it is not
// wanted.
std::string ScoresJson(const std::vector<ScoreRow>& rows, int first_rank) {
    std::string out = "{\"scores\":[";
    // Starts one below the first rank and also tells when a comma is due. With first_rank 51 it is
    // 50 before the first row, so no comma; that row prints 51, and from then on 51 >= 51 adds
    // one.
    int rank = first_rank - 1;
    for (const ScoreRow& r : rows) {
        if (rank >= first_rank) out += ",";
        out += "\n{\"rank\":" + Number(++rank) + ",\"name\":" + JsonString(r.name) + ",\"score\":" + Number(r.score) +
               ",\"wave\":" + Number(r.level) + ",\"date\":" + JsonString(r.date) +
               ",\"verified\":" + (r.replay_id > 0 ? "true" : "false");
        // A verified row gets the link to its replay, a row with another upload the status word
        // instead, and a row without either gets neither key. StatusName goes between the quotes
        // unescaped, so its words must stay plain.
        if (r.replay_id > 0) out += ",\"replay\":\"/replays/" + Number(r.replay_id) + "\"";
        else if (r.upload_id > 0) out += std::string(",\"upload\":\"") + StatusName(r.upload_status) + "\"";
        out += "}";
    }
    return out + "\n]}\n";
}

// The wording for readers. CSS classes and the "status" key in the JSON use StatusName directly,
// so this text can change without breaking them.
std::string StatusLabel(ReplayStatus status) {
    return status == ReplayStatus::Unverifiable ? "unverifiable (other build)" : StatusName(status);
}

// Lists the uploads in the order given; the footer calls them the newest, so the caller has to
// choose them that way.
std::string ReplaysPage(const std::vector<ReplayInfo>& replays) {
    std::string html = PageHead("uploaded replays", "replays") + "<div class=\"wrap\">\n";
    if (replays.empty()) {
        html += "<p class=\"empty\">no replays yet</p>\n";
    } else {
        html += "<table id=\"replays\">\n<thead><tr><th>#</th><th class=\"name\">player</th><th>status</th>"
                "<th class=\"score\">score</th><th class=\"wave\">wave</th><th>frames</th><th>check</th>"
                "<th class=\"replay\">replay</th></tr></thead>\n<tbody>\n";
        for (const ReplayInfo& r : replays) {
            // Only a game the checker played to its end has numbers of its own.
            const bool checked = r.status == ReplayStatus::Verified || r.status == ReplayStatus::Duplicate;
            // StatusName doubles as the CSS class of the status cell and so has to be a single
            // word that matches the td.status rules in kStyle. Score, wave and frames are left
            // blank unless `checked`, so that a number the checker did not confirm is not shown as
            // a result.
            html += "<tr><td class=\"rank\"><a class=\"id\" href=\"/replay/" + Number(r.id) + "\">" + Number(r.id) +
                    "</a></td><td class=\"name\"><a href=\"/player/" + PercentEncode(r.player) + "\">" +
                    EscapeHtml(r.player) + "</a></td><td class=\"status " + StatusName(r.status) + "\">" +
                    EscapeHtml(StatusLabel(r.status)) + "</td><td class=\"score\">" + (checked ? Number(r.score) : "") +
                    "</td><td class=\"wave\">" + (checked ? Number(r.wave) : "") + "</td><td class=\"wave\">" +
                    (checked ? Number(r.frames) : "") + "</td><td class=\"detail\">" + EscapeHtml(r.detail) +
                    "</td><td class=\"replay\">";
            // Narrower than `checked`: a duplicate shows its numbers but gets no download link.
            if (r.status == ReplayStatus::Verified) {
                const std::string file = ReplayFileName(r.id);
                html += "<a href=\"/replays/" + Number(r.id) + "\" download=\"" + EscapeHtml(file) + "\">" +
                        EscapeHtml(file) + "</a>";
            }
            html += "</td></tr>\n";
        }
        html += "</tbody>\n</table>\n";
    }
    return html + "</div>\n<footer>newest " + Number(int(replays.size())) +
           (replays.size() == 1 ? " upload" : " uploads") +
           " &middot; <a href=\"/api/replays.json\">replays.json</a></footer>\n</body>\n</html>\n";
}

// Unlike ReplaysPage, this writes score, wave and frames for every status, so a reader must look
// at "status" before using them. "status" is the fixed word and "label" the wording of
// StatusLabel.
std::string ReplaysJson(const std::vector<ReplayInfo>& replays) {
    std::string out = "{\"replays\":[";
    bool first = true;
    for (const ReplayInfo& r : replays) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "{\"id\":" + Number(r.id) + ",\"player\":" + JsonString(r.player) + ",\"status\":\"" +
               StatusName(r.status) + "\",\"label\":" + JsonString(StatusLabel(r.status)) +
               ",\"score\":" + Number(r.score) + ",\"wave\":" + Number(r.wave) + ",\"frames\":" + Number(r.frames) +
               ",\"detail\":" + JsonString(r.detail) + ",\"body_kept\":" + (r.body_kept ? "true" : "false");
        if (r.status == ReplayStatus::Verified) out += ",\"replay\":\"/replays/" + Number(r.id) + "\"";
        out += "}";
    }
    return out + "\n]}\n";
}

// One upload and how its check went. The page reloads itself while the check is pending and stops
// once there is a verdict, because the reloaded page then carries no refresh.
std::string ReplayPage(const ReplayInfo& r, bool videos) {
    const int refresh = r.status == ReplayStatus::Pending ? kCheckRefresh : 0;
    std::string html = PageHead("replay " + Number(r.id), "", "", refresh) + "<div class=\"wrap\">\n<dl class=\"facts\">\n";
    // `value` is written as HTML, so user text must be escaped by the caller. Each call appends at
    // once, so the order of the calls is the order on the page.
    auto fact = [&](const char* name, const std::string& value) {
        html += std::string("<dt>") + name + "</dt><dd>" + value + "</dd>\n";
    };
    const Mark mark = ReplayMark(r.status);
    fact("player", "<a href=\"/player/" + PercentEncode(r.player) + "\">" + EscapeHtml(r.player) + "</a>");
    // Symbol and colour come from the shared mark; a copy and another build get a longer text
    // here, where there is room for it.
    fact("verdict", std::string("<span id=\"verdict\" class=\"mark ") + mark.kind + "\">" + mark.symbol + " " +
                        (r.status == ReplayStatus::Duplicate ? "a copy of an earlier game" :
                         r.status == ReplayStatus::Unverifiable ? "unverifiable (another build of the game)" : mark.word) +
                        "</span>");
    if (r.status == ReplayStatus::Pending) {
        fact("check", "waiting for the checker; this page looks again every " + Number(kCheckRefresh) + " seconds");
    } else {
        fact("check", "<code id=\"reason\">" + EscapeHtml(r.detail) + "</code>");
    }
    // A claimed score of 0 is still shown; a negative one leaves the line out.
    if (r.claimed_score >= 0) fact("recorded", "score " + Number(r.claimed_score) + ", wave " + Number(r.claimed_wave));
    // The same condition as `checked` in ReplaysPage. Next to "recorded" it lets a reader compare
    // what the replay claims with what playing it gave.
    if (r.status == ReplayStatus::Verified || r.status == ReplayStatus::Duplicate) {
        fact("replayed", "score " + Number(r.score) + ", wave " + Number(r.wave) + ", " + Number(r.frames) + " frames");
    }
    if (r.received > 0) fact("uploaded", UtcTime(r.received));
    // A verified replay gets its links, an upload whose body is gone gets a note, and one that is
    // not verified but still has its body gets no file line.
    if (r.status == ReplayStatus::Verified) {
        const std::string file = ReplayFileName(r.id);
        fact("file", "<a class=\"file\" href=\"/replays/" + Number(r.id) + "\" download=\"" + EscapeHtml(file) + "\">" +
                         EscapeHtml(file) + "</a>");
        if (videos) fact("game", "<a class=\"watch\" href=\"/games/" + Number(r.id) + "\">watch its video</a>");
        fact("watch", "<code>zerov-vexon --replay " + EscapeHtml(file) + "</code>");
    } else if (!r.body_kept) {
        fact("file", "dropped after its check");
    }
    return html + "</dl>\n</div>\n<footer><a href=\"/api/replays.json\">replays.json</a></footer>\n</body>\n</html>\n";
}

// `videos` outranks `video`: on a server without videos the state is ignored, both in the text and
// in the refresh.
std::string GamePage(const ReplayInfo& r, VideoState video, bool videos) {
    const std::string id = Number(r.id);
    // Escaped once here, because PageHead writes both the subtitle and the title as they come.
    const std::string whose = "the game of " + EscapeHtml(r.player);
    // Needs both conditions: with videos turned off, a pending state would have the page reload
    // for ever with nothing to wait for.
    const bool waiting = videos && video == VideoState::Pending;
    std::string html = PageHead(whose, "", "Zerov Vexon: " + whose, waiting ? kVideoRefresh : 0) + "<div class=\"wrap\">\n";
    // The last branch is meant for Pending and promises a reload, which `waiting` grants to
    // Pending alone. A new VideoState would need its own branch, or it would get the promise
    // without the refresh.
    if (!videos) {
        html += "<p class=\"video\" id=\"video\">this server makes no videos</p>\n";
    } else if (video == VideoState::Ready) {
        // preload="metadata" asks the browser for the length and dimensions rather than the whole
        // video, and the poster fills the frame until it is played.
        html += "<video controls preload=\"metadata\" poster=\"/games/" + id +
                "/poster.png\" class=\"game\" id=\"video\">\n<source src=\"/games/" + id + "/video.webm\" type=\"video/webm\">\n</video>\n";
    } else if (video == VideoState::Failed) {
        html += "<p class=\"video\" id=\"video\">no video could be made of this game</p>\n";
    } else {
        html += "<p class=\"video\" id=\"video\">the video is not ready yet; this page looks again every " +
                Number(kVideoRefresh) + " seconds</p>\n";
    }
    html += "<dl class=\"facts\">\n";
    auto fact = [&](const char* name, const std::string& value) {
        html += std::string("<dt>") + name + "</dt><dd>" + value + "</dd>\n";
    };
    fact("player", "<a href=\"/player/" + PercentEncode(r.player) + "\">" + EscapeHtml(r.player) + "</a>");
    fact("score", Number(r.score));
    fact("wave", Number(r.wave));
    if (r.received > 0) fact("date", UtcTime(r.received));
    // The game runs at 60 frames a second.
    const int64_t seconds = r.frames / 60;
    // Large enough for the biggest 64-bit frame count: 16 digits of minutes, 3 characters for the
    // seconds, 2 for the space and bracket, 19 digits of frames and 8 for the ending make 48, plus
    // the terminator.
    char duration[64];
    std::snprintf(duration, sizeof duration, "%lld:%02lld (%lld frames)", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60), static_cast<long long>(r.frames));
    fact("duration", duration);
    const std::string file = ReplayFileName(r.id);
    // For a browser that cannot play it here.
    if (videos && video == VideoState::Ready) {
        // Made of fixed text and a number, so it goes into the attribute and the link text without
        // escaping.
        const std::string name = "zerov-vexon-" + id + ".webm";
        fact("video", "<a class=\"file\" href=\"/games/" + id + "/video.webm\" download=\"" + name + "\">" + name + "</a>");
    }
    // The link to "its check" leads to the page that ReplayPage builds, which links back here when
    // videos are on and the replay is verified.
    fact("replay", "<a class=\"file\" href=\"/replays/" + id + "\" download=\"" + EscapeHtml(file) + "\">" +
                       EscapeHtml(file) + "</a> (<a href=\"/replay/" + id + "\">its check</a>)");
    fact("watch in the game", "<code>zerov-vexon --replay " + EscapeHtml(file) + "</code>");
    return html + "</dl>\n</div>\n</body>\n</html>\n";
}

}  // namespace scores
