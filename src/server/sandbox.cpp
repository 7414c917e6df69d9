// The checker's confinement: a Landlock ruleset that leaves it its own folder to write in,
// and a seccomp filter for what Landlock does not cover (or for everything, without it).
#include "server/sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

// Landlock rights newer than the oldest headers the server is built with (Debian 12's know
// ABI 2); the numbers are the kernel's and never change once released.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1)
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

#if defined(__x86_64__)
#define ZV_SECCOMP_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define ZV_SECCOMP_ARCH AUDIT_ARCH_AARCH64
#endif

namespace scores {
namespace {

// ---- Landlock ----

// The highest Landlock ABI this kernel speaks; 0 without Landlock (not built in, or not
// among the kernel's active security modules).
int LandlockAbi() {
#ifdef SYS_landlock_create_ruleset
    static const int abi = [] {
        const long v = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
        return v < 0 ? 0 : int(v);
    }();
    return abi;
#else
    return 0;
#endif
}

// Everything that changes the file system, as far as this ABI can tell. Reading, listing
// and running programs are not handled, so they stay allowed everywhere.
uint64_t WriteRights(int abi) {
    uint64_t r = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                 LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                 LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                 LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2) r |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) r |= LANDLOCK_ACCESS_FS_TRUNCATE;
    return r;
}

// The ruleset attribute as the newest kernels read it; older ones are given its first part.
struct RulesetAttr {
    uint64_t handled_access_fs = 0;
    uint64_t handled_access_net = 0;
    uint64_t scoped = 0;
};

bool AllowBeneath(int ruleset, const char* path, int flags, uint64_t rights) {
#ifdef SYS_landlock_add_rule
    const int fd = ::open(path, O_PATH | O_CLOEXEC | flags);
    if (fd < 0) return false;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights;
    rule.parent_fd = fd;
    const bool ok = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
    ::close(fd);
    return ok;
#else
    (void)ruleset, (void)path, (void)flags, (void)rights;
    return false;
#endif
}

// Writes in `writable` and into /dev/null; from ABI 4 no TCP at all, from ABI 6 no signals
// to processes outside the checker and no abstract sockets. -1 on failure.
int MakeRuleset(const std::string& writable) {
#ifdef SYS_landlock_create_ruleset
    const int abi = LandlockAbi();
    RulesetAttr attr;
    attr.handled_access_fs = WriteRights(abi);
    if (abi >= 4) attr.handled_access_net = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
    if (abi >= 6) attr.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
    const size_t size = abi >= 6 ? 24 : abi >= 4 ? 16 : 8;
    const int fd = int(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (fd < 0) return -1;
    const uint64_t null_rights = LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : 0);
    if (!AllowBeneath(fd, writable.c_str(), O_DIRECTORY, attr.handled_access_fs) ||
        !AllowBeneath(fd, "/dev/null", 0, null_rights)) {
        ::close(fd);
        return -1;
    }
    return fd;
#else
    (void)writable;
    return -1;
#endif
}

// ---- seccomp ----

#ifdef ZV_SECCOMP_ARCH
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the filter reads the low half of arguments");

constexpr uint32_t kWriteFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;

// System calls no checker needs that reach past Landlock: new sockets (a database server
// that trusts this user, a password file the checker can read), io_uring (which opens and
// connects without these system calls), changing a file by its name alone (truncate is
// not covered by Landlock before ABI 3), and reaching into other processes.
const std::vector<int> kNeverNeeded = {
    __NR_socket, __NR_truncate, __NR_ptrace, __NR_process_vm_writev,
#ifdef __NR_io_uring_setup
    __NR_io_uring_setup,
#endif
#ifdef __NR_pidfd_getfd
    __NR_pidfd_getfd,
#endif
};

// Without Landlock, everything that changes a file or a folder; files are opened for
// reading only (openat2 hides its flags from the filter, so it looks absent and callers
// fall back to openat).
const std::vector<int> kChanges = {
#ifdef __NR_creat
    __NR_creat,
#endif
#ifdef __NR_rename
    __NR_rename,
#endif
#ifdef __NR_renameat
    __NR_renameat,
#endif
    __NR_renameat2,
#ifdef __NR_unlink
    __NR_unlink,
#endif
    __NR_unlinkat,
#ifdef __NR_rmdir
    __NR_rmdir,
#endif
#ifdef __NR_link
    __NR_link,
#endif
    __NR_linkat,
#ifdef __NR_symlink
    __NR_symlink,
#endif
    __NR_symlinkat,
#ifdef __NR_mkdir
    __NR_mkdir,
#endif
    __NR_mkdirat,
#ifdef __NR_mknod
    __NR_mknod,
#endif
    __NR_mknodat,
#ifdef __NR_chmod
    __NR_chmod,
#endif
    __NR_fchmod, __NR_fchmodat,
#ifdef __NR_fchmodat2
    __NR_fchmodat2,
#endif
#ifdef __NR_chown
    __NR_chown,
#endif
#ifdef __NR_lchown
    __NR_lchown,
#endif
    __NR_fchown, __NR_fchownat,
#ifdef __NR_utime
    __NR_utime,
#endif
#ifdef __NR_utimes
    __NR_utimes,
#endif
#ifdef __NR_futimesat
    __NR_futimesat,
#endif
    __NR_utimensat, __NR_setxattr, __NR_lsetxattr, __NR_fsetxattr, __NR_removexattr, __NR_lremovexattr,
    __NR_fremovexattr, __NR_open_by_handle_at,
};

