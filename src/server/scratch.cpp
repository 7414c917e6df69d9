// Making, locking and clearing away the checkers' scratch folders.
#include "server/scratch.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace scores {
namespace {

const std::string kPrefix = "zerov-scores-";

// The server's process id in a name "zerov-scores-PID-XXXXXX"; 0 when it is not one.
long PidOf(const std::string& name) {
    if (name.rfind(kPrefix, 0) != 0) return 0;
    const size_t start = kPrefix.size(), dash = name.find('-', start);
    if (dash == std::string::npos || dash == start || dash - start > 9 || name.size() != dash + 7) return 0;
    long pid = 0;
    for (size_t i = start; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

}  // namespace

bool ScratchFolder::Make(const std::string& parent, std::string& error) {
    std::string name = parent + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(name.data())) {
        error = "cannot make a folder in " + parent + ": " + std::strerror(errno);
        return false;
    }
    path_ = name;
    lock_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        error = "cannot lock " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    if (lock_ >= 0) ::close(lock_);
}

int RemoveStaleScratch(const std::string& parent) {
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        const long pid = PidOf(it->path().filename().string());
        // A server still starting has not locked its folder yet, but its process runs.
        const bool gone = pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        if (!gone) continue;
        // O_NOFOLLOW: a symbolic link of that name is left alone, and so is its target.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // remove_all takes links inside for what they are and removes the links only.
            std::error_code rec;
            if (std::filesystem::remove_all(path, rec) > 0 && !rec) ++removed;
        }
        ::close(fd);
    }
    return removed;
}

}  // namespace scores
