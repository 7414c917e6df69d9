// The server's videos of verified replays: made by the checker into the videos folder, each
// once however many instances share the database, taken up again after a crash, and none
// left half-made; the options that set them up.
#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "fake_peer.h"
#include "pg_cluster.h"
#include "chromium.h"
#include "score_server.h"
#include "server/conditions.h"
#include "server/ranges.h"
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

// A long game gets the time a long game needs: a six-minute game at the defaults had 600 s of
// processor time, ran out of it and was marked failed for good, never to be watched.
TEST(ScoreVideos, ARenderingsBoundsGrowWithTheGamesLengthAndTheVideosArea) {
    struct Case {
        const char* size;
        uint32_t frames;
        long cpu, wall;
    };
    scores::VideoOptions video;   // 600 s of processor time, 1800 s of wall time
    for (const Case& c : std::vector<Case>{{"1024x768", 0, 600, 1800},
                                          {"1024x768", 60 * 60, 600 + 240, 1800 + 480},
                                          {"1024x768", 22559, 600 + 1504, 1800 + 3008},
                                          {"640x480", 22559, 600 + 1504, 1800 + 3008},
                                          {"2048x1536", 60 * 60, 600 + 960, 1800 + 1920}}) {
        video.size = c.size;
        const scores::VideoBounds b = scores::BoundsFor(video, c.frames);
        EXPECT_EQ(b.seconds, c.cpu) << c.size << " " << c.frames;
        EXPECT_EQ(b.wall_seconds, c.wall) << c.size << " " << c.frames;
    }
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
          "href=\"/replays/" + m + "\"", std::string("<code>zerov-vexon --replay "), std::string("<dt>date</dt>"),
          "<a class=\"file\" href=\"/games/" + m + "/video.webm\" download=\"zerov-vexon-" + m + ".webm\">",
          std::string("<title>Zerov Vexon: the game of ace &lt;b&gt;</title>")}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(page.find("<script"), std::string::npos);

    const std::string pending = RawExchange(server.port(), GetRequest("/games/" + w));
    EXPECT_EQ(StatusOf(pending), 200);
    EXPECT_NE(pending.find("not ready yet"), std::string::npos);
    // It loads itself again until the video is there; a ready game's page stays put.
    EXPECT_NE(pending.find("<meta http-equiv=\"refresh\" content=\"30\">"), std::string::npos);
    EXPECT_EQ(page.find("http-equiv=\"refresh\""), std::string::npos);
    EXPECT_EQ(pending.find("<video"), std::string::npos);
    EXPECT_EQ(pending.find("video.webm"), std::string::npos);

    for (const std::string& path : {"/games/" + std::to_string(refused), std::string("/games/999"),
                                    std::string("/games/0"), std::string("/games/12x")}) {
        const std::string r = RawExchange(server.port(), GetRequest(path));
        EXPECT_EQ(StatusOf(r), 404) << path;
        EXPECT_EQ(r.find("<video"), std::string::npos) << path;
    }
    // Files under a game's id that the store does not count as its video (a folder kept
    // beside a store restored from an older copy) are not served.
    std::ofstream(scores::VideoFile(dir.File("videos"), waiting)) << "another game";
    std::ofstream(scores::PosterFile(dir.File("videos"), waiting)) << "another poster";
    for (const std::string& file : {"/games/" + w + "/video.webm", "/games/" + w + "/poster.png"}) {
        EXPECT_EQ(StatusOf(RawExchange(server.port(), GetRequest(file))), 404) << file;
    }
    EXPECT_NE(BodyOf(RawExchange(server.port(), GetRequest("/games/" + w))).find("not ready yet"), std::string::npos);

    // Every verified row of the board's views and of the player's pages links its game, and
    // the replay's own page does too.
    ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest("/scores/vavuzerora_mac.php",
                                                              "action=2&user=bea&level= 1&point=10&date=15 "
                                                              "Dec 2026&version=1.0&platform=mac&"))),
              200);
    const std::regex row("<tr>.*?</tr>"), verified("class=\"mark verified\" href=\"/replay/(\\d+)\"");
    for (const std::string& path : {std::string("/"), std::string("/?per=game&scores=all"), std::string("/player/bea"),
                                    std::string("/player/ace%20%3Cb%3E")}) {
        const std::string html = BodyOf(RawExchange(server.port(), GetRequest(path)));
        int rows = 0;
        for (std::sregex_iterator it(html.begin(), html.end(), row), end; it != end; ++it) {
            const std::string tr = it->str();
            std::smatch id;
            if (!std::regex_search(tr, id, verified)) continue;
            ++rows;
            EXPECT_NE(tr.find("<a class=\"watch\" href=\"/games/" + id[1].str() + "\">"), std::string::npos) << path << tr;
        }
        EXPECT_EQ(rows, path == "/" || path[1] == '?' ? 2 : 1) << path;
    }
    for (const std::string& id : {m, w}) {
        const std::string r = RawExchange(server.port(), GetRequest("/replay/" + id));
        EXPECT_NE(r.find("href=\"/games/" + id + "\""), std::string::npos) << r;
    }
    EXPECT_EQ(RawExchange(server.port(), GetRequest("/replay/" + std::to_string(refused))).find("/games/"),
              std::string::npos);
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

    // Conditional requests on the wire: a 304 with the validators and nothing of the file,
    // and a stale If-Range the whole file.
    const std::string tag = HeaderOf(head, "ETag");
    const std::string same = RawExchange(server.port(), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                        "Connection: close\r\nIf-None-Match: " + tag + "\r\n\r\n");
    EXPECT_EQ(StatusOf(same), 304) << same;
    EXPECT_EQ(HeaderOf(same, "ETag"), tag);
    EXPECT_EQ(HeaderOf(same, "Last-Modified"), HeaderOf(head, "Last-Modified"));
    EXPECT_EQ(HeaderOf(same, "Cache-Control"), HeaderOf(head, "Cache-Control"));
    EXPECT_EQ(same.substr(same.find("\r\n\r\n") + 4), "");
    EXPECT_EQ(HeaderOf(same, "Content-Length"), "20");   // the file's, if any
    const std::string stale = RawExchange(server.port(), "GET " + path + " HTTP/1.0\r\nRange: bytes=0-4\r\n"
                                                         "If-Range: \"not-this-file\"\r\n\r\n");
    EXPECT_EQ(StatusOf(stale), 200);
    EXPECT_EQ(HeaderOf(stale, "Content-Range"), "");
    EXPECT_EQ(BodyOf(stale), file);
    const std::string fresh = RawExchange(server.port(), "GET " + path + " HTTP/1.0\r\nRange: bytes=0-4\r\n"
                                                         "If-Range: " + tag + "\r\n\r\n");
    EXPECT_EQ(StatusOf(fresh), 206);
    EXPECT_EQ(BodyOf(fresh), file.substr(0, 5));
}

