// A throwaway PostgreSQL cluster for a test: Debian's initdb and pg_ctl in a temporary
// folder, listening on a unix socket there only (no TCP), run as the `postgres` system user
// (or `nobody`) when the test runs as root. Stopped and removed when the object goes,
// whether the test passed or not.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

class PgCluster {
public:
    PgCluster() {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
            if (std::filesystem::exists(e.path() / "bin/initdb")) found.push_back((e.path() / "bin").string());
        }
        if (found.empty()) {
            error_ = "no initdb under /usr/lib/postgresql (scripts/deps.sh test installs postgresql)";
            return;
        }
        std::sort(found.begin(), found.end());
        bin_ = found.back();
        char tmpl[] = "/tmp/zv-pg-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            error_ = "cannot make a temporary folder";
            return;
        }
        dir_ = tmpl;
        if (::geteuid() == 0) {
            // PostgreSQL will not run as root: the folder goes to an unprivileged user.
            for (const char* name : {"postgres", "nobody"}) {
                if (passwd* pw = ::getpwnam(name)) {
                    user_ = name;
                    if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) error_ = "cannot hand the folder over";
                    break;
                }
            }
            if (user_.empty()) error_ = "no unprivileged user to run PostgreSQL as";
            if (!error_.empty()) return;
        }
        if (!Run({bin_ + "/initdb", "-D", dir_ + "/data", "-U", "zerov", "-A", "trust", "-E", "UTF8", "--no-sync",
                  "--no-instructions"})) {
            error_ = "initdb failed: " + output_;
            return;
        }
        // fsync off: the tests kill servers, not the machine.
        if (!Run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/log", "-w", "-t", "30", "-o",
                  "-k " + dir_ + " -c listen_addresses='' -c fsync=off -c max_connections=300", "start"})) {
            error_ = "pg_ctl start failed: " + output_;
            return;
        }
        started_ = true;
    }
    ~PgCluster() {
        if (started_) Run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    bool ok() const { return started_; }
    // Stops the cluster now, as an operator's or a crash's stop would.
    void Stop() {
        if (started_) Run({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
        started_ = false;
    }
    const std::string& error() const { return error_; }
    std::string Uri() const { return "postgresql:///postgres?host=" + dir_ + "&user=zerov"; }

private:
    // Runs a PostgreSQL tool (as the unprivileged user when root), at most a minute.
    bool Run(std::vector<std::string> args) {
        std::vector<std::string> all = {"/usr/bin/timeout", "60"};
        if (!user_.empty()) all.insert(all.end(), {"/usr/sbin/runuser", "-u", user_, "--"});
        all.insert(all.end(), args.begin(), args.end());
        int out[2];
        if (::pipe(out) != 0) return false;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            ::close(out[1]);
            if (::chdir(dir_.c_str()) != 0) ::_exit(126);
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        output_.clear();
        char buf[1024];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output_.append(buf, size_t(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string bin_, dir_, user_, error_, output_;
    bool started_ = false;
};
