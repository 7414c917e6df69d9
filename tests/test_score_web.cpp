// The leaderboard's pages and their JSON, from a real server with hostile names, verified,
// pending and rejected rows: its views, the marks, the footer and JSON link of each view,
// hostile query parameters, paging, the player and replay pages and the icon; loaded in
// headless Chromium too, whose DOM must hold the rows as text with no script run, and whose
// phone-sized layout must neither overflow nor break a word.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "chromium.h"
#include "score_server.h"
#include "server/web.h"

namespace {

// Scores go in through this one path, as form posts; the pages and JSON the tests read back live
// under other paths.
const std::string kScores = "/scores/vavuzerora_mac.php";

// Only the four characters with a meaning in a form body are escaped, so spaces, angle brackets
// and quotes travel raw and the server has to cope with them. The name "a&b" becomes "a%26b";
// without that the server would see a second field starting at the ampersand.
std::string PostBody(const std::string& user, int score, int level) {
    std::string escaped;   // as the game's poster escapes a field
    for (char c : user) {
        if (c == '&' || c == '=' || c == '%' || c == '+') {
            // Room for the percent sign, two hex digits and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", unsigned(static_cast<unsigned char>(c)));
            escaped += buf;
        } else {
            escaped += c;
        }
    }
    // The level is sent with a space before its number, so the server must parse "level= 7" as 7.
    // The date is the same for each row, and the JSON checks below expect it back word for word.
    return "action=2&user=" + escaped + "&level= " + std::to_string(level) + "&point=" + std::to_string(score) +
           "&date=15 Dec 2026&version=1.0&platform=mac&";
}

// Undoes HTML escaping for the five entities listed, so that page text can be compared with the
// names that were posted.
std::string Unescape(std::string s) {
    // The ampersand entity has to come last. Decoded first, "&amp;lt;" would turn into "&lt;" and
    // then into "<", hiding the difference between a name that contains an entity and one that
    // contains a bracket.
    const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        // The search resumes after the replacement, so a decoded character is not read again:
        // "&amp;amp;" ends as "&amp;", which is what the third hostile name needs.
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
            s.replace(at, from.size(), to);
        }
    }
    return s;
}

// The name cells of a page's table, in order, as text.
std::vector<std::string> NameCells(const std::string& html) {
    std::vector<std::string> names;
    // The name must be plain text directly inside its link. A name that had become an element
    // would bring a "<" into the cell, the cell would not match, and the list would come up short.
    const std::regex cell("<td class=\"name\"><a href=\"[^\"]*\">([^<]*)</a></td>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), cell); it != std::sregex_iterator(); ++it) {
        names.push_back(Unescape((*it)[1]));
    }
    return names;
}

std::string PercentEncodeForTest(const std::string& s) { return scores::PercentEncode(s); }

// Three ways to break out: a script element, an event handler that would change the page title,
// and a quote that closes an attribute. The last also holds a literal entity, which must itself be
// escaped to survive. Their order matters, because SetUp gives them falling scores and the
// expected lists name them by index.
const std::vector<std::string> kHostile = {"<script>alert(1)</script>", "<svg onload=document.title=7>",
                                           "\"><b>bold</b>&amp;"};

// A replay of `player`'s game ending at `score` on `wave`, which the stand-in checker
// answers as `verdict` says.
std::string GameOf(const std::string& player, int score, int wave, const std::string& verdict) {
    FakeGame g;
    // An "ok" verdict carries score, wave and frame count, so "ok 12340 7 9000" later shows up on
    // the replay page as 9000 frames.
    g.player = player, g.verdict = verdict, g.score = score, g.wave = wave;
    return g.Bytes();
}

