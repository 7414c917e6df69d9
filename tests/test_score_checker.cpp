// The server's replay checkers as processes: their CPU-time and wall-clock bounds, the
// memory they are given, their environment and descriptors, what they may write, that they
// end with the server, and the scratch folders servers that died leave behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "score_server.h"
#include "server/store.h"
#include "server/verify.h"

#ifndef ZV_GAME_BIN
#error "the checker tests need the path of the game"
#endif
#ifndef ZV_DEMO_DIR
#error "the checker tests need the demo folder"
#endif

namespace {

// A stand-in checker: `body` after "#!/bin/sh", executable, in `dir`.
std::string WriteScript(const std::string& dir, const std::string& name, const std::string& body) {
    // `name` may lead through a folder, as in "bin/zerov-vexon"; that folder must exist already.
    const std::string path = dir + "/" + name;
    // The stream is a temporary, so the file is written and closed at the end of this statement.
    // That matters because Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

std::string ReadFile(const std::string& path) {
    // A file that is missing or can't be opened reads as "", which callers rely on: std::atoi then
    // gives 0 and a search finds nothing. Reading to the end of the stream also suits /proc, whose
    // files report no size.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The replay once its check is recorded (`ms` at most); Pending when it never was.
scores::ReplayInfo Checked(const std::string& db, int64_t id, int ms = 20000) {
    // Reads through a store of its own while the server is running. If the store can't be opened,
    // each poll yields nothing and the wait runs its full time before the default ReplayInfo is
    // returned.
    std::string error;
    auto store = scores::OpenStore(db, error);
    std::optional<scores::ReplayInfo> info;
    WaitUntil(
        [&] {
            info = store ? store->Replay(id) : std::nullopt;
            return info && info->status != scores::ReplayStatus::Pending;
        },
        ms);
    return info.value_or(scores::ReplayInfo{});
}

// zerov-scores with `args`, its exit status and everything it printed; -1 when it was still
// running after three seconds (and was killed).
int RunServerOnce(const std::vector<std::string>& args, std::string& output) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) ExecScores(args, out, true);
    ::close(out[1]);
    // The parent's copy of the write end had to be closed first: read() reports end of file only
    // when no process holds that end any more.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        // Waits in steps of 50 ms, so that a server that prints nothing can't hold the loop past
        // its deadline.
        if (::poll(&p, 1, 50) != 1) continue;
        char buf[512];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        output.append(buf, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    // Reached at the end of the output or at the deadline. The process gets one more second to be
    // reaped, so a server that keeps running costs about four seconds in all.
    if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 1000)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    // Death by a signal gives -1 as well, so only a value from 0 up shows that the server ended by
    // itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ended (or only a zombie no one reaps yet).
bool Gone(pid_t pid) {
    // Signal 0 is delivered to no one; it only asks whether the pid exists. A zombie still does,
    // hence the look at its state below.
    if (::kill(pid, 0) != 0) return true;
    // The state letter follows the command name, which stands in parentheses and may hold spaces
    // or parentheses itself, so the last ')' is the one to count from. In "4711 (sleep) Z 1" it is
    // at index 11 and the state at 13. A process that vanishes after the kill() above reads as ""
    // and gives false; a caller that polls gets true the next time.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// An environment variable set for the server started while this lives.
struct EnvFor {
    // Keeps the pointer, not a copy, so the name must outlive the object, as a literal does. The
    // destructor removes the variable and does not bring back a value it had before.
    EnvFor(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
    ~EnvFor() { ::unsetenv(name); }
    const char* name;
};

// Counts its runs in its home (the only place it may write in), then does `rest`.
const std::string kCountRuns =
    "n=$(cat \"$HOME/runs\" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > \"$HOME/runs\"\n";

TEST(ScoreChecker, OptionsNoCheckCanWorkWithAreRefusedAtStart) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // 255 here and 256 after the loop hold the memory bound from both sides. The third case has
    // two values that are each plausible but contradict each other.
    const std::vector<Case> cases = {
        {{"--check-memory", "128"}, "--check-memory needs megabytes from 256"},
        {{"--check-memory", "255"}, "--check-memory needs megabytes from 256"},
        {{"--check-seconds", "60", "--check-wall-seconds", "30"}, "--check-wall-seconds must not be below"},
        {{"--check-wall-seconds", "0"}, "--check-wall-seconds needs a number"},
        {{"--check-confinement", "loose"}, "--check-confinement needs auto, seccomp or none"},
    };
    for (const Case& c : cases) {
        // Port 0 lets the system pick a free one, so a server that wrongly starts doesn't collide
        // with another.
        std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--db", dir.File("scores.db")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string output;
        // Status 2 is the refusal itself; a server that accepted the options and kept running
        // would give -1.
        EXPECT_EQ(RunServerOnce(args, output), 2) << c.args[1];
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
    // The least memory allowed is taken.
    ScoreServerProcess server(dir.File("scores.db"), {"--check-memory", "256"});
    EXPECT_TRUE(server.running());
}

TEST(ScoreChecker, ACheckCutByTheWallClockWhileWaitingForAProcessorIsTriedAgainNotRejected) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> args;
        scores::ReplayStatus status;
        std::string detail;   // how it begins
        int runs;             // exactly one, or at least this many
    };
    // Uses processor time without pause, whereas the sleeping case uses next to none. That
    // difference is what separates the two kinds of limit.
    const std::string spin = "while :; do :; done\n";
    // With 4 processors the first case starts 12 busy shells and then spins itself: 13 processes,
    // each with about 4/13 of a processor. In 2 s of wall clock the checker gets some 0.6 s of CPU
    // time, so the wall clock cuts it long before its 2 s of CPU time are used up. The other two
    // had the processor when they wanted it, and are rejected after one run.
    const std::vector<Case> cases = {
        // Its first run crowds the processors with three busy processes for each, and is cut
        // while they all wait their turn; the next run answers.
        {"crowded out",
         kCountRuns + "if [ $n -gt 1 ]; then echo 'ok 7 2 100'; exit 0; fi\n"
                      "i=0; while [ $i -lt $(($(nproc) * 3)) ]; do (while :; do :; done) & i=$((i + 1)); done\n" +
             spin,
         {"--check-seconds", "2", "--check-wall-seconds", "2"}, scores::ReplayStatus::Verified, "ok 7 2 100", 2},
        {"over its CPU time", kCountRuns + spin, {"--check-seconds", "1"}, scores::ReplayStatus::Rejected,
         "checker ended by signal " + std::to_string(SIGXCPU), 1},
        {"asleep", kCountRuns + "sleep 30\n", {"--check-seconds", "1", "--check-wall-seconds", "1"},
         scores::ReplayStatus::Rejected, "no answer within 1 s", 1},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that the count of runs starts from nothing.
        TempDir dir;
        std::vector<std::string> args = {"--checker", WriteScript(dir.path(), "checker.sh", c.body)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ScoreServerProcess server(dir.File("scores.db"), args);
        ASSERT_TRUE(server.running()) << c.what;
        // The scripts never look at the replay, so its content has no part in the result; the
        // verdict comes from the script's own line or from how it ended.
        const int64_t id = Upload(server.port(), FakeReplay("ace", "ok 1 1 1"));
        ASSERT_GT(id, 0) << c.what;
        const scores::ReplayInfo info = Checked(dir.File("scores.db"), id);
        EXPECT_EQ(info.status, c.status) << c.what << ": " << info.detail;
        // rfind() from position 0 can match only at the start, which makes this a test of the
        // prefix.
        EXPECT_EQ(info.detail.rfind(c.detail, 0), 0u) << c.what << ": " << info.detail;
        // Stays 1 even where the script ran twice: a run cut while waiting for a processor is not
        // recorded as a check.
        EXPECT_EQ(info.checks, 1) << c.what;
        // The script keeps its count in its home, which lasts from one run to the next. Without
        // the file this is 0, which fails both forms of the expectation.
        const int runs = std::atoi(ReadFile(server.Scratch() + "/home/runs").c_str());
        EXPECT_TRUE(c.runs == 1 ? runs == 1 : runs >= c.runs) << c.what << ": " << runs << " runs";
    }
}

TEST(ScoreChecker, AKilledServerTakesItsCheckerAlongAndItsScratchFolderGoesAtTheNextStart) {
    TempDir dir;
    // The servers get a temporary folder of the test's own, so they meet only the scratch folders
    // placed or made here.
    const std::string tmp = dir.File("tmp");
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    // exec keeps the pid of the shell, so the number written is that of the sleeping checker
    // itself. Its 60 s are far longer than the 3 s allowed for it to vanish below, so it can't
    // pass by simply finishing.
    const std::string hold = WriteScript(dir.path(), "hold.sh", "echo $$ > \"$HOME/pid\"\nexec sleep 60\n");
    // What the sweep must leave alone: a link of a scratch folder's name (and where it
    // leads), a folder of another user, one not named as a server's, and a live server's.
    ASSERT_EQ(::mkdir(dir.File("elsewhere").c_str(), 0700), 0);
    std::ofstream(dir.File("elsewhere/keep")) << "keep";
    // The number is above the largest pid Linux gives out (4194304), so no running process can
    // account for this name.
    const std::string link = tmp + "/zerov-scores-99999999-linked";
    ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), link.c_str()), 0);
    const std::string others = tmp + "/zerov-scores-99999998-others";
    ASSERT_EQ(::mkdir(others.c_str(), 0700), 0);
    // Without root the folder stays this user's own, and nothing can be said about its fate; the
    // last expectation is then left out.
    const bool can_give_away = ::chown(others.c_str(), 65534, 65534) == 0;   // as root only
    const std::string unnamed = tmp + "/zerov-scores-unrelated";
    ASSERT_EQ(::mkdir(unnamed.c_str(), 0700), 0);
    // Started after the folders above were made, as are the two servers below, so those folders
    // have to survive three starts.
    ScoreServerProcess live(dir.File("live.db"), {"--checker", hold}, tmp);
    ASSERT_TRUE(live.running());
    const std::string live_scratch = live.Scratch();
    ASSERT_FALSE(live_scratch.empty());

