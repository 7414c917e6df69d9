// The replay checkers: fork, limit, confine, exec the checker with --replay FILE --check,
// read its one line of answer within the wall-clock bound, and record the verdict in the store.
#include "server/verify.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "server/metrics.h"
#include "server/request_log.h"

namespace scores {
namespace {

constexpr int kCannotRun = 127;
constexpr int kUnverifiable = 3;   // another build's replay that diverged: no verdict either way
constexpr size_t kMaxOutput = 4096;

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    }
    return line.substr(0, 200);
}

// "ok SCORE WAVE FRAMES" with whole numbers and nothing else.
bool ParseOk(const std::string& line, Verdict& v) {
    std::istringstream in(line);
    std::string word, rest;
    long long score = -1, wave = -1, frames = -1;
    if (!(in >> word >> score >> wave >> frames) || word != "ok" || (in >> rest)) return false;
    if (score < 0 || score > INT32_MAX || wave < 0 || wave > INT32_MAX || frames < 0) return false;
    v.score = int32_t(score), v.wave = int32_t(wave), v.frames = frames;
    return true;
}

bool Executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// Whether the child has ended, without reaping it: its id stays its own (and its group's)
// until the group is killed.
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Seconds the processes of the group `group` spent waiting on a run queue for a processor,
// from the kernel's scheduler figures of each of their threads; 0 when it keeps none.
double WaitedForProcessor(pid_t group) {
    namespace fs = std::filesystem;
    double waited = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(it->path() / "stat");
        std::string text;
        std::getline(stat, text);
        // "PID (NAME) STATE PPID PGRP ...": the name may hold anything, so read after its end.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 1));
        std::string state;
        long parent = 0, pgrp = 0;
        if (!(fields >> state >> parent >> pgrp) || pgrp != group) continue;
        std::error_code tec;
        for (fs::directory_iterator t(it->path() / "task", tec); !tec && t != end; t.increment(tec)) {
            std::ifstream sched(t->path() / "schedstat");
            unsigned long long on_cpu = 0, waiting = 0;
            if (sched >> on_cpu >> waiting) waited += double(waiting) / 1e9;
        }
    }
    return waited;
}

}  // namespace