// Each test gets its own server process and database, filled by SetUp with eight scores and four
// replays: two verified, one rejected and one whose check is still running. Tests may add rows,
// but the counts and orders they expect start from this set.
class Leaderboard : public ::testing::Test {
protected:
    // A failed assertion here or in Post is fatal, and GoogleTest then skips the test body, so
    // tests can rely on the rows and ids being there.
    void SetUp() override {
        // Two workers are needed because the replay of zed hangs its checker; the replay list test
        // uploads one more, and that one must still reach a verdict. The post limit must let
        // through the paging test, which sends 108 scores from one client and wants 200 for each.
        server_ = std::make_unique<ScoreServerProcess>(
            dir_.File("scores.db"), std::vector<std::string>{"--checker", WriteFakeChecker(dir_.path()),
                                                             "--verify-workers", "2", "--post-limit", "0"});
        ASSERT_TRUE(server_->running());
        int score = 9000;
        // The score drops before it is used, so the three names get 8000, 7000 and 6000.
        for (const std::string& name : kHostile) Post(name, score -= 1000, 4);
        // The same player under two spellings. The replays uploaded below use the opposite
        // spelling for each score, so a replay finds its row only if letter case is ignored.
        Post("ace pilot", 12340, 7);
        Post("Ace Pilot", 3000, 2);
        Post("zed", 500, 1);
        Post("sir reginald of the long name", 400, 1);
        Post("mallory", 999999, 9);   // forged: its replay does not reproduce it
        replay_id_ = Upload(server_->port(), GameOf("Ace Pilot", 12340, 7, "ok 12340 7 9000"));
        ASSERT_GT(replay_id_, 0);
        second_id_ = Upload(server_->port(), GameOf("ace pilot", 3000, 2, "ok 3000 2 900"));
        forged_id_ = Upload(server_->port(), GameOf("mallory", 999999, 9, "diverge"));
        pending_id_ = Upload(server_->port(), GameOf("zed", 500, 1, "hang"));   // checked for a minute
        // One id of zero makes the whole product zero, so a single check covers the three uploads.
        ASSERT_GT(second_id_ * forged_id_ * pending_id_, 0);
        // Checks run in the background, so the tests must not start until verdicts are in: the
        // rejected one and the second game's. The hanging replay is left out, as waiting for it
        // would defeat its purpose.
        ASSERT_TRUE(WaitUntil([&] {
            const std::string json = Get("/api/replays.json");
            return json.find("\"status\":\"rejected\"") != std::string::npos &&
                   json.find("\"id\":" + std::to_string(second_id_) + ",\"player\":\"ace pilot\",\"status\":\"verified\"") !=
                       std::string::npos;
        }));
    }
    // The assertion returns from this helper only, not from its caller, but the failure it records
    // still counts as fatal for the test.
    void Post(const std::string& name, int score, int wave) {
        ASSERT_EQ(StatusOf(RawExchange(server_->port(), FormRequest(kScores, PostBody(name, score, wave)))), 200) << name;
    }
    // Drops the status and headers; tests that check those call RawExchange themselves.
    std::string Get(const std::string& path) const { return BodyOf(RawExchange(server_->port(), GetRequest(path))); }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_->port()) + path; }

    // Declared before the server so that it is destroyed after it: the database and the checker
    // script lie in this directory.
    TempDir dir_;
    std::unique_ptr<ScoreServerProcess> server_;
    // In upload order: the 12340 game, the 3000 game, the forged 999999 and the hanging one.
    int64_t replay_id_ = 0, second_id_ = 0, forged_id_ = 0, pending_id_ = 0;
    // One row per player by falling score: 999999, 12340, 8000, 7000, 6000, 500, 400. The 3000
    // game is absent because it belongs to the same player as the 12340 one.
    const std::vector<std::string> all_best_ = {"mallory", "ace pilot", kHostile[0], kHostile[1], kHostile[2], "zed",
                                                "sir reginald of the long name"};
};

// The names of a JSON answer's rows, in order.
std::vector<std::string> JsonNames(const std::string& json) {
    std::vector<std::string> names;
    // A backslash and the character after it are taken as a pair, so an escaped quote inside a
    // name does not end the match.
    const std::regex name("\"name\":\"((?:[^\"\\\\]|\\\\.)*)\"");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), name); it != std::sregex_iterator(); ++it) {
        std::string n = (*it)[1];
        // Just the escapes that the names in these tests produce, not a full JSON decoder; a new
        // test name with other escapes needs them added here.
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"\\u003c", "<"}, {"\\u003e", ">"}, {"\\u0026", "&"}, {"\\\"", "\""}}) {
            for (size_t at = n.find(from); at != std::string::npos; at = n.find(from, at + to.size())) n.replace(at, from.size(), to);
        }
        names.push_back(n);
    }
    return names;
}