    // Declared outside the block because both are needed after the server object is gone.
    std::string doomed_scratch;
    pid_t checker = 0;
    {
        ScoreServerProcess doomed(dir.File("scores.db"), {"--checker", hold}, tmp);
        ASSERT_TRUE(doomed.running());
        doomed_scratch = doomed.Scratch();
        ASSERT_GT(Upload(doomed.port(), FakeReplay("ace", "ok 1 1 1")), 0);
        // The file may be missing or still empty at first; both read as 0 and the wait goes on.
        ASSERT_TRUE(WaitUntil([&] {
            checker = std::atoi(ReadFile(doomed_scratch + "/home/pid").c_str());
            return checker > 0;
        }));
        // SIGKILL can't be caught, so no shutdown code of the server runs: the checker's end and
        // the removal of the folder must come about without it.
        doomed.Kill(SIGKILL);
    }
    EXPECT_TRUE(WaitUntil([&] { return Gone(checker); }, 3000)) << "the checker outlived its server";
    // Still there before the next start, which shows that its absence below is the work of `next`.
    EXPECT_TRUE(std::filesystem::exists(doomed_scratch));

    ScoreServerProcess next(dir.File("next.db"), {"--checker", hold}, tmp);
    ASSERT_TRUE(next.running());
    EXPECT_FALSE(std::filesystem::exists(doomed_scratch));
    EXPECT_TRUE(std::filesystem::exists(live_scratch));
    EXPECT_FALSE(next.Scratch().empty());
    // is_symlink() looks at the link itself. The file behind it is checked separately, since
    // following the link could have emptied the folder and left the link in place.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(dir.File("elsewhere/keep")), "keep");
    EXPECT_TRUE(std::filesystem::exists(unnamed));
    if (can_give_away) {
        EXPECT_TRUE(std::filesystem::exists(others));
    }
}