Verdict RunChecker(const CheckerOptions& options, const std::string& replay_file, bool& started, bool& retry,
                   const std::vector<std::string>& extra, long file_mb) {
    Verdict v;
    started = false;
    retry = false;
    // The checker's own corner of the scratch folder, the only place it may write in.
    const std::string home = CheckerHome(options);
    ::mkdir(home.c_str(), 0700);
    ::mkdir((home + "/tmp").c_str(), 0700);
    const SandboxPlan sandbox(options.confinement, home);
    if (!sandbox.ready()) return v;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return v;
    // Everything the child needs is made before fork: after it, only plain system calls.
    // Its environment is made from nothing rather than passed on from the server's, which
    // holds database passwords and addresses (PGPASSWORD, PGPASSFILE, DATABASE_URL, ...) and
    // whatever else its operator keeps there; a check needs none of it. It gets a fixed PATH,
    // a home and a temporary folder of its own, and the plain C locale.
    std::vector<std::string> env_text = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home,
                                         "XDG_DATA_HOME=" + home + "/data", "TMPDIR=" + home + "/tmp", "LANG=C"};
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_text = {options.path, "--replay", replay_file, "--check"};
    arg_text.insert(arg_text.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const rlim_t cpu = rlim_t(options.seconds);
    const rlimit cpu_limit{cpu, cpu + 1};
    const rlim_t bytes = rlim_t(options.memory_mb) * 1024 * 1024;
    const rlimit memory{bytes, bytes};
    const rlim_t file_bytes = rlim_t(std::max(1L, file_mb)) << 20;
    const rlimit file_size{file_bytes, file_bytes};
    const rlimit no_core{0, 0};
    const pid_t server = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return v;
    }
    if (pid == 0) {
        // The child: its own process group (so the whole of it can be killed); killed with
        // the server, even by SIGKILL (the kernel sends it when the thread that forked it
        // ends, and a worker thread waits for its checker, so that is when the server
        // ends; had the server died before the wish was made, the child would have a
        // parent of another id already); limits; answers into the pipe; no descriptors of
        // the server; and its confinement.
        ::setpgid(0, 0);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != server) ::_exit(kCannotRun);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (::setrlimit(RLIMIT_CPU, &cpu_limit) != 0 || ::setrlimit(RLIMIT_AS, &memory) != 0 ||
            ::setrlimit(RLIMIT_FSIZE, &file_size) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0) {
            ::_exit(kCannotRun);
        }
        if (!sandbox.Enter()) {
            const char msg[] = "cannot confine the checker\n";
            (void)!::write(1, msg, sizeof msg - 1);
            ::_exit(kCannotRun);
        }
        ::close_range(3, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        const char msg[] = "cannot run the checker\n";
        (void)!::write(1, msg, sizeof msg - 1);
        ::_exit(kCannotRun);
    }
    ::close(out[1]);
    ::setpgid(pid, pid);

    // Its answer, until it has ended and what it wrote is read, or the wall-clock bound passes.
    std::string output;
    bool ended = false, reading = true, timed_out = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(options.wall_seconds);
    while (!ended || reading) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        if (!ended) ended = HasEnded(pid);
        if (!reading) {
            ::usleep(useconds_t(std::min<long long>(left.count(), 10)) * 1000);
            continue;
        }
        pollfd p{out[0], POLLIN, 0};
        const int r = ::poll(&p, 1, ended ? 0 : int(std::min<long long>(left.count(), 100)));
        if (r < 0 && errno != EINTR) reading = false;
        if (r <= 0) {
            // Ended with nothing more to read: its answer is in, even if something it left
            // in its group still holds the pipe.
            if (r == 0 && ended) reading = false;
            continue;
        }
        char buf[1024];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) {
            reading = false;
        } else if (output.size() < kMaxOutput) {
            output.append(buf, size_t(n));
        }
    }
    ::close(out[0]);
    if (timed_out) {
        // Cut by the wall-clock bound: the replay's fault only if the checker had the
        // processor when it wanted it. Waiting on a run queue for half the bound or more
        // means the machine was too busy, and the check is tried again later; a checker
        // that slept or hung is not.
        retry = WaitedForProcessor(pid) >= 0.5 * options.wall_seconds;
    }
    // It, when cut, and anything it left running in its group.
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    started = !(WIFEXITED(status) && WEXITSTATUS(status) == kCannotRun);
    const std::string line = FirstLine(output);
    if (timed_out) {
        v.detail = "no answer within " + std::to_string(options.wall_seconds) + " s";
    } else if (WIFSIGNALED(status)) {
        v.detail = "checker ended by signal " + std::to_string(WTERMSIG(status)) +
                   (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL ? " (over its limits)" : "");
    } else if (WEXITSTATUS(status) == 0 && ParseOk(line, v)) {
        v.reproduced = true;
        v.detail = line;
    } else if (WEXITSTATUS(status) == kUnverifiable && line.rfind("unverifiable:", 0) == 0) {
        v.unverifiable = true;
        v.detail = line;
    } else {
        v.detail = "exit " + std::to_string(WEXITSTATUS(status)) + ": " + line;
    }
    return v;
}

std::string DefaultChecker(const std::string& self) {
    // The checker and the game of one installation lie in one folder: each is looked for
    // there before the next folder is tried.
    auto in = [](const std::string& dir) -> std::string {
        for (const char* name : {"zerov-vexon-check", "zerov-vexon"}) {
            if (Executable(dir + "/" + name)) return dir + "/" + name;
        }
        return "";
    };
    std::error_code ec;
    if (!self.empty()) {
        const std::string beside = in(std::filesystem::absolute(self, ec).parent_path().string());
        if (!beside.empty()) return beside;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        const std::string found = dir.empty() ? "" : in(dir);
        if (!found.empty()) return found;
        start = end + 1;
    }
    return "";
}

VerifierPool::VerifierPool(Store& store, CheckerOptions options, int workers, int keep_spent_seconds)
    : store_(store), options_(std::move(options)), workers_(std::max(1, workers)),
      keep_spent_seconds_(std::max(0, keep_spent_seconds)) {}

VerifierPool::~VerifierPool() { Stop(); }

void VerifierPool::Start() {
    for (int i = 0; i < workers_; ++i) threads_.emplace_back([this, i] { Work(i); });
    threads_.emplace_back([this] { KeepHouse(); });
}

