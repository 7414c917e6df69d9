// The replay checkers: fork, limit, exec the game with --replay FILE --check, read its one
// line of answer within the wall-clock bound, and record the verdict in the store.
#include "server/verify.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
#include <sstream>
#include <vector>

extern char** environ;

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

}  // namespace

Verdict RunChecker(const CheckerOptions& options, const std::string& replay_file, bool& started) {
    Verdict v;
    started = false;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return v;
    const std::string home = options.scratch + "/home";
    ::mkdir(home.c_str(), 0700);
    // Everything the child needs is made before fork: after it, only plain system calls.
    std::vector<std::string> env_text = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data"};
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        bool keep = true;
        for (const char* drop : {"HOME=", "XDG_DATA_HOME=", "DISPLAY=", "WAYLAND_DISPLAY="}) {
            keep = keep && entry.rfind(drop, 0) != 0;
        }
        if (keep) env_text.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_text = {options.path, "--replay", replay_file, "--check"};
    std::vector<char*> argv;
    for (std::string& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const rlim_t cpu = rlim_t(options.seconds);
    const rlimit cpu_limit{cpu, cpu + 1};
    const rlim_t bytes = rlim_t(options.memory_mb) * 1024 * 1024;
    const rlimit memory{bytes, bytes};
    const rlimit file_size{16 << 20, 16 << 20};
    const rlimit no_core{0, 0};

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return v;
    }
    if (pid == 0) {
        // The child: its own process group (so the whole of it can be killed), limits,
        // answers into the pipe, no descriptors of the server, a home of its own.
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close_range(3, ~0U, 0);
        if (::setrlimit(RLIMIT_CPU, &cpu_limit) != 0 || ::setrlimit(RLIMIT_AS, &memory) != 0 ||
            ::setrlimit(RLIMIT_FSIZE, &file_size) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0) {
            ::_exit(kCannotRun);
        }
        ::execve(argv[0], argv.data(), envp.data());
        const char msg[] = "cannot run the checker\n";
        (void)!::write(1, msg, sizeof msg - 1);
        ::_exit(kCannotRun);
    }
    ::close(out[1]);
    ::setpgid(pid, pid);

    // Read its answer until it closes the pipe or the wall-clock bound passes.
    std::string output;
    bool timed_out = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        char buf[1024];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        if (output.size() < kMaxOutput) output.append(buf, size_t(n));
    }
    ::close(out[0]);
    if (timed_out) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!timed_out) {
        // Anything it left running in its group goes too.
        ::kill(-pid, SIGKILL);
    }

    started = !(WIFEXITED(status) && WEXITSTATUS(status) == kCannotRun);
    const std::string line = FirstLine(output);
    if (timed_out) {
        v.detail = "no answer within " + std::to_string(options.seconds) + " s";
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
    std::error_code ec;
    const auto beside = std::filesystem::path(self).parent_path() / "zerov-vexon";
    if (!self.empty() && Executable(beside.string())) return std::filesystem::absolute(beside, ec).string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && Executable(dir + "/zerov-vexon")) return dir + "/zerov-vexon";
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

void VerifierPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
    }
    cv_.notify_all();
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
            bool started = false;
            const Verdict v = written ? RunChecker(options_, file, started) : Verdict{};
            std::remove(file.c_str());
            if (started) {
                if (claim->Finish(v)) {
                    ++checked_;
                } else {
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
            cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_ || wakes_ > 0; });
            if (wakes_ > 0) --wakes_;
        }
    }
}

}  // namespace scores