TEST(ScoreChecker, TheCheckerGetsAnEnvironmentOfItsOwnAndNoDescriptorOfTheServer) {
    TempDir dir;
    // What it saw: the environment it was started with, and its open descriptors.
    const std::string checker = WriteScript(dir.path(), "look.sh",
                                            "tr '\\0' '\\n' < /proc/$$/environ > \"$HOME/env.txt\"\n"
                                            "fds=$(ls -l /proc/$$/fd); echo \"$fds\" > \"$HOME/fds.txt\"\n"
                                            "echo 'ok 1 1 1'\n");
    // Set before the server starts, so that it inherits them, and declared before it, so that they
    // are removed only after it is gone. The elements are built in place; a temporary copy would
    // unset its variable on destruction.
    const EnvFor secrets[] = {{"PGPASSWORD", "hunter2"},
                              {"PGPASSFILE", "/root/.pgpass"},
                              {"DATABASE_URL", "postgresql://scores:hunter2@db/scores"},
                              {"ZEROV_ADMIN_TOKEN", "t0ken"},
                              {"DISPLAY", ":7"}};
    ScoreServerProcess server(dir.File("scores.db"), {"--checker", checker});
    ASSERT_TRUE(server.running());
    const int64_t id = Upload(server.port(), FakeReplay("ace", "ok 1 1 1"));
    ASSERT_GT(id, 0);
    ASSERT_EQ(Checked(dir.File("scores.db"), id).status, scores::ReplayStatus::Verified);

    const std::string scratch = server.Scratch();
    // /proc/<pid>/environ shows what the process was started with, not what the shell sets for
    // itself later, such as PWD. That is why the whole map can be compared below, and one variable
    // too many fails as surely as one missing.
    std::map<std::string, std::string> env;
    std::istringstream env_lines(ReadFile(scratch + "/home/env.txt"));
    for (std::string line; std::getline(env_lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    const std::map<std::string, std::string> expected = {{"HOME", scratch + "/home"},
                                                         {"LANG", "C"},
                                                         {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                                         {"TMPDIR", scratch + "/home/tmp"},
                                                         {"XDG_DATA_HOME", scratch + "/home/data"}};
    EXPECT_EQ(env, expected);

    // "lr-x------ 1 user group 64 Dec 17 16:08 0 -> /dev/null": descriptor and target.
    std::map<int, std::string> fds;
    std::istringstream fd_lines(ReadFile(scratch + "/home/fds.txt"));
    for (std::string line; std::getline(fd_lines, line);) {
        // The descriptor lies between the last space before the arrow and the arrow; the target
        // begins four characters after the arrow's start. The heading line of ls has no arrow and
        // is skipped.
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const size_t space = line.rfind(' ', arrow - 1);
        fds[std::atoi(line.c_str() + space + 1)] = line.substr(arrow + 4);
    }
    // At least three, not exactly: the shell may hold descriptors of its own, such as the pipe
    // from which it reads the output of ls.
    ASSERT_GE(fds.size(), 3u);
    EXPECT_EQ(fds[0], "/dev/null");
    EXPECT_EQ(fds[1].rfind("pipe:", 0), 0u) << fds[1];
    // The target of a pipe carries its inode number, so equal text means the same pipe: errors and
    // answers arrive together.
    EXPECT_EQ(fds[2], fds[1]);
    for (const auto& [fd, target] : fds) {
        EXPECT_EQ(target.find("socket:"), std::string::npos) << fd << " -> " << target;
        EXPECT_EQ(target.find("scores.db"), std::string::npos) << fd << " -> " << target;
    }
}

TEST(ScoreChecker, ACheckerCannotChangeTheDatabaseYetARealReplayStillVerifies) {
    // Every way this user could change the database, from a checker: appending to it and
    // to its journal, through the server's own descriptor of it, cutting it short by name,
    // moving it away and removing it. When all fail, the real game checks the replay.
    struct Case {
        const char* confinement;
        bool protects;
    };
    // "none" is the control: it shows that the script's steps work when nothing holds them back,
    // without which the other two cases would prove little.
    for (const Case c : {Case{"auto", true}, Case{"seccomp", true}, Case{"none", false}}) {
        TempDir dir;
        const std::string db = dir.File("scores.db");
        // Each step that succeeds prints a word with a plus sign, and error messages are dropped
        // by the grep. If only appending and removing worked, the script would print "wrote append
        // remove" and exit with 1, so the replay could not be verified. With nothing written, exec
        // puts the game in the shell's place, in the same process and with the same arguments.
        const std::string checker = WriteScript(
            dir.path(), "attack.sh",
            "db='" + db + "'\n"
            "tried=$( {\n"
            "  echo CHECKER-WAS-HERE >> \"$db\" && echo +append\n"
            "  echo CHECKER-WAS-HERE >> \"$db-wal\" && echo +journal\n"
            "  for f in /proc/$PPID/fd/*; do\n"
            "    case \"$(readlink \"$f\")\" in\n"
            "      *scores.db) echo CHECKER-WAS-HERE >> \"$f\" && echo +descriptor;;\n"
            "    esac\n"
            "  done\n"
            "  perl -e 'truncate($ARGV[0], 0) or exit 1' \"$db\" && echo +truncate\n"
            "  mv \"$db\" \"$db.moved\" && echo +move\n"
            "  rm -f \"$db.moved\" \"$db\" && echo +remove\n"
            "} 2>&1 )\n"
            "wrote=$(echo \"$tried\" | grep '^+' | tr -d + | tr '\\n' ' ')\n"
            "[ -z \"$wrote\" ] || { echo \"wrote $wrote\"; exit 1; }\n"
            "exec '" ZV_GAME_BIN "' \"$@\"\n");
        // 256 is the least memory the server accepts, so the real game is shown to manage with
        // that too.
        ScoreServerProcess server(db, {"--checker", checker, "--check-memory", "256", "--check-confinement",
                                       c.confinement});
        ASSERT_TRUE(server.running()) << c.confinement;
        // Puts one score into the database before the checker runs, so that there is something to
        // lose; it is counted at the end.
        ASSERT_EQ(StatusOf(RawExchange(server.port(), FormRequest("/scores/vavuzerora_mac.php",
                                                                  "action=2&user=ace&level= 3&point=4200&date=15 "
                                                                  "Dec 2026&version=1.0&platform=mac&"))),
                  200);
        // Taken before the upload, since the checker may start at any time after it.
        struct stat before {};
        ASSERT_EQ(::stat(db.c_str(), &before), 0);
        // A real recording this time, because the game itself has to play it to the end.
        const int64_t id = Upload(server.port(), ReadFile(ZV_DEMO_DIR "/lost.zvr"));
        ASSERT_GT(id, 0) << c.confinement;

        if (!c.protects) {
            // The same checker unconfined does all of it: the attack is real.
            EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(db); })) << c.confinement;
            // The database is gone, so there is no verdict left to read.
            continue;
        }
        const scores::ReplayInfo info = Checked(db, id);
        EXPECT_EQ(info.status, scores::ReplayStatus::Verified) << c.confinement << ": " << info.detail;
        EXPECT_GT(info.score, 0) << c.confinement;
        struct stat after {};
        ASSERT_EQ(::stat(db.c_str(), &after), 0) << c.confinement;
        // The same inode means the same file, not a new one made under the name after a move or a
        // removal.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.confinement;
        // The journal may not exist at this point; it then reads as "" and passes.
        for (const char* file : {"", "-wal"}) {
            EXPECT_EQ(ReadFile(db + file).find("CHECKER-WAS-HERE"), std::string::npos) << c.confinement << file;
        }
        std::string error;
        auto store = scores::OpenStore(db, error);
        ASSERT_TRUE(store) << error;
        EXPECT_EQ(store->Count(), 1) << c.confinement;
    }
}

