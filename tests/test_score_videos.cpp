// The server's videos of verified replays: made by the checker into the videos folder, each
// once however many instances share the database, taken up again after a crash, and none
// left half-made; the options that set them up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "fake_peer.h"
#include "pg_cluster.h"
#include "chromium.h"
#include "score_server.h"
#include "server/store.h"
#include "server/videos.h"

#ifndef ZV_CHECK_BIN
#error "the video tests need the path of the checker"
#endif
#ifndef ZV_DEMO_DIR
#error "the video tests need the demo folder"
#endif

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stand-in checker for videos: checks answer as the file's FAKE: line says ("ok S W F",
// "novideo S W F": checks, but makes no video, "hangvideo S W F": checks, then hangs when
// asked for a video); a video run writes small files in place of the video and poster and
// logs itself to videos.log in its home.
std::string WriteVideoChecker(const std::string& dir) {
    const std::string path = dir + "/video-checker.sh";
    std::ofstream(path) << "#!/bin/sh\n"
                           "file=$2; shift 3\n"
                           "tag=$(grep -a -o 'FAKE:[a-z0-9 ]*' \"$file\" | head -n 1 | cut -c6-)\n"
                           "set -- $tag \"$@\"\n"
                           "kind=$1; answer=\"ok $2 $3 $4\"; shift 4\n"
                           "[ $# -eq 0 ] && { echo \"$answer\"; exit 0; }\n"
                           "echo \"$kind\" >> \"$HOME/videos.log\"\n"
                           "case $kind in\n"
                           "  novideo) echo 'cannot make the video'; exit 4;;\n"
                           "  hangvideo) touch \"$HOME/hanging\"; sleep 60;;\n"
                           "esac\n"
                           "[ \"$1\" = --video ] && [ \"$5\" = --poster ] || { echo usage; exit 2; }\n"
                           "printf 'video of %s' \"$tag\" > \"$2\"; printf 'poster' > \"$6\"\n"
                           "echo \"$answer\"\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

int VideoRuns(const ScoreServerProcess& server) {
    const std::string log = ReadFile(server.Scratch() + "/home/videos.log");
    return int(std::count(log.begin(), log.end(), '\n'));
}

// Where the video of replay `id` stands once it is no longer pending (`ms` at most).
scores::VideoState Settled(const std::string& db, int64_t id, int ms = 20000) {
    std::string error;
    auto store = scores::OpenStore(db, error);
    scores::VideoState state = scores::VideoState::Pending;
    WaitUntil(
        [&] {
            state = store ? store->ReadVideoState(id).value_or(scores::VideoState::Pending) : state;
            return state != scores::VideoState::Pending;
        },
        ms);
    return state;
}

// The names in `dir`, sorted.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScoreVideos, AVideoTheCheckerCannotMakeFailsAndOneCutByACrashIsMadeAfterTheRestart) {
    TempDir dir;
    const std::string db = dir.File("scores.db"), videos = dir.File("videos");
    const std::string checker = WriteVideoChecker(dir.path());
    int64_t failing = 0, hanging = 0;
    {
        ScoreServerProcess doomed(db, {"--checker", checker, "--videos", videos});
        ASSERT_TRUE(doomed.running());
        failing = Upload(doomed.port(), FakeReplay("ace", "novideo 1 1 1"));
        ASSERT_GT(failing, 0);
        EXPECT_EQ(Settled(db, failing), scores::VideoState::Failed);
        EXPECT_TRUE(Names(videos).empty());
        hanging = Upload(doomed.port(), FakeReplay("bea", "hangvideo 2 1 1"));
        ASSERT_GT(hanging, 0);
        ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(doomed.Scratch() + "/home/hanging"); }));
        doomed.Kill(SIGKILL);
    }
    // The next run takes the video up again, with a checker that finishes it; the failed one
    // is not tried again.
    std::string fixed = ReadFile(checker);
    fixed.replace(fixed.find("  hangvideo)"), 2, "  #");
    std::ofstream(checker) << fixed;
    ScoreServerProcess next(db, {"--checker", checker, "--videos", videos});
    ASSERT_TRUE(next.running());
    EXPECT_EQ(Settled(db, hanging), scores::VideoState::Ready);
    const std::string h = std::to_string(hanging);
    EXPECT_EQ(Names(videos), (std::vector<std::string>{h + ".png", h + ".webm"}));
    EXPECT_EQ(ReadFile(videos + "/" + h + ".webm"), "video of hangvideo 2 1 1");
    ::usleep(300000);
    EXPECT_EQ(VideoRuns(next), 1);
}

