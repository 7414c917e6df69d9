// zerov-scores: the score server of Zerov Vexon. Keeps the online high-score table in
// SQLite and tells the game which versions exist.
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/bounded_server.h"
#include "server/scoredb.h"
#include "server/service.h"

namespace {

const char* const kUsage =
    "usage: zerov-scores [--listen ADDRESS:PORT] [--db FILE] [--announce GAMEID=VERSION]...\n"
    "\n"
    "Score server of Zerov Vexon: stores the scores the game posts and answers its\n"
    "online high-score table and version check.\n"
    "\n"
    "  --listen ADDRESS:PORT    address to listen on (default 127.0.0.1:8080; port 0 picks\n"
    "                           a free port, printed at start-up)\n"
    "  --db FILE                SQLite database of the scores (default: zerov-vexon/scores.db\n"
    "                           in $XDG_DATA_HOME, or in ~/.local/share)\n"
    "  --announce GAMEID=VERSION\n"
    "                           a (game id, version) pair for the version check; may be\n"
    "                           repeated (default: vizozozeroRER=1.0)\n"
    "  --help                   this text\n"
    "\n"
    "The game finds the server through ZEROV_SCORE_SERVER=host[:port].\n";

std::string DefaultDbPath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/share";
    } else {
        base = ".";
    }
    return base + "/zerov-vexon/scores.db";
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zerov-scores: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string address = "127.0.0.1";
    int port = 8080;
    std::string db_path;
    std::vector<scores::Announcement> announce;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--listen") {
            if (!value(v)) return Fail("--listen needs ADDRESS:PORT");
            const size_t colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == v.size() || v.size() - colon - 1 > 5 ||
                v.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
                return Fail("--listen needs ADDRESS:PORT, got \"" + v + "\"");
            }
            address = v.substr(0, colon);
            port = std::stoi(v.substr(colon + 1));
            if (port > 65535) return Fail("port out of range: " + v);
        } else if (arg == "--db") {
            if (!value(db_path) || db_path.empty()) return Fail("--db needs a file name");
        } else if (arg == "--announce") {
            scores::Announcement a;
            if (!value(v) || !scores::ParseAnnouncement(v, a)) return Fail("--announce needs GAMEID=VERSION");
            announce.push_back(a);
        } else {
            return Fail("unknown argument \"" + arg + "\"");
        }
    }
    if (announce.empty()) announce.push_back({"vizozozeroRER", "1.0"});
    if (db_path.empty()) db_path = DefaultDbPath();

    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(db_path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    scores::ScoreDb db;
    std::string error;
    if (!db.Open(db_path, error)) {
        std::fprintf(stderr, "zerov-scores: cannot open %s: %s\n", db_path.c_str(), error.c_str());
        return 1;
    }

    // SIGINT and SIGTERM stop the server cleanly; they are taken by a thread of their own.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    scores::BoundedServer server;
    scores::Mount(server, db, announce);
    if (port == 0) {
        port = server.bind_to_any_port(address);
        if (port < 0) {
            std::fprintf(stderr, "zerov-scores: cannot listen on %s\n", address.c_str());
            return 1;
        }
    } else if (!server.bind_to_port(address, port)) {
        std::fprintf(stderr, "zerov-scores: cannot listen on %s:%d\n", address.c_str(), port);
        return 1;
    }
    server.WidenBacklog(256);
    std::printf("zerov-scores: listening on %s:%d, database %s\n", address.c_str(), port, db_path.c_str());
    std::fflush(stdout);

    std::thread([&server, stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        server.stop();
    }).detach();
    const bool ok = server.listen_after_bind();
    return ok ? 0 : 1;
}