// The footer's words (before its JSON link) and the link.
std::pair<std::string, std::string> Footer(const std::string& html) {
    std::smatch m;
    // Both strings are empty when the footer is missing, so a comparison fails instead of reading
    // an unmatched group. The dot does not cross line breaks, so the footer has to sit on one
    // line.
    if (!std::regex_search(html, m, std::regex("<footer>(.*) &middot; <a href=\"([^\"]*)\">scores.json</a>"))) return {};
    // The words stay escaped, which is why expected footers contain "&#39;"; the link is decoded
    // so that it can be requested as it is.
    return {m[1], Unescape(m[2])};
}

// Each view is checked against its own JSON: the link is taken from the page's footer and
// followed, and must list the same names in the same order.
TEST_F(Leaderboard, EachViewListsItsRowsWithAFooterAndJsonOfItsOwn) {
    const std::string best_first_hostile[] = {kHostile[0], kHostile[1], kHostile[2]};
    struct Case {
        std::string path;
        std::vector<std::string> names;
        // The footer is given as escaped HTML. An empty json skips the comparison of the link's
        // text, yet the link found on the page is still followed.
        std::string footer, json;
    };
    // The links leave out what is the default: "verified=1" and "page=1" vanish from them, while
    // "page=2" and "scores=all" stay. Counts differ by view because ace pilot is the one player
    // with two games: seven rows by player, eight by game.
    const std::vector<Case> cases = {
        // Verified scores, each player's best, is what a visitor sees first.
        {"/", {"ace pilot"}, "1 verified score, each player&#39;s best", "/api/scores.json"},
        {"/?verified=1", {"ace pilot"}, "1 verified score, each player&#39;s best", "/api/scores.json"},
        {"/?per=game", {"ace pilot", "Ace Pilot"}, "2 verified scores, all games", "/api/scores.json?per=game"},
        {"/?scores=all", all_best_, "7 scores, each player&#39;s best", "/api/scores.json?scores=all"},
        {"/?scores=all&per=game",
         {"mallory", "ace pilot", kHostile[0], kHostile[1], kHostile[2], "Ace Pilot", "zed", "sir reginald of the long name"},
         "8 scores, all games", "/api/scores.json?scores=all&per=game"},
        {"/?scores=all&since=today&page=1", all_best_, "7 scores, each player&#39;s best, today (UTC)",
         "/api/scores.json?scores=all&since=today"},
        {"/?since=week", {"ace pilot"}, "1 verified score, each player&#39;s best, this week (UTC)",
         "/api/scores.json?since=week"},
        {"/?scores=all&page=2", {}, "no scores, each player&#39;s best, page 2", "/api/scores.json?scores=all&page=2"},
        // A player's page: all their games, best first, however the name is written.
        {"/player/ace%20pilot", {"ace pilot", "Ace Pilot"}, "2 verified scores of ace pilot",
         "/api/scores.json?player=ace%20pilot"},
        {"/player/%20ACE%20Pilot?scores=all", {"ace pilot", "Ace Pilot"}, "2 scores of ace pilot",
         "/api/scores.json?player=%20ACE%20Pilot&scores=all"},
        {"/player/mallory", {}, "no verified scores of mallory", "/api/scores.json?player=mallory"},
        {"/player/mallory?scores=all", {"mallory"}, "1 score of mallory", "/api/scores.json?player=mallory&scores=all"},
        {"/player/" + PercentEncodeForTest(kHostile[0]) + "?scores=all", {kHostile[0]},
         "1 score of &lt;script&gt;alert(1)&lt;/script&gt;", ""},
    };
    (void)best_first_hostile;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string page = RawExchange(server_->port(), GetRequest(c.path));
        // A player without rows in the chosen view is not found, but an empty leaderboard page,
        // such as page 2 here, is still answered with 200.
        ASSERT_EQ(StatusOf(page), c.names.empty() && c.path.rfind("/player/", 0) == 0 ? 404 : 200);
        // With a default of 'none' and no rule for scripts, a browser refuses to run any script on
        // the page, even one that slipped through the escaping.
        EXPECT_NE(page.find("Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; img-src 'self'"),
                  std::string::npos);
        const std::string html = BodyOf(page);
        EXPECT_EQ(NameCells(html), c.names);
        EXPECT_EQ(html.find("<script"), std::string::npos);
        const auto [footer, json] = Footer(html);
        EXPECT_EQ(footer, c.footer);
        if (!c.json.empty()) {
            EXPECT_EQ(json, c.json);
        }
        // The JSON link gives the page's rows.
        EXPECT_EQ(JsonNames(Get(json)), c.names) << json;
    }
}

