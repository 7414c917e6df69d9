// The leaderboard page: dark, glowing vector-style lettering in CSS like the game's own
// screens, a table that narrows to fit a phone, and not one line of script.
#include "server/web.h"

#include <cstdio>

#include "server/replay_header.h"

namespace scores {
namespace {

const char* const kStyle = R"(
:root { color-scheme: dark; }
* { box-sizing: border-box; }
body { margin: 0; min-height: 100vh; background: #000 radial-gradient(ellipse at 50% 0%, #06122a 0%, #000 70%);
  color: #d8ffd0; font: 16px/1.4 "DejaVu Sans Mono", "Liberation Mono", monospace; padding: 2vh 3vw 4vh; }
h1 { margin: 0.4em 0 0.1em; text-align: center; font-size: clamp(28px, 7vw, 64px); font-weight: 300;
  letter-spacing: 0.25em; text-transform: uppercase; color: #f4fff0;
  text-shadow: 0 0 4px #fff, 0 0 12px #7dff5a, 0 0 28px #2bd12b, 0 0 48px #119911; }
p.sub { text-align: center; margin: 0 0 1.4em; color: #9fd8ff; letter-spacing: 0.2em; text-transform: uppercase;
  font-size: clamp(11px, 2.6vw, 15px); text-shadow: 0 0 6px #3aa0ff; }
nav { text-align: center; margin-bottom: 1.2em; font-size: clamp(12px, 3vw, 15px); }
nav a { color: #ffe65a; margin: 0 0.8em; text-decoration: none; letter-spacing: 0.1em; text-shadow: 0 0 6px #ffb800; }
nav a.on { color: #fff; border-bottom: 1px solid #ffe65a; }
.wrap { max-width: 980px; margin: 0 auto; overflow-x: auto; }
table { width: 100%; border-collapse: collapse; }
th { font-weight: 400; color: #9fd8ff; text-transform: uppercase; letter-spacing: 0.15em; font-size: 0.8em;
  text-align: left; padding: 0.4em 0.5em; border-bottom: 1px solid #1d5a9a; text-shadow: 0 0 6px #3aa0ff; }
td { padding: 0.35em 0.5em; border-bottom: 1px solid #0d2a12; vertical-align: top; }
td.rank, td.score, td.wave { text-align: right; font-variant-numeric: tabular-nums; }
td.rank { color: #7dff5a; text-shadow: 0 0 6px #2bd12b; }
td.name { color: #fff; text-shadow: 0 0 5px #7dff5a; word-break: break-all; }
td.score { color: #ffe65a; text-shadow: 0 0 6px #ffb800; }
td.date { color: #8aa890; white-space: nowrap; }
.mark { color: #5affff; text-shadow: 0 0 6px #00d0ff; white-space: nowrap; }
.no { color: #3c5a44; }
td.replay a { color: #ff8af0; text-shadow: 0 0 6px #ff30d0; white-space: nowrap; }
td.status.pending { color: #9fd8ff; }
td.status.verified { color: #5affff; text-shadow: 0 0 6px #00d0ff; }
td.status.rejected, td.status.duplicate { color: #ff6a6a; }
td.status.unverifiable { color: #ffb800; }
td.detail { color: #8aa890; font-size: 0.8em; word-break: break-all; }
td.replay code { display: block; color: #8aa890; font-size: 0.75em; margin-top: 0.2em; word-break: break-all; }
p.empty { text-align: center; color: #8aa890; }
footer { text-align: center; color: #4d6b55; font-size: 0.8em; margin-top: 2em; }
@media (max-width: 600px) {
  body { font-size: 14px; padding: 1vh 2vw; }
  th.date, td.date { display: none; }
  .mark .word, td.replay code { display: none; }
  td, th { padding: 0.3em 0.25em; }
}
)";

std::string Number(long long v) { return std::to_string(v); }

// The page's head, title and navigation; `on` is the link of this page.
std::string PageHead(const std::string& sub, const std::string& on) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Zerov Vexon high scores</title>\n<style>";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<h1>Zerov Vexon</h1>\n<p class=\"sub\">" + sub + "</p>\n<nav>";
    for (const auto& [href, text] : {std::pair<std::string, std::string>{"/", "all scores"},
                                     {"/?verified=1", "verified only"},
                                     {"/replays", "replays"}}) {
        html += "<a href=\"" + href + "\"" + (href == on ? " class=\"on\"" : "") + ">" + text + "</a>";
    }
    return html + "</nav>\n<div class=\"wrap\">\n";
}

}  // namespace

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
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string LeaderboardPage(const std::vector<ScoreRow>& rows, bool verified_only) {
    std::string html = PageHead("online high scores", verified_only ? "/?verified=1" : "/");
    if (rows.empty()) {
        html += "<p class=\"empty\">no scores yet</p>\n";
    } else {
        html += "<table id=\"scores\">\n<thead><tr><th class=\"rank\">#</th><th class=\"name\">name</th>"
                "<th class=\"score\">score</th><th class=\"wave\">wave</th><th class=\"date\">date</th>"
                "<th class=\"verified\">verified</th><th class=\"replay\">replay</th></tr></thead>\n<tbody>\n";
        int rank = 0;
        for (const ScoreRow& r : rows) {
            html += "<tr><td class=\"rank\">" + Number(++rank) + "</td><td class=\"name\">" + EscapeHtml(r.name) +
                    "</td><td class=\"score\">" + Number(r.score) + "</td><td class=\"wave\">" + Number(r.level) +
                    "</td><td class=\"date\">" + EscapeHtml(r.date) + "</td>";
            if (r.replay_id > 0) {
                const std::string file = ReplayFileName(r.replay_id);
                html += "<td class=\"verified\"><span class=\"mark\" title=\"reproduced by its replay\">&#10003;"
                        "<span class=\"word\"> verified</span></span></td><td class=\"replay\"><a href=\"/replays/" +
                        Number(r.replay_id) + "\" download=\"" + EscapeHtml(file) + "\">" + EscapeHtml(file) +
                        "</a><code>zerov-vexon --replay " + EscapeHtml(file) + "</code></td>";
            } else {
                html += "<td class=\"verified\"><span class=\"no\">&ndash;</span></td><td class=\"replay\"></td>";
            }
            html += "</tr>\n";
        }
        html += "</tbody>\n</table>\n";
    }
    html += "</div>\n<footer>best " + Number(int(rows.size())) +
            (verified_only ? " verified" : "") + " scores &middot; <a href=\"/api/scores.json\" "
            "style=\"color:#4d8b65\">scores.json</a></footer>\n</body>\n</html>\n";
    return html;
}

std::string ScoresJson(const std::vector<ScoreRow>& rows) {
    std::string out = "{\"scores\":[";
    int rank = 0;
    for (const ScoreRow& r : rows) {
        if (rank > 0) out += ",";
        out += "\n{\"rank\":" + Number(++rank) + ",\"name\":" + JsonString(r.name) + ",\"score\":" + Number(r.score) +
               ",\"wave\":" + Number(r.level) + ",\"date\":" + JsonString(r.date) +
               ",\"verified\":" + (r.replay_id > 0 ? "true" : "false");
        if (r.replay_id > 0) out += ",\"replay\":\"/replays/" + Number(r.replay_id) + "\"";
        out += "}";
    }
    return out + "\n]}\n";
}

std::string StatusLabel(ReplayStatus status) {
    return status == ReplayStatus::Unverifiable ? "unverifiable (other build)" : StatusName(status);
}

std::string ReplaysPage(const std::vector<ReplayInfo>& replays) {
    std::string html = PageHead("uploaded replays", "/replays");
    if (replays.empty()) {
        html += "<p class=\"empty\">no replays yet</p>\n";
    } else {
        html += "<table id=\"replays\">\n<thead><tr><th>#</th><th class=\"name\">player</th><th>status</th>"
                "<th class=\"score\">score</th><th class=\"wave\">wave</th><th>frames</th><th>check</th>"
                "<th class=\"replay\">replay</th></tr></thead>\n<tbody>\n";
        for (const ReplayInfo& r : replays) {
            // Only a game the checker played to its end has numbers of its own.
            const bool checked = r.status == ReplayStatus::Verified || r.status == ReplayStatus::Duplicate;
            html += "<tr><td class=\"rank\">" + Number(r.id) + "</td><td class=\"name\">" + EscapeHtml(r.player) +
                    "</td><td class=\"status " + StatusName(r.status) + "\">" + EscapeHtml(StatusLabel(r.status)) +
                    "</td><td class=\"score\">" + (checked ? Number(r.score) : "") + "</td><td class=\"wave\">" +
                    (checked ? Number(r.wave) : "") + "</td><td class=\"wave\">" + (checked ? Number(r.frames) : "") +
                    "</td><td class=\"detail\">" + EscapeHtml(r.detail) + "</td><td class=\"replay\">";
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
           " uploads &middot; <a href=\"/api/replays.json\" style=\"color:#4d8b65\">replays.json</a></footer>\n"
           "</body>\n</html>\n";
}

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

}  // namespace scores
