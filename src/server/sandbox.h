// Keeping a replay checker away from the server's files: Landlock where the kernel has it
// (writes only in the checker's own folder), a seccomp filter besides it, and the filter
// alone (no file written anywhere) where Landlock is missing. Prepared in the server before
// fork, entered by the child between fork and exec.
#pragma once

#include <string>

struct sock_fprog;

namespace scores {

// ---- What confines the checkers ----

enum class Confinement {
    Automatic,   // Landlock when the kernel has it, with the seccomp filter; else the filter alone
    Seccomp,     // the seccomp filter alone, as on a kernel without Landlock
    None,        // resource limits only: for finding out what a checker needs, never for serving
};

// "auto", "seccomp" or "none"; false for anything else.
bool ParseConfinement(const std::string& text, Confinement& out);

// One line on what `wanted` amounts to on this kernel, for the server's start; `usable`
// false when the kernel cannot give what was asked for (the server then refuses to start).
std::string DescribeConfinement(Confinement wanted, bool& usable);

// ---- Entering it ----

// Everything one checker's confinement needs, made before fork: the checker may write in
// `writable` (and into /dev/null) and nowhere else.
class SandboxPlan {
public:
    SandboxPlan(Confinement wanted, const std::string& writable);
    ~SandboxPlan();
    SandboxPlan(const SandboxPlan&) = delete;
    SandboxPlan& operator=(const SandboxPlan&) = delete;

    // False when what was asked for could not be prepared: no checker should run then.
    bool ready() const { return ready_; }
    // In the child after fork, before its descriptors are closed: system calls only, no
    // allocation. False when any part failed; the child must then not run the checker.
    bool Enter() const;

private:
    bool ready_ = false;
    int ruleset_ = -1;                     // the Landlock ruleset, or -1
    const sock_fprog* filter_ = nullptr;   // the seccomp filter, or none
};

}  // namespace scores