TEST_F(Leaderboard, HostileQueriesAreRefusedPlainly) {
    // Covers values just outside the accepted range (pages 0 and 51, a 33-letter name), a number
    // too big for 64 bits, trailing junk, a repeated parameter, broken percent escapes, control
    // and zero bytes, and a name of nothing but spaces. Each must be refused outright, not clamped
    // or cut to something valid.
    for (const std::string& path : std::vector<std::string>{"/?page=0", "/?page=51", "/?page=1x", "/?page=99999999999999999999", "/?page=1&page=2", "/?scores=none",
          "/?since=yesterday", "/?per=team", "/?verified=0", "/api/scores.json?page=-1",
          "/api/scores.json?player=%01", "/api/scores.json?player=" + std::string(33, 'a'), "/player/%zz",
          "/player/a%0", "/player/a%00b", "/player/%20%20", "/player/" + std::string(33, 'a'),
          "/player/" + std::string(5000, 'a')}) {
        // Cut short so that the 5000-letter path does not flood a failure message.
        SCOPED_TRACE(path.substr(0, 60));
        const std::string r = RawExchange(server_->port(), GetRequest(path));
        EXPECT_EQ(StatusOf(r), 400) << r.substr(0, 200);
        EXPECT_NE(r.find("Content-Type: text/plain"), std::string::npos);
    }
    // Names other than those the page knows are ignored, as a browser's extras are.
    EXPECT_EQ(StatusOf(RawExchange(server_->port(), GetRequest("/?utm_source=x"))), 200);
}

TEST_F(Leaderboard, MarksTellVerifiedCheckingRejectedAndNoReplayApart) {
    const std::string html = Get("/?scores=all");
    std::map<std::string, std::string> marks;   // name -> mark kind and its link
    // The lazy gap cannot cross a line break, which keeps a name from pairing with the mark of a
    // row on another line. The link is optional because a row without a replay has a mark but
    // nowhere to point.
    const std::regex row("<td class=\"name\"><a href=\"[^\"]*\">([^<]*)</a></td>.*?<td class=\"check ([a-z]+)\">"
                         "<(?:a|span) class=\"mark [a-z]+\"(?: href=\"([^\"]*)\")?");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator(); ++it) {
        marks[Unescape((*it)[1])] = std::string((*it)[2]) + " " + std::string((*it)[3]);
    }
    // The link goes to the replay of the 12340 game, not to the player's other verified one.
    EXPECT_EQ(marks["ace pilot"], "verified /replay/" + std::to_string(replay_id_));
    EXPECT_EQ(marks["zed"], "pending /replay/" + std::to_string(pending_id_));
    EXPECT_EQ(marks["mallory"], "rejected /replay/" + std::to_string(forged_id_));
    // No link was captured, so only the separating space follows the kind.
    EXPECT_EQ(marks[kHostile[0]], "none ");
    // Catches rows the pattern missed, since each player has exactly one row in this view.
    EXPECT_EQ(marks.size(), all_best_.size());
    EXPECT_NE(html.find("&hellip;<span class=\"word\"> checking&hellip;</span>"), std::string::npos);
    // Only the verified row offers its file.
    EXPECT_NE(html.find("href=\"/replays/" + std::to_string(replay_id_) + "\" download"), std::string::npos);
    // The closing quote is part of the search, so that an id such as 3 cannot match the start of
    // 31. The plural path is the file itself; the singular one is the page about it.
    EXPECT_EQ(html.find("href=\"/replays/" + std::to_string(forged_id_) + "\""), std::string::npos);

    // Each replay's page says where it stands, a rejected one why.
    struct Case {
        int64_t id;
        std::vector<std::string> has;
    };
    // The forged replay's page still shows the score it claims, next to the reason it was turned
    // down.
    for (const Case& c : std::vector<Case>{
             {forged_id_, {"&#10007; rejected", "exit 1: checkpoint differs at frame 600", "score 999999, wave 9"}},
             {pending_id_, {"&hellip; checking&hellip;", "waiting for the checker", "<meta http-equiv=\"refresh\" content=\"10\">"}},
             {replay_id_, {"&#10003; verified", "ok 12340 7 9000", "score 12340, wave 7, 9000 frames",
                           "zerov-vexon --replay zerov-vexon-" + std::to_string(replay_id_) + ".zvr"}}}) {
        const std::string page = RawExchange(server_->port(), GetRequest("/replay/" + std::to_string(c.id)));
        ASSERT_EQ(StatusOf(page), 200);
        for (const std::string& text : c.has) EXPECT_NE(BodyOf(page).find(text), std::string::npos) << c.id << ": " << text;
        // Only a page still waiting on its check loads itself again.
        EXPECT_EQ(page.find("http-equiv=\"refresh\"") != std::string::npos, c.id == pending_id_) << c.id;
    }
    EXPECT_EQ(StatusOf(RawExchange(server_->port(), GetRequest("/replay/999999"))), 404);
    // The JSON says it too.
    const std::string json = Get("/api/scores.json?scores=all");
    // Both this row and the next are unverified; the upload field is what tells a check in
    // progress from a failed one.
    EXPECT_NE(json.find("\"name\":\"zed\",\"score\":500,\"wave\":1,\"date\":\"15 Dec 2026\",\"verified\":false,"
                        "\"upload\":\"pending\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"name\":\"mallory\",\"score\":999999,\"wave\":9,\"date\":\"15 Dec 2026\",\"verified\":false,"
                        "\"upload\":\"rejected\"}"),
              std::string::npos);
}

