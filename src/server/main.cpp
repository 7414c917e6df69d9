// zerov-scores: the score server of Zerov Vexon. Keeps the online high-score table (in an
// SQLite file or a shared PostgreSQL database), verifies scores by their replays, shows the
// table as a web page, and tells the game which versions exist.
#include <httplib.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/admin.h"
#include "server/admin_from.h"
#include "server/bounded_server.h"
#include "server/scratch.h"
#include "server/videos.h"
#include "server/service.h"
#include "server/store.h"
#include "server/verify.h"

namespace {

// Printed to standard output by --help and to standard error by Fail after its message. The
// defaults named here are plain text, separate from the initial values in main and in the option
// structs, so a change to one needs the same change in the other.
const char* const kUsage =
    "usage: zerov-scores [--listen ADDRESS:PORT] [--db FILE|postgresql://...] [OPTION]...\n"
    "       zerov-scores backup|restore FILE [--db FILE]\n"
    "       zerov-scores hide|unhide ROW_ID...|--player NAME [--db ...]\n"
    "       zerov-scores list [--hidden] [--player NAME] [--limit N] [--db ...]\n"
    "\n"
    "Score server of Zerov Vexon: stores the scores the game posts, answers its online\n"
    "high-score table and version check, verifies scores by their replays and shows the\n"
    "table as a web page (/ and /api/scores.json).\n"
    "\n"
    "  --listen ADDRESS:PORT    address to listen on (default 127.0.0.1:8080; port 0 picks\n"
    "                           a free port, printed at start-up)\n"
    "  --db FILE                SQLite database (default: zerov-vexon/scores.db in\n"
    "                           $XDG_DATA_HOME, or in ~/.local/share)\n"
    "  --db postgresql://USER@HOST/DATABASE\n"
    "                           keep everything in PostgreSQL; any number of servers may\n"
    "                           share one database\n"
    "  --announce GAMEID=VERSION\n"
    "                           a (game id, version) pair for the version check; may be\n"
    "                           repeated (default: vizozozeroRER=1.0)\n"
    "  --checker PATH           the program that checks replays (default: zerov-vexon-check,\n"
    "                           else zerov-vexon, beside this program, else on the PATH)\n"
    "  --videos DIR             make a video of every verified replay into DIR (ID.webm and\n"
    "                           ID.png; shared by every instance on one database; default: none)\n"
    "  --video-workers N        videos made at once (default 1)\n"
    "  --video-size WxH         the videos' size (default 1024x768)\n"
    "  --video-seconds N        CPU seconds one video may take (default 600), and 4 more\n"
    "                           for every second of the game\n"
    "  --video-wall-seconds N   wall-clock seconds one video may take (default 4 x\n"
    "                           --video-seconds), and 8 more for every second of the game\n"
    "  --video-memory MB        address space of the process making a video (default 2048)\n"
    "  --verify-workers N       replays checked at once (default: cores less one, at least 1)\n"
    "  --check-seconds N        CPU-time bound of one check (default 120)\n"
    "  --check-wall-seconds N   wall-clock bound of one check, at least --check-seconds\n"
    "                           (default: 4 times --check-seconds, at least 30)\n"
    "  --check-memory MB        memory bound of one check, at least 256 (default 1024)\n"
    "  --check-confinement auto|seccomp|none\n"
    "                           what keeps checkers from writing outside their scratch\n"
    "                           folder (default auto: Landlock if the kernel has it, with a\n"
    "                           seccomp filter; none is for finding faults in a checker)\n"
    "  --verified-only          the game's online table lists verified scores only, so a\n"
    "                           forged post never heads it (recommended for a public server)\n"
    "  --keep-rejected SECONDS  how long the file of a rejected replay is kept after its\n"
    "                           check (default 3600); its verdict stays\n"
    "  --db-connections N       PostgreSQL connections per server (default 48)\n"
    "  --max-connections N      open connections per client address, IPv6 per /64\n"
    "                           (default 8; 0: no cap); in all, as many as the open-files\n"
    "                           limit allows, keeping an eighth for the server\n"
    "  --head-timeout SECONDS   time a client has to send its request head (default 3)\n"
    "  --post-limit N           score posts and replay uploads per minute per client\n"
    "                           address (default 30; 0: no limit); more get 429\n"
    "  --trusted-proxy ADDRESS  a reverse proxy: its connections are not capped and its\n"
    "                           X-Forwarded-For header names the client\n"
    "  --upload-wait MS         how long a replay upload may wait for its verdict when a\n"
    "                           checker is free at once (default 1500, at most 5000; 0:\n"
    "                           answer at once)\n"
    "  --admin-from LIST        addresses and networks (comma-separated, IPv4 or IPv6, as\n"
    "                           10.0.0.0/8) that may ask for /healthz and /metrics (default\n"
    "                           loopback); behind --trusted-proxy the address it forwards\n"
    "                           for counts, never its own\n"
    "  --help                   this text\n"
    "  --version                the program's name and version\n"
    "\n"
    "Commands for operators, beside a running server on the same store:\n"
    "  backup FILE              a consistent copy of an SQLite store, replays included\n"
    "  restore FILE             puts a copy back (the server on that store stopped)\n"
    "  hide ROW_ID...           takes rows off every board and page (kept in the store);\n"
    "                           --player NAME takes all of a player's rows\n"
    "  unhide ROW_ID...         shows them again (also --player NAME)\n"
    "  list                     the best rows with their ids; --hidden the hidden ones\n"
    "\n"
    "One line per request goes to standard error in the combined log format, and one per\n"
    "replay check with its verdict and time.\n"
    "\n"
    "The game finds the server through ZEROV_SCORE_SERVER=host[:port].\n";

// A variable that is set but empty counts as unset. With neither XDG_DATA_HOME nor HOME the path
// is relative, "./zerov-vexon/scores.db", and so depends on the folder the server is started in.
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

// Returns 2, the exit status for a bad command line, for main to pass on; failures that come
// later, such as a database that does not open or a port that is taken, return 1.
int Fail(const std::string& message) {
    std::fprintf(stderr, "zerov-scores: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// A whole number lo..hi, nothing else.
bool Whole(const std::string& text, long lo, long hi, long& out) {
    // Nine digits at most, so the number is no more than 999999999, which fits a long of 32 bits
    // too, and std::stol cannot throw. `out` is written before the range is tested, so a caller
    // must not go on with it after false; those in main quit through Fail.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stol(text);
    return out >= lo && out <= hi;
}

}  // namespace

int main(int argc, char** argv) {
    // Only the first argument can be a command. It is looked at before any option is read, and the
    // command gets itself and all that follows as a list, with the default database path for when
    // no --db is among them.
    if (argc > 1 && scores::IsAdminCommand(argv[1])) {
        return scores::RunAdminCommand(std::vector<std::string>(argv + 1, argv + argc), DefaultDbPath());
    }
    std::string address = "127.0.0.1";
    int port = 8080;
    std::string db;
    std::string checker;
    // hardware_concurrency may return 0 when the count is unknown; that gives -1 here and is
    // lifted to 1, as is a machine with a single core.
    long verify_workers = std::max(1, int(std::thread::hardware_concurrency()) - 1);
    // A wall-clock bound of 0 means "not given". The options accept no less than 1, so 0 cannot
    // come from the command line, and the default is worked out after all arguments are read.
    // video_wall_seconds below works the same way.
    long check_seconds = 120, check_wall_seconds = 0, check_memory = 1024;
    scores::Confinement confinement = scores::Confinement::Automatic;
    long keep_rejected = 3600;
    scores::VideoOptions video;
    long video_workers = 1, video_seconds = 600, video_wall_seconds = 0, video_memory = 2048;
    long upload_wait_ms = 1500;
    scores::StoreOptions store_options;
    scores::ServiceOptions service;
    scores::ConnectionLimits limits;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string v;
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. Whatever follows is taken, even if it starts with "--"; false only
        // when nothing follows.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // Leaves the text it read in v, which is fresh for every argument.
        auto number = [&](long lo, long hi, long& out) { return value(v) && Whole(v, lo, hi, out); };
        long n = 0;
        // Answers at once: arguments after it are not looked at, though a bad one before it has
        // already failed.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version" || arg == "-V") {
            std::printf("zerov-scores %s\n", ZV_VERSION);
            return 0;
        } else if (arg == "--upload-wait") {
            if (!number(0, 5000, upload_wait_ms)) return Fail("--upload-wait needs milliseconds from 0 to 5000");
        } else if (arg == "--listen") {
            if (!value(v)) return Fail("--listen needs ADDRESS:PORT");
            // The last colon splits, so an IPv6 address keeps its own: "::1:8080" gives address
            // "::1" and port 8080. The port may have five digits at most, which keeps std::stoi
            // from throwing; 65536 to 99999 are caught by the range test after it.
            const size_t colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == v.size() || v.size() - colon - 1 > 5 ||
                v.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
                return Fail("--listen needs ADDRESS:PORT, got \"" + v + "\"");
            }
            address = v.substr(0, colon);
            port = std::stoi(v.substr(colon + 1));
            if (port > 65535) return Fail("port out of range: " + v);
        } else if (arg == "--db") {
            // An empty name is refused because an empty db later stands for the default path.
            if (!value(db) || db.empty()) return Fail("--db needs a file name or a postgresql:// address");
        } else if (arg == "--announce") {
            scores::Announcement a;
            if (!value(v) || !scores::ParseAnnouncement(v, a)) return Fail("--announce needs GAMEID=VERSION");
            // Pairs add up over repeated options, whereas for the options with a single value the
            // last one wins. The built-in pair is added after the loop only if this list is still
            // empty, so the first --announce replaces it.
            service.announce.push_back(a);
        } else if (arg == "--checker") {
            if (!value(checker) || checker.empty()) return Fail("--checker needs the path of the game");
        } else if (arg == "--verify-workers") {
            if (!number(1, 256, verify_workers)) return Fail("--verify-workers needs a number from 1 to 256");
        } else if (arg == "--videos") {
            if (!value(video.dir) || video.dir.empty()) return Fail("--videos needs a folder");
        } else if (arg == "--video-workers") {
            if (!number(1, 64, video_workers)) return Fail("--video-workers needs a number from 1 to 64");
        } else if (arg == "--video-size") {
            long w = 0, h = 0;
            // Splits at the first "x", so "1280x720" gives 1280 and 720, while "1280x720x2" fails
            // because "720x2" is not a whole number. A missing value ends in npos and gets the
            // same message.
            const size_t x = value(v) ? v.find('x') : std::string::npos;
            if (x == std::string::npos || !Whole(v.substr(0, x), 64, 3840, w) || !Whole(v.substr(x + 1), 48, 2160, h) ||
                w % 2 || h % 2) {
                return Fail("--video-size takes WIDTHxHEIGHT, even, from 64x48 to 3840x2160");
            }
            // Written anew from the numbers, which drops leading zeros: "0640x0480" is stored as
            // "640x480".
            video.size = std::to_string(w) + "x" + std::to_string(h);
        } else if (arg == "--video-seconds") {
            if (!number(1, 86400, video_seconds)) return Fail("--video-seconds needs a number from 1 to 86400");
        } else if (arg == "--video-wall-seconds") {
            // The upper bound is four times that of --video-seconds (4 x 86400), so the usual
            // factor between the two fits even at the largest value; --check-wall-seconds relates
            // to --check-seconds alike (4 x 3600).
            if (!number(1, 345600, video_wall_seconds)) return Fail("--video-wall-seconds needs a number from 1 to 345600");
        } else if (arg == "--video-memory") {
            if (!number(scores::kMinCheckMemoryMb, 65536, video_memory)) {
                return Fail("--video-memory needs megabytes from " + std::to_string(scores::kMinCheckMemoryMb) +
                            " to 65536");
            }
        } else if (arg == "--check-seconds") {
            if (!number(1, 3600, check_seconds)) return Fail("--check-seconds needs a number from 1 to 3600");
        } else if (arg == "--check-wall-seconds") {
            if (!number(1, 14400, check_wall_seconds)) {
                return Fail("--check-wall-seconds needs a number from 1 to 14400");
            }
        } else if (arg == "--check-memory") {
            if (!number(scores::kMinCheckMemoryMb, 65536, check_memory)) {
                return Fail("--check-memory needs megabytes from " + std::to_string(scores::kMinCheckMemoryMb) +
                            " to 65536: a check takes up to about 270 MB of address space");
            }
        } else if (arg == "--check-confinement") {
            if (!value(v) || !scores::ParseConfinement(v, confinement)) {
                return Fail("--check-confinement needs auto, seccomp or none");
            }
        } else if (arg == "--keep-rejected") {
            if (!number(0, 100000000, keep_rejected)) return Fail("--keep-rejected needs seconds");
        } else if (arg == "--db-connections") {
            if (!number(1, 1000, n)) return Fail("--db-connections needs a number from 1 to 1000");
            store_options.connections = int(n);
        } else if (arg == "--verified-only") {
            service.verified_only = true;
        } else if (arg == "--max-connections") {
            if (!number(0, 100000, n)) return Fail("--max-connections needs a number (0: no cap)");
            limits.per_address = int(n);
        } else if (arg == "--head-timeout") {
            if (!number(1, 600, n)) return Fail("--head-timeout needs seconds from 1 to 600");
            // At most 600 seconds, so 600000 milliseconds, well inside an int.
            limits.head_ms = int(n) * 1000;
        } else if (arg == "--post-limit") {
            if (!number(0, 1000000, n)) return Fail("--post-limit needs a number (0: no limit)");
            service.posts_per_minute = int(n);
        } else if (arg == "--admin-from") {
            std::string why;
            if (!value(v) || !scores::ParseNetworks(v, service.admin_from, why)) {
                return Fail("--admin-from needs addresses or networks: " + why);
            }
        } else if (arg == "--trusted-proxy") {
            if (!value(v) || v.empty()) return Fail("--trusted-proxy needs an address");
            limits.trusted_proxy = service.trusted_proxy = scores::PlainAddress(v);
        } else {
            return Fail("unknown argument \"" + arg + "\"");
        }
    }
    // Done after the loop so that the order of the options does not matter. A given bound below
    // the CPU bound is refused, as with --check-seconds 600 and --check-wall-seconds 100.
    if (check_wall_seconds == 0) check_wall_seconds = scores::DefaultWallSeconds(int(check_seconds));
    if (check_wall_seconds < check_seconds) {
        return Fail("--check-wall-seconds must not be below --check-seconds (" + std::to_string(check_seconds) + ")");
    }
    if (video_wall_seconds == 0) video_wall_seconds = scores::DefaultWallSeconds(int(video_seconds));
    if (video_wall_seconds < video_seconds) {
        return Fail("--video-wall-seconds must not be below --video-seconds (" + std::to_string(video_seconds) + ")");
    }
    video.seconds = int(video_seconds);
    video.wall_seconds = int(video_wall_seconds);
    // The error of create_directories is not looked at; the two tests after it decide, whether the
    // folder was there before or has just been made. A folder that cannot be written to thus stops
    // the server at start-up and not at the first video.
    if (!video.dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(video.dir, ec);
        if (!std::filesystem::is_directory(video.dir, ec) || ::access(video.dir.c_str(), W_OK) != 0) {
            return Fail("--videos: cannot write into " + video.dir);
        }
    }
    // DescribeConfinement gives one line for both outcomes: it is the error when the chosen
    // confinement cannot be had here, and otherwise it is logged once the scratch folder exists.
    // The server does not fall back to a weaker mode by itself.
    bool confinable = false;
    const std::string confinement_line = scores::DescribeConfinement(confinement, confinable);
    if (!confinable) return Fail(confinement_line);
    if (service.announce.empty()) service.announce.push_back({"vizozozeroRER", "1.0"});
    // Descriptors: as many as allowed, and connections only so many that the server keeps
    // some for answering them.
    limits.max_open = scores::ConnectionsFor(scores::RaiseOpenFiles());
    // Request buffers of 128 KiB and more are mapped on their own and go back to the system
    // when freed, so the memory they took is not kept scattered after a burst of uploads.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    if (db.empty()) db = DefaultDbPath();
    // Only a database file needs its folder made. For a bare name such as "scores.db" the parent
    // is empty and there is nothing to make. With `ec` a failure does not throw, and what gets
    // reported is the error of OpenStore.
    if (!scores::IsPostgresAddress(db)) {
        std::error_code ec;
        const std::filesystem::path parent = std::filesystem::path(db).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    }
    std::string error;
    // The store is declared before the pools and the server, which are given references to it, so
    // it is destroyed after them. Keep that order when moving any of these.
    std::unique_ptr<scores::Store> store = scores::OpenStore(db, error, store_options);
    if (!store) {
        // A PostgreSQL address can carry a password, so the message names only the kind of
        // database; a file is named by its path. The start-up line further down does the same.
        std::fprintf(stderr, "zerov-scores: cannot open the database %s: %s\n",
                     scores::IsPostgresAddress(db) ? "(PostgreSQL)" : db.c_str(), error.c_str());
        return 1;
    }

    // The checkers: the game's executable, and a scratch folder for the files they read.
    std::error_code ec;
    // The link leads to the running program's own file, so a checker beside it is found whatever
    // the current folder is or however the server was called. If it cannot be read, `ec` takes the
    // error and the path is empty.
    if (checker.empty()) checker = scores::DefaultChecker(std::filesystem::read_symlink("/proc/self/exe", ec).string());
    if (checker.empty()) {
        std::fprintf(stderr, "zerov-scores: no zerov-vexon-check or zerov-vexon found to check replays (--checker); "
                             "replays wait\n");
        // A missing checker is not fatal: the server still starts and serves, with this bare name
        // as the program to run.
        checker = "zerov-vexon";
    }
    // Scratch folders of servers that died (killed, or the machine stopped) go first.
    const std::string temp = std::filesystem::temp_directory_path(ec).string();
    if (const int stale = scores::RemoveStaleScratch(temp); stale > 0) {
        std::fprintf(stderr, "zerov-scores: removed %d scratch folder%s left by stopped servers\n", stale,
                     stale == 1 ? "" : "s");
    }
    // Declared before the pools that use its path, so it is destroyed after them and the folder
    // object outlives its users.
    scores::ScratchFolder scratch;
    if (!scratch.Make(temp, error)) {
        std::fprintf(stderr, "zerov-scores: no scratch folder for the checker: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "zerov-scores: %s\n", confinement_line.c_str());
    scores::CheckerOptions check;
    check.path = checker;
    check.seconds = int(check_seconds);
    check.wall_seconds = int(check_wall_seconds);
    check.memory_mb = check_memory;
    check.scratch = scratch.path();
    check.confinement = confinement;
    scores::VerifierPool verifiers(*store, check, int(verify_workers), int(keep_rejected));
    // Videos start from the checker's settings, with the same program, scratch folder and
    // confinement, and only the memory bound is replaced here. Their own time bounds travel in
    // `video`, so the seconds copied from `check` are not those given by --video-seconds.
    scores::CheckerOptions render = check;
    render.memory_mb = video_memory;
    scores::VideoPool videos(*store, render, video, int(video_workers));
    service.videos = video.dir;
    // The two callbacks link the request handlers to the checkers: one wakes the pool when a
    // replay has been added, the other lets an upload wait for its verdict up to --upload-wait.
    // They hold the pool by reference, which works because it is declared before the server and so
    // outlives it.
    service.replay_added = [&verifiers] { verifiers.Wake(); };
    service.await_verdict = [&verifiers, upload_wait_ms](int64_t id, const std::string& group) {
        return verifiers.AwaitCheck(id, group, int(upload_wait_ms));
    };

    // SIGINT and SIGTERM stop the server cleanly; they are taken by a thread of their own.
    sigset_t stop_signals;
    // The signals must be blocked before the threads below are started, because a new thread
    // inherits the mask of its creator. With one thread left open to them, SIGTERM could be
    // delivered there and end the process by its default action, skipping the orderly stop.
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A client that closes early would otherwise end the whole process on the next write to its
    // socket; ignored, the write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);

    scores::BoundedServer server(limits);
    // The limiter is an object of its own here and is handed to Mount by name, so it has to live
    // as long as the server answers requests; main keeps it until after Serve has returned.
    scores::PostLimiter limiter(service.posts_per_minute);
    scores::Mount(server, *store, service, limiter);
    // Replay uploads alone get a larger body and 60 seconds to arrive; other paths keep the limits
    // in ConnectionLimits, by default 16 KiB and 10 seconds. Set before Serve, so it holds from
    // the first request.
    server.AllowLargeBody(scores::kReplayPath, scores::kMaxReplayBytes, 60000);
    if (port == 0) {
        // The chosen port replaces the 0, so the line printed below names the one clients can
        // really reach. A negative result means that binding failed.
        port = server.bind_to_any_port(address);
        if (port < 0) {
            std::fprintf(stderr, "zerov-scores: cannot listen on %s\n", address.c_str());
            return 1;
        }
    } else if (!server.bind_to_port(address, port)) {
        std::fprintf(stderr, "zerov-scores: cannot listen on %s:%d\n", address.c_str(), port);
        return 1;
    }
    // Has to stay after both ways of binding, since it works on the listening socket they make.
    server.WidenBacklog(512);
    std::printf("zerov-scores: listening on %s:%d, database %s, at most %d connections\n", address.c_str(), port,
                scores::IsPostgresAddress(db) ? "PostgreSQL" : db.c_str(), limits.max_open);
    // Standard output is fully buffered when it goes to a pipe or file, so without the flush a
    // script that started the server with port 0 would not see the port while the server runs.
    std::fflush(stdout);

    // The pools start only once the port is bound, so a port that is taken ends the program before
    // any check or video has begun.
    verifiers.Start();
    if (!video.dir.empty()) videos.Start();
    // Waits for one of the blocked signals and then calls Stop, which makes Serve return in the
    // main thread. As an ordinary thread and not a signal handler, it may take locks. It is
    // detached because Serve can also return without a signal, when it could not start, and
    // joining a thread still inside sigwait would then hang. The signal set is copied, the server
    // held by reference.
    std::thread([&server, stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        server.Stop();
    }).detach();
    // Blocks here for the server's whole life. The pools are stopped only afterwards, so while
    // requests are served the callbacks above find the verifiers running.
    const bool ok = server.Serve();
    verifiers.Stop();
    // Called even when no --videos was given and Start never ran, so Stop has to cope with a pool
    // that was not started.
    videos.Stop();
    // A stop by signal counts as success; 1 tells a service manager that serving could not start.
    return ok ? 0 : 1;
}
