// The leaderboard page and its JSON, from a real server with a hostile name and a verified
// row: read as bytes, and loaded in headless Chromium, whose DOM must hold the rows in
// order with the hostile names as text and no script run; a screenshot is taken.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "score_server.h"
#include "server/web.h"

namespace {

const std::string kScores = "/scores/vavuzerora_mac.php";

std::string PostBody(const std::string& user, int score, int level) {
    std::string escaped;   // as the game's poster escapes a field
    for (char c : user) {
        if (c == '&' || c == '=' || c == '%' || c == '+') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", unsigned(static_cast<unsigned char>(c)));
            escaped += buf;
        } else {
            escaped += c;
        }
    }
    return "action=2&user=" + escaped + "&level= " + std::to_string(level) + "&point=" + std::to_string(score) +
           "&date=15 Dec 2026&version=1.0&platform=mac&";
}

std::string Unescape(std::string s) {
    const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
            s.replace(at, from.size(), to);
        }
    }
    return s;
}

// The name cells of a page's table, in order, as text.
std::vector<std::string> NameCells(const std::string& html) {
    std::vector<std::string> names;
    const std::regex cell("<td class=\"name\">([^<]*)</td>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), cell); it != std::sregex_iterator(); ++it) {
        names.push_back(Unescape((*it)[1]));
    }
    return names;
}

const std::vector<std::string> kHostile = {"<script>alert(1)</script>", "<svg onload=document.title=7>",
                                           "\"><b>bold</b>&amp;"};

class Leaderboard : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<ScoreServerProcess>(dir_.File("scores.db"),
                                                       std::vector<std::string>{"--checker", WriteFakeChecker(dir_.path())});
        ASSERT_TRUE(server_->running());
        int score = 9000;
        for (const std::string& name : kHostile) Post(name, score -= 1000, 4);
        Post("ace pilot", 12340, 7);
        Post("zed", 500, 1);
        const std::string r = RawExchange(server_->port(), RawPost("/replays", FakeReplay("Ace Pilot", "ok 12340 7 9000")));
        ASSERT_EQ(StatusOf(r), 200) << r;
        replay_id_ = std::atoll(BodyOf(r).c_str() + 7);
        ASSERT_TRUE(WaitUntil([&] {
            return BodyOf(RawExchange(server_->port(), GetRequest("/api/scores.json"))).find("\"verified\":true") !=
                   std::string::npos;
        }));
    }
    void Post(const std::string& name, int score, int wave) {
        ASSERT_EQ(StatusOf(RawExchange(server_->port(), FormRequest(kScores, PostBody(name, score, wave)))), 200) << name;
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_->port()) + path; }

    TempDir dir_;
    std::unique_ptr<ScoreServerProcess> server_;
    int64_t replay_id_ = 0;
    const std::vector<std::string> order_ = {"ace pilot", kHostile[0], kHostile[1], kHostile[2], "zed"};
};