TEST_F(Leaderboard, PagesGoPastTheFirstHundred) {
    // Filler i scores 100 - i, so all of them rank below the eight rows already there. The first
    // page holds those eight and fillers 0 to 91, leaving 92 to 99 for the second at ranks 101 to
    // 108.
    for (int i = 0; i < 100; ++i) Post("filler " + std::to_string(i), 100 - i, 1);   // 108 rows in all
    const std::string first = Get("/?scores=all&per=game");
    EXPECT_EQ(NameCells(first).size(), 100u);
    EXPECT_NE(first.find("<a href=\"/?scores=all&amp;per=game&amp;page=2\">more &rarr;</a>"), std::string::npos);
    // The footer counts the rows on this page, not the total, and names page 1 here because
    // another page follows.
    EXPECT_EQ(Footer(first).first, "100 scores, all games, page 1");
    const std::string second = Get("/?scores=all&per=game&page=2");
    const auto names = NameCells(second);
    EXPECT_EQ(names, (std::vector<std::string>{"filler 92", "filler 93", "filler 94", "filler 95", "filler 96",
                                               "filler 97", "filler 98", "filler 99"}));
    EXPECT_NE(second.find("<td class=\"rank\">101</td>"), std::string::npos);
    // Going back to the first page drops the page parameter, as the JSON links do.
    EXPECT_NE(second.find("<a href=\"/?scores=all&amp;per=game\">&larr; better</a>"), std::string::npos);
    EXPECT_EQ(second.find("more &rarr;"), std::string::npos);
    EXPECT_EQ(Footer(second).first, "8 scores, all games, page 2");
    EXPECT_NE(Get("/api/scores.json?scores=all&per=game&page=2").find("{\"rank\":101,\"name\":\"filler 92\""),
              std::string::npos);
}