TEST(ScoreVideos, TwoInstancesOnOnePostgresMakeEachVideoOnce) {
    PgCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error();
    TempDir dir;
    const std::string videos = dir.File("videos");
    const std::vector<std::string> args = {"--checker", WriteVideoChecker(dir.path()), "--videos", videos,
                                           "--video-workers", "3"};
    ScoreServerProcess a(cluster.Uri(), args), b(cluster.Uri(), args);
    ASSERT_TRUE(a.running() && b.running());
    constexpr int kReplays = 8;
    std::vector<int64_t> ids;
    for (int k = 0; k < kReplays; ++k) {
        const std::string u = RawExchangeFrom("127.0.4." + std::to_string(k + 1), (k % 2 ? a : b).port(),
                                              RawPost("/replays", FakeReplay("p" + std::to_string(k), "ok 5 1 60")));
        ASSERT_EQ(StatusOf(u), 200) << u;
        ids.push_back(std::atoll(BodyOf(u).c_str() + 7));
    }
    for (int64_t id : ids) EXPECT_EQ(Settled(cluster.Uri(), id), scores::VideoState::Ready) << id;
    ::usleep(300000);
    EXPECT_EQ(VideoRuns(a) + VideoRuns(b), kReplays);
    EXPECT_EQ(Names(videos).size(), size_t(2 * kReplays));
}

TEST(ScoreVideos, VideoOptionsTheServerCannotUseAreRefusedAtStart) {
    TempDir dir;
    const std::string file = dir.File("plain");
    std::ofstream(file) << "x";
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--videos", file},
                                               {"--videos", ""},
                                               {"--video-size", "7x7"},
                                               {"--video-size", "641x480"},
                                               {"--video-size", "640"},
                                               {"--video-workers", "0"},
                                               {"--video-seconds", "10", "--video-wall-seconds", "5"}}) {
        ScoreServerProcess server(dir.File("scores.db"), bad);
        EXPECT_FALSE(server.running()) << bad[0] << " " << bad[1];
    }
}

}  // namespace