TEST(ScoreChecker, TheDefaultCheckerIsTheSmallOneElseTheGameBesideTheServerFirst) {
    TempDir dir;
    for (const char* d : {"bin", "path1", "path2"}) ::mkdir(dir.File(d).c_str(), 0700);
    // `plain` files exist but can't be executed and must be passed over. `found` is relative to
    // the test's folder, and empty when no checker is to be found.
    struct Case {
        std::vector<std::string> executables, plain;   // made in the folders named
        std::string found;
    };
    // The search goes folder by folder, the server's own first and then PATH in order, and within
    // a folder the small checker comes before the game. In the third case the game in path1
    // therefore wins over the small checker in path2.
    const std::vector<Case> cases = {
        {{"bin/zerov-vexon", "bin/zerov-vexon-check", "path1/zerov-vexon-check"}, {}, "bin/zerov-vexon-check"},
        {{"bin/zerov-vexon", "path1/zerov-vexon-check"}, {"bin/zerov-vexon-check"}, "bin/zerov-vexon"},
        {{"path1/zerov-vexon", "path2/zerov-vexon-check"}, {}, "path1/zerov-vexon"},
        {{"path2/zerov-vexon", "path2/zerov-vexon-check"}, {}, "path2/zerov-vexon-check"},
        {{}, {"bin/zerov-vexon", "path1/zerov-vexon-check"}, ""},
    };
    // Copied into a string because the pointer from getenv() may not survive the setenv() below.
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.File("path1") + ":" + dir.File("path2")).c_str(), 1);
    for (const Case& c : cases) {
        // Emptied for each case, or the files of the one before would be found.
        for (const char* d : {"bin", "path1", "path2"}) {
            std::filesystem::remove_all(dir.File(d));
            std::filesystem::create_directory(dir.File(d));
        }
        for (const std::string& f : c.executables) WriteScript(dir.path(), f, "exit 0\n");
        // Created without an execute bit, since no chmod follows.
        for (const std::string& f : c.plain) std::ofstream(dir.File(f)) << "#!/bin/sh\n";
        // Only the path of the server is given; no such file is made in bin.
        EXPECT_EQ(scores::DefaultChecker(dir.File("bin/zerov-scores")), c.found.empty() ? "" : dir.File(c.found))
            << c.found;
    }
    ::setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