TEST_F(Leaderboard, TheIconIsTheGames) {
    const std::string r = RawExchange(server_->port(), GetRequest("/favicon.ico"));
    ASSERT_EQ(StatusOf(r), 200);
    EXPECT_NE(r.find("Content-Type: image/png"), std::string::npos);
    std::ifstream in(std::string(ZV_TEST_ICON_DIR) + "/32x32/apps/zerov-vexon.png", std::ios::binary);
    // The extra parentheses make this a variable; without them it would be parsed as a function
    // declaration.
    const std::string icon((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty, so this stops the comparison below from passing
    // on two empty strings.
    ASSERT_GT(icon.size(), 100u);
    EXPECT_EQ(BodyOf(r), icon);
    EXPECT_NE(Get("/").find("<link rel=\"icon\" type=\"image/png\" href=\"/favicon.ico\">"), std::string::npos);
}

TEST_F(Leaderboard, ReplayListShowsEachVerdictWithNamesEscaped) {
    // Comes from a player with no matching need for a score row: the list shows uploads, so this
    // name appears on the strength of its replay alone.
    const std::string r = RawExchange(server_->port(), RawPost("/replays", FakeReplay(kHostile[0], "otherbuild")));
    ASSERT_EQ(StatusOf(r), 200) << r;
    // The id starts after the first seven characters of the reply.
    const int64_t other = std::atoll(BodyOf(r).c_str() + 7);
    std::string html;
    ASSERT_TRUE(WaitUntil([&] {
        // Assigned to the outer variable so that the checks below look at the very page that ended
        // the wait.
        html = Get("/replays");
        return html.find("unverifiable (other build)") != std::string::npos;
    }));
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // Newest upload first, so the reverse of the order in SetUp, with each name spelled as in its
    // replay and not as in its score row.
    EXPECT_EQ(NameCells(html), (std::vector<std::string>{kHostile[0], "zed", "mallory", "ace pilot", "Ace Pilot"}));
    EXPECT_NE(html.find("<td class=\"status unverifiable\">unverifiable (other build)</td>"), std::string::npos);
    EXPECT_NE(html.find("unverifiable: recorded by another build, diverged at frame 600"), std::string::npos);
    EXPECT_NE(html.find("<a class=\"id\" href=\"/replay/" + std::to_string(other) + "\">"), std::string::npos);
    // Only the verified ones can be downloaded.
    EXPECT_NE(html.find("href=\"/replays/" + std::to_string(replay_id_) + "\""), std::string::npos);
    EXPECT_EQ(html.find("href=\"/replays/" + std::to_string(other) + "\""), std::string::npos);
    // The pages lead to each other.
    EXPECT_NE(html.find("<a href=\"/\">leaderboard</a>"), std::string::npos);
    EXPECT_NE(Get("/").find("<a href=\"/replays\">replays</a>"), std::string::npos);
    EXPECT_NE(html.find("newest 5 uploads"), std::string::npos);

    const std::string json = Get("/api/replays.json");
    EXPECT_NE(json.find("{\"id\":" + std::to_string(other) +
                        ",\"player\":\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\",\"status\":\"unverifiable\","
                        "\"label\":\"unverifiable (other build)\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"status\":\"verified\",\"label\":\"verified\",\"score\":12340,\"wave\":7,\"frames\":9000"),
              std::string::npos)
        << json;
}

TEST(LeaderboardText, EscapingCoversEveryMarkupCharacter) {
    // Both kinds of quote are covered, so the result can stand in an attribute as well as in text.
    EXPECT_EQ(scores::EscapeHtml("<a href='x'>\"&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;");
    EXPECT_EQ(scores::JsonString("a\"b\\c\n<&>\x7f"), "\"a\\\"b\\\\c\\u000a\\u003c\\u0026\\u003e\\u007f\"");
    // The slash is encoded too, which keeps a name containing one within a single path segment.
    EXPECT_EQ(scores::PercentEncode("a b/%?&#+\"<~_.-Z9"), "a%20b%2F%25%3F%26%23%2B%22%3C~_.-Z9");
    // A percent sign without two hex digits after it gives no value at all, rather than a partly
    // decoded string.
    for (const std::string bad : {"%", "%4", "%zz", "a%g0"}) EXPECT_FALSE(scores::PercentDecode(bad)) << bad;
    // A plus sign stays a plus and is not read as a space; hex digits may be lower case.
    EXPECT_EQ(scores::PercentDecode("a%20b+%2f"), std::optional<std::string>("a b+/"));
}

TEST(LeaderboardText, PeriodsStartAtMidnightAndMondayUtc) {
    using scores::Period;
    const int64_t wed = 1765980000;   // Wednesday 17 December 2025, 14:00 UTC
    // 14:00 is 50400 seconds into the day, and 1765980000 - 50400 = 1765929600.
    EXPECT_EQ(scores::PeriodStart(Period::Today, wed), 1765929600);   // 00:00 that day
    EXPECT_EQ(scores::PeriodStart(Period::Week, wed), 1765756800);    // Monday 15 December, 00:00
    // Midnight on Monday already belongs to the week it begins.
    EXPECT_EQ(scores::PeriodStart(Period::Week, 1765756800), 1765756800);
    // One second earlier is Sunday 23:59:59, the end of the previous week: six days back is Monday
    // 23:59:59, and 86399 seconds more reach its midnight.
    EXPECT_EQ(scores::PeriodStart(Period::Week, 1765756799), 1765756799 - 6 * 86400 - 86399);
    EXPECT_EQ(scores::PeriodStart(Period::AllTime, wed), 0);
}


// Width and height of a PNG file, from its header; (0, 0) when it is none.
std::pair<int, int> PngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A PNG starts with an 8-byte signature, then the length and type of its first chunk, 4 bytes
    // each, then width and height. That puts them at offsets 16 and 20, and 24 bytes are enough.
    std::string head(24, '\0');
    if (!in.read(head.data(), 24) || head.compare(1, 3, "PNG") != 0) return {0, 0};
    // Reads four bytes, highest first: 00 00 05 00 is 5 * 256 = 1280. The casts keep bytes of 0x80
    // and above from turning negative and spoiling the other bits.
    auto be = [&](int at) {
        return int(static_cast<unsigned char>(head[at])) << 24 | int(static_cast<unsigned char>(head[at + 1])) << 16 |
               int(static_cast<unsigned char>(head[at + 2])) << 8 | int(static_cast<unsigned char>(head[at + 3]));
    };
    return {be(16), be(20)};
}

TEST_F(Leaderboard, InHeadlessChromiumTheRowsAreTextAndNoScriptRuns) {
    ASSERT_EQ(std::system("command -v chromium >/dev/null"), 0) << "chromium is missing: scripts/deps.sh test installs it";
    // The dump is the page after the browser has parsed it, written out again from its tree, so
    // markup inside a name would show here as a real element. The time budget gives a script the
    // chance to act before the dump.
    const std::string dom =
        Chromium(dir_.File("profile"), {"--virtual-time-budget=3000", "--dump-dom", Url("/?scores=all")});
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 300);
    EXPECT_EQ(NameCells(dom), all_best_);
    // Had any name run as markup, the DOM would hold its element, or the title it set.
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(dom.find("<svg"), std::string::npos);
    EXPECT_EQ(dom.find("<b>"), std::string::npos);
    EXPECT_NE(dom.find("<title>Zerov Vexon high scores</title>"), std::string::npos);
    const std::regex ranks("<td class=\"rank\">(\\d+)</td>");
    std::vector<std::string> got;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), ranks); it != std::sregex_iterator(); ++it) {
        got.push_back((*it)[1]);
    }
    // Ranks run without gaps, one for each of the seven players.
    EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));

    // Screenshots, desktop and phone sized; ZV_SCREENSHOT_DIR keeps them for a look.
    const char* keep = std::getenv("ZV_SCREENSHOT_DIR");
    for (const auto& [name, path] : std::vector<std::pair<std::string, std::string>>{
             {"leaderboard", "/"}, {"all-scores", "/?scores=all"}, {"player", "/player/ace%20pilot"},
             {"replay", "/replay/" + std::to_string(replay_id_)}, {"rejected", "/replay/" + std::to_string(forged_id_)}}) {
        for (const auto& [suffix, size, w, h] : std::vector<std::tuple<std::string, std::string, int, int>>{
                 {"", "1280,900", 1280, 900}, {"-phone", "390,844", 390, 844}}) {
            // Without the variable, or with it empty, the images go to the test's own directory.
            // Names combine view and size, as in "player-phone.png".
            const std::string shot = (keep && *keep ? std::string(keep) : dir_.path()) + "/" + name + suffix + ".png";
            Chromium(dir_.File("profile"), {"--window-size=" + size, "--screenshot=" + shot, Url(path)});
            // A missing or broken image measures (0, 0) and fails here.
            EXPECT_EQ(PngSize(shot), std::make_pair(w, h)) << shot;
            // Existence is tested first because file_size throws for a missing file, which would
            // end the test instead of reporting the shot.
            EXPECT_GT(std::filesystem::exists(shot) ? std::filesystem::file_size(shot) : 0, 10000u) << shot;
        }
    }
}

