// The tmpfs child's code, from the fork to the exec. It runs in a copy of a
// process that may have other threads (and their locks): only raw system
// calls, no allocation, no locks, nothing a sanitizer intercepts or
// instruments.
#include "support/TmpfsChild.hh"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "host/tex/texProcessChild.hh"

namespace qvgraphics::test::detail {

namespace {

QVGRAPHICS_TEX_CHILD long length(const char* text) {
    long n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

QVGRAPHICS_TEX_CHILD bool writeFile(const char* path, const char* text) {
    const long fd = ::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::syscall(SYS_write, fd, text, length(text)) == length(text);
    ::syscall(SYS_close, fd);
    return ok;
}

[[noreturn]] QVGRAPHICS_TEX_CHILD void fail(const TmpfsChildPlan& plan, TmpfsChildStep step) {
    const TmpfsChildFailure failure{step, errno};
    ::syscall(SYS_write, plan.reportFd, &failure, sizeof failure);
    ::syscall(SYS_exit_group, 127);
    __builtin_unreachable();
}

}  // namespace

[[noreturn]] QVGRAPHICS_TEX_CHILD void runTmpfsChild(const TmpfsChildPlan& plan) {
    if (::syscall(SYS_unshare, CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", plan.uidMap) ||
            !writeFile("/proc/self/gid_map", plan.gidMap))
            fail(plan, TmpfsChildStep::IdMap);
    } else {
        const int userError = errno;
        // Root where user namespaces are refused (a chroot) may still have a
        // mount namespace of its own.
        if (::syscall(SYS_unshare, CLONE_NEWNS) != 0) {
            errno = userError;
            fail(plan, TmpfsChildStep::Namespace);
        }
    }
    // Nothing mounted here reaches the machine's namespace.
    if (::syscall(SYS_mount, nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail(plan, TmpfsChildStep::PrivateMounts);
    if (::syscall(SYS_mount, "tmpfs", plan.mountPoint, "tmpfs", MS_NOSUID | MS_NODEV, plan.options) != 0)
        fail(plan, TmpfsChildStep::Mount);
    const long log = ::syscall(SYS_openat, AT_FDCWD, plan.log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0 || ::syscall(SYS_dup3, log, STDOUT_FILENO, 0) < 0 || ::syscall(SYS_dup3, log, STDERR_FILENO, 0) < 0)
        fail(plan, TmpfsChildStep::Log);
    ::syscall(SYS_execve, plan.program, plan.argv, plan.envp);
    fail(plan, TmpfsChildStep::Exec);
}

}  // namespace qvgraphics::test::detail