namespace {

TEST(ScoreVideos, AGamesPageShowsItsVideoOnceMadeSaysSoBeforeAndIsNotFoundForOtherReplays) {
    TempDir dir;
    const std::string db = dir.File("scores.db");
    ScoreServerProcess server(db, {"--checker", WriteVideoChecker(dir.path()), "--videos", dir.File("videos"),
                                   "--video-workers", "2"});
    ASSERT_TRUE(server.running());
    const int64_t made = Upload(server.port(), FakeReplay("ace <b>", "ok 4200 3 4530"));
    const int64_t waiting = Upload(server.port(), FakeReplay("bea", "hangvideo 10 1 60"));
    const int64_t refused = Upload(server.port(), FakeReplay("cid", "diverge"));
    ASSERT_TRUE(made > 0 && waiting > 0 && refused > 0);
    ASSERT_EQ(Settled(db, made), scores::VideoState::Ready);
    ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest("/scores/vavuzerora_mac.php",
                                                              "action=2&user=ace <b>&level= 3&point=4200&date=15 "
                                                              "Dec 2026&version=1.0&platform=mac&"))),
              200);
    const std::string m = std::to_string(made), w = std::to_string(waiting);

    const std::string page = RawExchange(server.port(), GetRequest("/games/" + m));
    EXPECT_EQ(StatusOf(page), 200);
    EXPECT_NE(page.find("media-src 'self'"), std::string::npos);
    for (const std::string& part :
         {"<video controls preload=\"metadata\" poster=\"/games/" + m + "/poster.png\"",
          "<source src=\"/games/" + m + "/video.webm\" type=\"video/webm\">", std::string("ace &lt;b&gt;"),
          std::string("<dd>4200</dd>"), std::string("<dd>3</dd>"), std::string("1:15 (4530 frames)"),
          "href=\"/replays/" + m + "\"", std::string("<code>zerov-vexon --replay "), std::string("<dt>date</dt>")}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(page.find("<script"), std::string::npos);

    const std::string pending = RawExchange(server.port(), GetRequest("/games/" + w));
    EXPECT_EQ(StatusOf(pending), 200);
    EXPECT_NE(pending.find("not ready yet"), std::string::npos);
    EXPECT_EQ(pending.find("<video"), std::string::npos);

    for (const std::string& path : {"/games/" + std::to_string(refused), std::string("/games/999"),
                                    std::string("/games/0"), std::string("/games/12x")}) {
        const std::string r = RawExchange(server.port(), GetRequest(path));
        EXPECT_EQ(StatusOf(r), 404) << path;
        EXPECT_EQ(r.find("<video"), std::string::npos) << path;
    }
    // The board's verified row, and the player's page, link the game.
    for (const std::string& path : {std::string("/"), std::string("/player/ace%20%3Cb%3E")}) {
        EXPECT_NE(RawExchange(server.port(), GetRequest(path)).find("href=\"/games/" + m + "\""), std::string::npos)
            << path;
    }
}

}  // namespace