// What the conditional headers make of a file, asked of ServeFile itself: the status, and
// for 206 the range sent.
TEST(ScoreVideos, ConditionalRequestsAnswerAsHttpSaysForEachValidator) {
    TempDir dir;
    const std::string path = dir.File("7.webm");
    std::ofstream(path) << "0123456789abcdefghij";
    // Made an hour ago, so that a second later is not yet the future.
    const timespec made[2] = {{std::time(nullptr) - 3600, 123456789}, {std::time(nullptr) - 3600, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), made, 0), 0);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    auto serve = [&](const std::vector<std::pair<std::string, std::string>>& headers) {
        httplib::Request req;
        for (const auto& [name, value] : headers) req.headers.emplace(name, value);
        httplib::Response res;
        EXPECT_TRUE(scores::ServeFile(req, res, path, "video/webm"));
        return res;
    };
    const httplib::Response plain = serve({});
    const std::string tag = plain.get_header_value("ETag"), modified = plain.get_header_value("Last-Modified");
    ASSERT_EQ(tag.front(), '"');
    ASSERT_EQ(scores::ParseHttpDate(modified), std::optional<time_t>(st.st_mtime));
    auto date = [](time_t t, const char* form) {
        char text[64];
        tm utc{};
        gmtime_r(&t, &utc);
        std::strftime(text, sizeof text, form, &utc);
        return std::string(text);
    };
    const std::string rfc850 = date(st.st_mtime, "%A, %d-%b-%y %H:%M:%S GMT");
    const std::string asctime = date(st.st_mtime, "%a %b %e %H:%M:%S %Y");
    const std::string earlier = scores::HttpDate(st.st_mtime - 1), future = scores::HttpDate(std::time(nullptr) + 86400);
    const std::string later = scores::HttpDate(st.st_mtime + 1);
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
        std::string content_range;   // for 206
    };
    const std::vector<Case> cases = {
        {{}, 200, ""},
        {{{"If-None-Match", tag}}, 304, ""},
        {{{"If-None-Match", "W/" + tag}}, 304, ""},   // If-None-Match compares weakly
        {{{"If-None-Match", "\"x\", " + tag}}, 304, ""},
        {{{"If-None-Match", "\"a,b\""}, {"If-None-Match", tag}}, 304, ""},
        {{{"If-None-Match", "*"}}, 304, ""},
        {{{"If-None-Match", "\"x\""}}, 200, ""},
        {{{"If-None-Match", tag.substr(0, tag.size() - 1)}}, 200, ""},
        {{{"If-None-Match", "garbage " + tag}}, 200, ""},
        // If-None-Match decides alone when it is there.
        {{{"If-None-Match", "\"x\""}, {"If-Modified-Since", modified}}, 200, ""},
        {{{"If-Modified-Since", modified}}, 304, ""},
        {{{"If-Modified-Since", later}}, 304, ""},
        {{{"If-Modified-Since", rfc850}}, 304, ""},
        {{{"If-Modified-Since", asctime}}, 304, ""},
        {{{"If-Modified-Since", earlier}}, 200, ""},
        {{{"If-Modified-Since", future}}, 200, ""},
        {{{"If-Modified-Since", "yesterday"}}, 200, ""},
        {{{"If-Modified-Since", modified + " trailing"}}, 200, ""},
        {{{"Range", "bytes=0-4"}, {"If-Range", tag}}, 206, "bytes 0-4/20"},
        {{{"Range", "bytes=0-4"}, {"If-Range", modified}}, 206, "bytes 0-4/20"},
        {{{"Range", "bytes=0-4"}, {"If-Range", "\"x\""}}, 200, ""},
        {{{"Range", "bytes=0-4"}, {"If-Range", "W/" + tag}}, 200, ""},   // If-Range compares strongly
        {{{"Range", "bytes=0-4"}, {"If-Range", earlier}}, 200, ""},
        {{{"Range", "bytes=0-4"}, {"If-Range", later}}, 200, ""},
        {{{"Range", "bytes=0-4"}, {"If-Range", "nonsense"}}, 200, ""},
        {{{"Range", "bytes=50-"}, {"If-Range", "\"x\""}}, 200, ""},
        {{{"Range", "bytes=50-"}, {"If-Range", tag}}, 416, ""},
        {{{"If-Range", "\"x\""}}, 200, ""},
        {{{"Range", "bytes=0-4"}, {"If-None-Match", tag}}, 304, ""},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const auto& [name, value] : c.headers) what += name + ": " + value + "; ";
        const httplib::Response res = serve(c.headers);
        EXPECT_EQ(res.status, c.status) << what;
        EXPECT_EQ(res.get_header_value("Content-Range"), c.status == 206 ? c.content_range
                                                         : c.status == 416 ? "bytes */20" : "") << what;
        EXPECT_EQ(res.content_length_, c.status == 200 ? 20u : c.status == 206 ? 5u : 0u) << what;
        EXPECT_EQ(res.get_header_value("ETag"), tag) << what;
        EXPECT_EQ(res.get_header_value("Last-Modified"), modified) << what;
    }
    // Another file put in its place, of the same size and with the same time to the
    // nanosecond, is another file to every validator but the date.
    const std::string next = dir.File("next");
    std::ofstream(next) << "jihgfedcba9876543210";
    ASSERT_EQ(::utimensat(AT_FDCWD, next.c_str(), made, 0), 0);
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
    const httplib::Response replaced = serve({{"If-None-Match", tag}, {"Range", "bytes=0-4"}, {"If-Range", tag}});
    EXPECT_NE(replaced.get_header_value("ETag"), tag);
    EXPECT_EQ(replaced.status, 200);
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