void VerifierPool::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_);
        ++wakes_;
    }
    cv_.notify_one();
}

bool VerifierPool::AwaitCheck(int64_t id, const std::string& group, int wait_ms) {
    std::unique_lock<std::mutex> lock(m_);
    ++wakes_;
    cv_.notify_one();
    if (wait_ms <= 0 || stopping_ || idle_ - promised_ <= 0 || int(waiting_.size()) >= kMaxUploadWaits ||
        !waiting_.insert(group).second) {
        return false;
    }
    ++promised_;
    const auto seen = [&] { return std::find(recent_.begin(), recent_.end(), id) != recent_.end(); };
    const bool checked = checked_cv_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                                              [&] { return stopping_ || seen(); }) && seen();
    waiting_.erase(group);
    return checked;
}

void VerifierPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    checked_cv_.notify_all();
    house_cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void VerifierPool::KeepHouse() {
    // Spent bodies go within a tenth of their keeping time (at most a minute) after it ends.
    const auto every = std::chrono::seconds(std::clamp(keep_spent_seconds_ / 10, 1, 60));
    std::unique_lock<std::mutex> lock(m_);
    while (!stopping_) {
        lock.unlock();
        if (store_.DropSpentBodies(keep_spent_seconds_) < 0) {
            std::fprintf(stderr, "zerov-scores: could not drop the bodies of rejected replays\n");
        }
        lock.lock();
        house_cv_.wait_for(lock, every, [this] { return stopping_; });
    }
}

void VerifierPool::Work(int index) {
    const std::string file = options_.scratch + "/replay-" + std::to_string(index);
    bool warned = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (stopping_) return;
        }
        std::unique_ptr<JobClaim> claim = store_.ClaimJob();
        bool idle = !claim;
        if (claim) {
            FILE* f = std::fopen(file.c_str(), "wb");
            bool written = f && std::fwrite(claim->body.data(), 1, claim->body.size(), f) == claim->body.size();
            if (f) written = std::fclose(f) == 0 && written;
            bool started = false, retry = false;
            const auto began = std::chrono::steady_clock::now();
            const Verdict v = written ? RunChecker(options_, file, started, retry) : Verdict{};
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            std::remove(file.c_str());
            if (retry) {
                std::fprintf(stderr, "zerov-scores: the check of replay %lld waited too long for a processor; "
                             "it is tried again\n", static_cast<long long>(claim->replay_id));
                idle = true;
            } else if (started) {
                if (claim->Finish(v)) {
                    ++checked_;
                    // The verdict as stored (a reproduced game may be a duplicate), counted and
                    // logged with the check's time.
                    std::string verdict = v.reproduced ? "verified" : v.unverifiable ? "unverifiable" : "rejected";
                    if (auto info = store_.Replay(claim->replay_id)) verdict = StatusName(info->status);
                    CountCheck(verdict, seconds);
                    char took[32];
                    std::snprintf(took, sizeof took, "%.3f", seconds);
                    WriteLogLine("zerov-scores: check of replay " + std::to_string(claim->replay_id) + " by \"" +
                                 EscapeLogField(claim->player) + "\": " + verdict + " in " + took + " s" +
                                 (v.detail.empty() ? "" : " (" + EscapeLogField(v.detail) + ")"));
                    std::lock_guard<std::mutex> lock(m_);
                    recent_.push_back(claim->replay_id);
                    if (recent_.size() > 64) recent_.pop_front();
                    checked_cv_.notify_all();
                } else {
                    ++g_store_errors;
                    std::fprintf(stderr, "zerov-scores: could not record the check of replay %lld\n",
                                 static_cast<long long>(claim->replay_id));
                }
            } else {
                // Not the replay's fault: it stays pending for a later round.
                if (!warned) {
                    std::fprintf(stderr, "zerov-scores: cannot run the checker %s; replays wait\n",
                                 options_.path.c_str());
                }
                warned = true;
                idle = true;
            }
            claim.reset();
        }
        if (idle) {
            // Another instance may add work to a shared database: look again within a second.
            std::unique_lock<std::mutex> lock(m_);
            ++idle_;
            cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_ || wakes_ > 0; });
            --idle_;
            // Whoever was promised an idle worker has had one now.
            if (promised_ > 0) --promised_;
            if (wakes_ > 0) --wakes_;
        }
    }
}

}  // namespace scores