namespace {

std::string HeaderOf(const std::string& response, const std::string& name) {
    const std::string head = response.substr(0, response.find("\r\n\r\n"));
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

TEST(ScoreVideos, VideosAreServedInTheByteRangesAskedForAndHostileRangesGetASafeAnswer) {
    TempDir dir;
    const std::string db = dir.File("scores.db"), videos = dir.File("videos");
    ScoreServerProcess server(db, {"--checker", WriteVideoChecker(dir.path()), "--videos", videos});
    ASSERT_TRUE(server.running());
    const int64_t id = Upload(server.port(), FakeReplay("ace", "ok 77 1 600"));
    ASSERT_GT(id, 0);
    ASSERT_EQ(Settled(db, id), scores::VideoState::Ready);
    const std::string path = "/games/" + std::to_string(id) + "/video.webm";
    const std::string file = ReadFile(scores::VideoFile(videos, id));
    const int64_t size = int64_t(file.size());
    ASSERT_EQ(size, 20);   // "video of ok 77 1 600", as the stand-in writes it
    const std::string all = "bytes */" + std::to_string(size);

    struct Case {
        std::string range;   // the Range header; empty: none
        int status;
        std::string content_range;   // expected; empty: none
        std::string body;            // expected body for 200 and 206
    };
    const std::vector<Case> cases = {
        {"", 200, "", file},
        {"bytes=0-4", 206, "bytes 0-4/20", file.substr(0, 5)},
        {"bytes=6-", 206, "bytes 6-19/20", file.substr(6)},
        {"bytes=-3", 206, "bytes 17-19/20", file.substr(17)},
        {"bytes=-500", 206, "bytes 0-19/20", file},
        {"bytes=10-999999", 206, "bytes 10-19/20", file.substr(10)},
        {"bytes=19-19", 206, "bytes 19-19/20", file.substr(19)},
        {"bytes=20-", 416, all, ""},
        {"bytes=999999999999999999-", 416, all, ""},
        {"bytes=-0", 416, all, ""},
        // Several ranges: the whole file.
        {"bytes=0-1,4-5", 200, "", file},
        {"bytes=0-1,0-1,0-1,0-1,0-1,0-1,0-1,0-1", 200, "", file},
    };
    for (const Case& c : cases) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                                    (c.range.empty() ? "" : "Range: " + c.range + "\r\n") + "\r\n";
        const std::string r = RawExchange(server.port(), request);
        EXPECT_EQ(StatusOf(r), c.status) << c.range;
        EXPECT_EQ(HeaderOf(r, "Content-Range"), c.content_range) << c.range;
        if (c.status != 416) {
            EXPECT_EQ(BodyOf(r), c.body) << c.range;
            EXPECT_EQ(HeaderOf(r, "Content-Type"), "video/webm") << c.range;
            EXPECT_EQ(HeaderOf(r, "Accept-Ranges"), "bytes") << c.range;
            EXPECT_EQ(HeaderOf(r, "Cache-Control").rfind("public, max-age=", 0), 0u) << c.range;
            EXPECT_FALSE(HeaderOf(r, "ETag").empty()) << c.range;
            EXPECT_FALSE(HeaderOf(r, "Last-Modified").empty()) << c.range;
        } else {
            EXPECT_EQ(BodyOf(r).find(file), std::string::npos) << c.range;
        }
    }
    // Ranges the HTTP library cannot read are refused before any route sees them; none of
    // them gets any of the file, and the server answers on.
    for (const std::string& bad : std::vector<std::string>{"items=0-4", "bytes=abc", "bytes=5-2", "bytes=0-99999999999999999999999", "bytes=--1",
                                   "bytes=" + std::string(4000, '1') + "-"}) {
        const std::string r = RawExchange(server.port(), "GET " + path + " HTTP/1.0\r\nRange: " + bad + "\r\n\r\n");
        EXPECT_TRUE(StatusOf(r) == 416 || StatusOf(r) == 200) << bad << ": " << r.substr(0, 60);
        if (StatusOf(r) == 200) {
            EXPECT_EQ(BodyOf(r), file) << bad;
        }
    }
    // HEAD: the headers alone.
    const std::string head = RawExchange(server.port(), "HEAD " + path + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(StatusOf(head), 200);
    EXPECT_EQ(HeaderOf(head, "Content-Length"), "20");
    EXPECT_EQ(BodyOf(head), "");
    // The poster, and nothing of games that are not verified.
    const std::string poster = RawExchange(server.port(), GetRequest("/games/" + std::to_string(id) + "/poster.png"));
    EXPECT_EQ(StatusOf(poster), 200);
    EXPECT_EQ(HeaderOf(poster, "Content-Type"), "image/png");
    EXPECT_EQ(BodyOf(poster), "poster");
    EXPECT_EQ(StatusOf(RawExchange(server.port(), GetRequest("/games/999/video.webm"))), 404);
    EXPECT_EQ(StatusOf(RawExchange(server.port(), GetRequest("/games/999/poster.png"))), 404);
}

}  // namespace

namespace {

// The page's video may start without a click in the test's browser.
const char* const kVideoPlays = "--autoplay-policy=no-user-gesture-required";


// The game's page as served, its links made absolute and a measuring script added, opened
// from a file: the page itself runs no script (its policy forbids it), a copy outside the
// server may, and its video still comes from the server in ranges.
TEST(ScoreVideos, InHeadlessChromiumTheGamesVideoLoadsLastsItsFramesAndSeeks) {
    ASSERT_EQ(std::system("command -v chromium >/dev/null"), 0) << "chromium is missing: scripts/deps.sh test installs it";
    TempDir dir;
    const std::string db = dir.File("scores.db");
    ScoreServerProcess server(db, {"--checker", ZV_CHECK_BIN, "--videos", dir.File("videos"), "--video-size", "320x240"});
    ASSERT_TRUE(server.running());
    const int64_t id = Upload(server.port(), ReadFile(ZV_DEMO_DIR "/lost.zvr"));
    ASSERT_GT(id, 0);
    ASSERT_EQ(Settled(db, id, 60000), scores::VideoState::Ready);
    std::string error;
    const auto info = scores::OpenStore(db, error)->Replay(id);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->frames, 2201);
    // Made by the real checker: both under their final names and nothing else, no half-made
    // file left behind.
    const std::string n = std::to_string(id), videos = dir.File("videos");
    EXPECT_EQ(Names(videos), (std::vector<std::string>{n + ".png", n + ".webm"}));
    EXPECT_EQ(ReadFile(videos + "/" + n + ".webm").substr(0, 4), std::string("\x1a\x45\xdf\xa3"));
    EXPECT_EQ(ReadFile(videos + "/" + n + ".png").substr(1, 3), "PNG");
    const std::string page = "/games/" + std::to_string(id);
    std::string html = BodyOf(RawExchange(server.port(), GetRequest(page)));
    const std::string origin = "http://" + server.Address();
    for (const std::string attr : {"src=\"/", "poster=\"/"}) {
        for (size_t at; (at = html.find(attr)) != std::string::npos;) html.replace(at, attr.size(), attr.substr(0, attr.size() - 1) + origin + "/");
    }
    const std::string measure = R"(<script>
const v = document.querySelector('video');
const out = (text) => {
  const pre = document.createElement('pre');
  pre.className = 'measured';
  pre.textContent = text;
  document.body.appendChild(pre);
};
const loaded = () => {
  if (v.readyState < 2 || v.dataset.seeking) return;
  v.dataset.seeking = '1';
  out('ready ' + v.readyState + ' duration ' + v.duration);
  v.addEventListener('seeked', () => out('seeked at ' + v.currentTime));
  v.currentTime = v.duration / 2;
};
if (!v) out('no video'); else {
  v.addEventListener('loadeddata', loaded);
  v.addEventListener('canplay', loaded);
  v.addEventListener('error', () => out('error ' + (v.error ? v.error.code : '?')));
}
</script>)";
    // Chromium writes the DOM out once the page has loaded, before a seek can end; a picture
    // from a peer that never answers keeps it loading until --timeout (real time) stops it.
    FakePeer silent([](FakePeer::Conn& c, const std::string&) { c.Pause(20000); });
    const size_t end = html.find("</body>");
    ASSERT_NE(end, std::string::npos);
    html.insert(end, "<img alt=\"\" src=\"http://" + silent.Address() + "/never.png\">" + measure);
    const std::string file = dir.File("measured.html");
    std::ofstream(file) << html;
    const std::string dom =
        Chromium(dir.File("profile"), {"--timeout=4000", "--dump-dom", "file://" + file}, kVideoPlays);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(dom, m, std::regex("<pre class=\"measured\">ready (\\d) duration ([0-9.]+)</pre>\\s*"
                                                     "<pre class=\"measured\">seeked at ([0-9.]+)</pre>")))
        << dom.substr(dom.find("<body"), 600);
    EXPECT_GE(std::stoi(m[1]), 2);
    const double duration = std::stod(m[2]);
    EXPECT_NEAR(duration, 2201 / 60.0, 0.1);
    EXPECT_NEAR(std::stod(m[3]), duration / 2, 0.1);

    // The page as a visitor sees it, desktop and phone sized; ZV_SCREENSHOT_DIR keeps them.
    const char* keep = std::getenv("ZV_SCREENSHOT_DIR");
    for (const auto& [name, size] : std::vector<std::pair<std::string, std::string>>{{"game", "1280,900"},
                                                                                    {"game-phone", "390,844"}}) {
        const std::string shot = (keep && *keep ? std::string(keep) : dir.path()) + "/" + name + ".png";
        Chromium(dir.File("profile"), {"--window-size=" + size, "--virtual-time-budget=3000", "--screenshot=" + shot,
                                       origin + page}, kVideoPlays);
        EXPECT_GT(std::filesystem::exists(shot) ? std::filesystem::file_size(shot) : 0, 10000u) << shot;
    }
}

}  // namespace