class Filter {
public:
    explicit Filter(bool without_landlock) {
        Load(offsetof(seccomp_data, arch));
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ZV_SECCOMP_ARCH, 1, 0));
        code_.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
        Load(offsetof(seccomp_data, nr));
#ifdef __x86_64__
        // x32 system calls have numbers of their own: none is expected.
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1));
        code_.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
        for (int nr : kNeverNeeded) Deny(nr, nr == __NR_socket || nr == __NR_truncate ? EACCES : EPERM);
        if (without_landlock) {
            for (int nr : kChanges) Deny(nr, EACCES);
            Deny(__NR_openat2, ENOSYS);
#ifdef __NR_open
            ReadOnlyOpens(__NR_open, 1);
#endif
            ReadOnlyOpens(__NR_openat, 2);
        }
        code_.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        prog_.len = static_cast<unsigned short>(code_.size());
        prog_.filter = code_.data();
    }
    const sock_fprog* prog() const { return &prog_; }

private:
    void Load(size_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, uint32_t(offset))); }
    void Deny(int nr, int error) {
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, 1));
        code_.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | uint32_t(error)));
    }
    // `nr` with write flags in argument `flags_arg` fails with EACCES; without, it is let
    // through at once (the number is no longer loaded after this test).
    void ReadOnlyOpens(int nr, int flags_arg) {
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, 4));
        Load(offsetof(seccomp_data, args) + sizeof(uint64_t) * size_t(flags_arg));
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kWriteFlags, 0, 1));
        code_.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES));
        code_.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }

    std::vector<sock_filter> code_;
    sock_fprog prog_{};
};

bool SeccompAvailable() {
    static const bool available = [] {
        uint32_t action = SECCOMP_RET_ERRNO;
        return ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0;
    }();
    return available;
}

const sock_fprog* SeccompFilter(bool without_landlock) {
    static const Filter beside_landlock(false), alone(true);
    return (without_landlock ? alone : beside_landlock).prog();
}
#else
bool SeccompAvailable() { return false; }
const sock_fprog* SeccompFilter(bool) { return nullptr; }
#endif

}  // namespace

bool ParseConfinement(const std::string& text, Confinement& out) {
    if (text == "auto") {
        out = Confinement::Automatic;
    } else if (text == "seccomp") {
        out = Confinement::Seccomp;
    } else if (text == "none") {
        out = Confinement::None;
    } else {
        return false;
    }
    return true;
}

std::string DescribeConfinement(Confinement wanted, bool& usable) {
    const int abi = LandlockAbi();
    const bool seccomp = SeccompAvailable();
    usable = true;
    const std::string filter = "a seccomp filter (no sockets";
    switch (wanted) {
    case Confinement::None:
        return "checkers are NOT confined (--check-confinement none): they may write wherever this user may";
    case Confinement::Seccomp:
        usable = seccomp;
        if (!seccomp) return "this kernel has no seccomp filters for --check-confinement seccomp";
        return "checkers confined by " + filter + ", no file opened for writing)";
    case Confinement::Automatic:
        break;
    }
    if (abi > 0) {
        std::string line = "checkers confined by Landlock ABI " + std::to_string(abi);
        line += " (writes only in their scratch folder";
        if (abi >= 4) line += ", no TCP";
        if (abi >= 6) line += ", no signals to other processes";
        line += ")";
        line += seccomp ? " and " + filter + ")" : "; no seccomp filters on this kernel";
        return line;
    }
    if (seccomp) return "no Landlock on this kernel: checkers confined by " + filter + ", no file opened for writing)";
    return "no Landlock and no seccomp on this kernel: checkers are NOT confined beyond their resource limits";
}

SandboxPlan::SandboxPlan(Confinement wanted, const std::string& writable) {
    if (wanted == Confinement::None) {
        ready_ = true;
        return;
    }
    const bool landlock = wanted == Confinement::Automatic && LandlockAbi() > 0;
    if (SeccompAvailable()) filter_ = SeccompFilter(!landlock);
    if (landlock) {
        ruleset_ = MakeRuleset(writable);
        ready_ = ruleset_ >= 0;
    } else {
        // Automatic on a kernel with neither runs unconfined, as said at the start.
        ready_ = filter_ != nullptr || wanted == Confinement::Automatic;
    }
}

SandboxPlan::~SandboxPlan() {
    if (ruleset_ >= 0) ::close(ruleset_);
}

bool SandboxPlan::Enter() const {
    if (ruleset_ < 0 && !filter_) return true;
    // Both need it (unprivileged), and it keeps the checker from gaining rights by exec.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
#ifdef SYS_landlock_restrict_self
    if (ruleset_ >= 0 && ::syscall(SYS_landlock_restrict_self, ruleset_, 0) != 0) return false;
#endif
    if (filter_ && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, filter_) != 0) return false;
    return true;
}

}  // namespace scores