namespace {

// Moderation: a hidden game's page, video and poster are answered as a missing game's, even
// to a conditional request for the copy a visitor holds; its files stay where they are, and
// showing it again serves them as they were, with nothing made again. On both stores.
class HiddenGames : public ::testing::TestWithParam<std::string> {};

TEST_P(HiddenGames, AreNotFoundLikeMissingOnesAndComeBackWithTheirFilesWhenShownAgain) {
    TempDir dir;
    std::unique_ptr<PgCluster> cluster;
    std::string db = dir.File("scores.db");
    if (GetParam() == "PostgreSQL") {
        cluster = std::make_unique<PgCluster>();
        ASSERT_TRUE(cluster->ok()) << cluster->error();
        db = cluster->Uri();
    }
    const std::string videos = dir.File("videos");
    ScoreServerProcess server(db, {"--checker", WriteVideoChecker(dir.path()), "--videos", videos});
    ASSERT_TRUE(server.running());
    const int64_t rude = Upload(server.port(), FakeReplay("rude", "ok 900 2 600"));
    const int64_t kind = Upload(server.port(), FakeReplay("kind", "ok 500 1 600"));
    ASSERT_TRUE(rude > 0 && kind > 0);
    ASSERT_EQ(Settled(db, rude), scores::VideoState::Ready);
    ASSERT_EQ(Settled(db, kind), scores::VideoState::Ready);
    for (const char* body : {"action=2&user=rude&level= 2&point=900&", "action=2&user=kind&level= 1&point=500&"}) {
        ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest("/scores/vavuzerora_mac.php", body))), 200);
    }
    const std::vector<std::string> files = Names(videos);
    ASSERT_EQ(files.size(), 4u);

    // Each of a game's addresses: its answer (status, ETag, body), plainly and for a copy
    // already held.
    auto answers = [&](int64_t id, const std::string& tag) {
        const std::string g = "/games/" + std::to_string(id);
        std::vector<std::string> out;
        for (const std::string& path : {g, g + "/video.webm", g + "/poster.png"}) {
            for (const std::string& extra : {std::string(), "If-None-Match: " + tag + "\r\nRange: bytes=0-3\r\n"}) {
                const std::string r = RawExchange(server.port(), "GET " + path + " HTTP/1.0\r\n" + extra + "\r\n");
                std::string body = BodyOf(r);
                for (size_t at; (at = body.find(std::to_string(id))) != std::string::npos;) body.replace(at, std::to_string(id).size(), "ID");
                // A page's body changes with the page; only its refusal is compared whole.
                out.push_back(std::to_string(StatusOf(r)) + " " + HeaderOf(r, "ETag") + " " +
                              (path == g && StatusOf(r) == 200 ? std::string() : body));
            }
        }
        return out;
    };
    const std::string video = RawExchange(server.port(), GetRequest("/games/" + std::to_string(rude) + "/video.webm"));
    const std::string tag = HeaderOf(video, "ETag");
    const std::vector<std::string> shown = answers(rude, tag), other = answers(kind, "\"x\"");
    EXPECT_EQ(shown[0].substr(0, 4), "200 ");
    EXPECT_EQ(shown[1].substr(0, 4), "200 ");   // a page is not sent in ranges
    EXPECT_EQ(shown[2], "200 " + tag + " video of ok 900 2 600");
    EXPECT_EQ(shown[3], "304 " + tag + " ");
    EXPECT_EQ(shown[4].substr(0, 4), "200 ");
    const std::vector<std::string> missing = answers(987654, tag);
    EXPECT_EQ(missing[0], "404  no verified game ID\n");
    EXPECT_EQ(missing[2], "404  no video of game ID\n");
    EXPECT_EQ(missing[4], "404  no poster of game ID\n");
    for (size_t i = 1; i < missing.size(); i += 2) EXPECT_EQ(missing[i], missing[i - 1]) << i;

    std::string error;
    auto store = scores::OpenStore(db, error);
    ASSERT_TRUE(store) << error;
    ASSERT_EQ(store->SetHidden(0, "RUDE", true), 1);
    EXPECT_EQ(answers(rude, tag), missing);
    EXPECT_EQ(answers(kind, "\"x\""), other);
    EXPECT_EQ(StatusOf(RawExchange(server.port(), GetRequest("/replay/" + std::to_string(rude)))), 404);
    EXPECT_EQ(Names(videos), files);

    ASSERT_EQ(store->SetHidden(0, "rude", false), 1);
    EXPECT_EQ(answers(rude, tag), shown);
    EXPECT_EQ(VideoRuns(server), 2);
}

INSTANTIATE_TEST_SUITE_P(ScoreVideos, HiddenGames, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& info) { return info.param; });

}  // namespace