TEST_F(Leaderboard, PageListsTheRowsBestFirstWithEveryNameEscaped) {
    const std::string page = RawExchange(server_->port(), GetRequest("/"));
    ASSERT_EQ(StatusOf(page), 200);
    EXPECT_NE(page.find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(page.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
    const std::string html = BodyOf(page);
    EXPECT_EQ(NameCells(html), order_);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<svg"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // The verified row links its replay with the command that watches it; no other row does.
    const std::string file = "zerov-vexon-" + std::to_string(replay_id_) + ".zvr";
    EXPECT_NE(html.find("href=\"/replays/" + std::to_string(replay_id_) + "\""), std::string::npos);
    EXPECT_NE(html.find("zerov-vexon --replay " + file), std::string::npos);
    size_t links = 0;
    for (size_t at = html.find("href=\"/replays/"); at != std::string::npos; at = html.find("href=\"/replays/", at + 1)) {
        ++links;
    }
    EXPECT_EQ(links, 1u);

    // Verified only: the one row.
    EXPECT_EQ(NameCells(BodyOf(RawExchange(server_->port(), GetRequest("/?verified=1")))),
              std::vector<std::string>{"ace pilot"});

    // The same rows for tools.
    const std::string json = BodyOf(RawExchange(server_->port(), GetRequest("/api/scores.json")));
    EXPECT_NE(json.find("{\"rank\":1,\"name\":\"ace pilot\",\"score\":12340,\"wave\":7,\"date\":\"15 Dec 2026\","
                        "\"verified\":true,\"replay\":\"/replays/" + std::to_string(replay_id_) + "\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"rank\":2,\"name\":\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\",\"score\":8000"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"rank\":5,\"name\":\"zed\",\"score\":500,\"wave\":1,\"date\":\"15 Dec 2026\",\"verified\":false}"),
              std::string::npos);
    const std::string verified_json = BodyOf(RawExchange(server_->port(), GetRequest("/api/scores.json?verified=1")));
    EXPECT_EQ(verified_json.find("zed"), std::string::npos);
}

TEST_F(Leaderboard, ReplayListShowsEachVerdictWithNamesEscaped) {
    const std::string r = RawExchange(server_->port(), RawPost("/replays", FakeReplay(kHostile[0], "otherbuild")));
    ASSERT_EQ(StatusOf(r), 200) << r;
    const int64_t other = std::atoll(BodyOf(r).c_str() + 7);
    std::string html;
    ASSERT_TRUE(WaitUntil([&] {
        html = BodyOf(RawExchange(server_->port(), GetRequest("/replays")));
        return html.find("unverifiable (other build)") != std::string::npos;
    }));
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(NameCells(html), (std::vector<std::string>{kHostile[0], "Ace Pilot"}));   // newest first
    EXPECT_NE(html.find("<td class=\"status unverifiable\">unverifiable (other build)</td>"), std::string::npos);
    EXPECT_NE(html.find("unverifiable: recorded by another build, diverged at frame 600"), std::string::npos);
    // Only the verified one can be downloaded.
    EXPECT_NE(html.find("href=\"/replays/" + std::to_string(replay_id_) + "\""), std::string::npos);
    EXPECT_EQ(html.find("href=\"/replays/" + std::to_string(other) + "\""), std::string::npos);
    // Both pages lead to each other.
    EXPECT_NE(html.find("<a href=\"/\">all scores</a>"), std::string::npos);
    EXPECT_NE(BodyOf(RawExchange(server_->port(), GetRequest("/"))).find("<a href=\"/replays\">replays</a>"),
              std::string::npos);

    const std::string json = BodyOf(RawExchange(server_->port(), GetRequest("/api/replays.json")));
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
    EXPECT_EQ(scores::EscapeHtml("<a href='x'>\"&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;");
    EXPECT_EQ(scores::JsonString("a\"b\\c\n<&>\x7f"), "\"a\\\"b\\\\c\\u000a\\u003c\\u0026\\u003e\\u007f\"");
}

// Runs headless Chromium with `args` (bounded to a minute); its standard output.
std::string Chromium(const std::string& profile, const std::vector<std::string>& args) {
    std::string command = "timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage "
                          "--no-first-run --disable-extensions --hide-scrollbars --user-data-dir=" + profile;
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Width and height of a PNG file, from its header; (0, 0) when it is none.
std::pair<int, int> PngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(24, '\0');
    if (!in.read(head.data(), 24) || head.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be = [&](int at) {
        return int(static_cast<unsigned char>(head[at])) << 24 | int(static_cast<unsigned char>(head[at + 1])) << 16 |
               int(static_cast<unsigned char>(head[at + 2])) << 8 | int(static_cast<unsigned char>(head[at + 3]));
    };
    return {be(16), be(20)};
}

TEST_F(Leaderboard, InHeadlessChromiumTheRowsAreTextAndNoScriptRuns) {
    ASSERT_EQ(std::system("command -v chromium >/dev/null"), 0) << "chromium is missing: scripts/deps.sh test installs it";
    const std::string dom = Chromium(dir_.File("profile"), {"--virtual-time-budget=3000", "--dump-dom", Url("/")});
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 300);
    EXPECT_EQ(NameCells(dom), order_);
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
    EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "3", "4", "5"}));

    // Screenshots, desktop and phone sized; ZV_SCREENSHOT_DIR keeps them for a look.
    const char* keep = std::getenv("ZV_SCREENSHOT_DIR");
    for (const auto& [name, size, w, h] : std::vector<std::tuple<std::string, std::string, int, int>>{
             {"leaderboard.png", "1024,768", 1024, 768}, {"leaderboard-phone.png", "390,844", 390, 844}}) {
        const std::string shot = (keep && *keep ? std::string(keep) : dir_.path()) + "/" + name;
        Chromium(dir_.File("profile"), {"--window-size=" + size, "--screenshot=" + shot, Url("/")});
        EXPECT_EQ(PngSize(shot), std::make_pair(w, h)) << shot;
        EXPECT_GT(std::filesystem::exists(shot) ? std::filesystem::file_size(shot) : 0, 10000u) << shot;
    }
}

}  // namespace