// The page as served, with a measuring script added, opened from a file at phone width: the
// page itself runs no script (its policy forbids it), a copy of it outside the server may.
TEST_F(Leaderboard, OnAPhoneNothingOverflowsAndNoWordBreaks) {
    ASSERT_EQ(std::system("command -v chromium >/dev/null"), 0) << "chromium is missing: scripts/deps.sh test installs it";
    // Runs once the page has loaded and leaves its findings in a new pre element, as "rows 8; ok"
    // or the row count followed by the faults. Overflow shows as a scroll width beyond the visible
    // width. For words, each run of non-space characters gets a range, and rectangles with more
    // than one distinct top mean that it was split over lines. A check cell taller than 40 pixels
    // is reported too, which catches a mark that wraps.
    const std::string measure = R"(<script>
window.addEventListener('load', () => {
  const bad = [];
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth) bad.push('page ' + root.scrollWidth + '>' + root.clientWidth);
  const wrap = document.querySelector('.wrap');
  if (wrap && wrap.scrollWidth > wrap.clientWidth) bad.push('table ' + wrap.scrollWidth + '>' + wrap.clientWidth);
  // Every word of a name, every mark and every link of the views stays on one line.
  const oneLine = (node, from, to, what) => {
    const r = document.createRange();
    r.setStart(node, from); r.setEnd(node, to);
    const tops = new Set([...r.getClientRects()].map(x => Math.round(x.top)));
    if (tops.size > 1) bad.push(what);
  };
  document.querySelectorAll('td.name a, nav a, td.check .mark').forEach(el => {
    const t = el.firstChild;
    if (!t || t.nodeType !== 3) return;
    const re = /[^ ]+/g;
    for (let m; (m = re.exec(t.data));) oneLine(t, m.index, m.index + m[0].length, 'word "' + m[0] + '"');
  });
  document.querySelectorAll('td.check').forEach(el => {
    if (el.getBoundingClientRect().height > 40) bad.push('mark cell too tall');
  });
  const out = document.createElement('pre');
  out.id = 'measured';
  out.textContent = 'rows ' + document.querySelectorAll('td.name').length + '; ' + (bad.length ? bad.join('; ') : 'ok');
  document.body.appendChild(out);
});
</script>)";
    for (const std::string path : {"/", "/?scores=all&per=game", "/player/sir%20reginald%20of%20the%20long%20name?scores=all",
                                   "/replays"}) {
        SCOPED_TRACE(path);
        std::string html = Get(path);
        const size_t end = html.find("</body>");
        ASSERT_NE(end, std::string::npos);
        // Placed just before the end of the body, so the served markup ahead of it is unchanged.
        html.insert(end, measure);
        const std::string file = dir_.File("measured.html");
        // The temporary stream closes at the end of this statement, so the file is fully written
        // before the browser opens it.
        std::ofstream(file) << html;
        const std::string dom = Chromium(dir_.File("profile"), {"--window-size=390,844", "--virtual-time-budget=3000",
                                                               "--allow-file-access-from-files", "--dump-dom",
                                                               "file://" + file});
        std::smatch m;
        // The dump also contains the script's own source, but that has no such pre tag, so only
        // the measured result can match.
        ASSERT_TRUE(std::regex_search(dom, m, std::regex("<pre id=\"measured\">rows (\\d+); ([^<]*)</pre>"))) << dom.substr(0, 300);
        // A page without rows would have nothing to overflow and would pass for no reason.
        EXPECT_GT(std::stoi(m[1]), 0);
        EXPECT_EQ(m[2], "ok");
    }
}

}  // namespace
