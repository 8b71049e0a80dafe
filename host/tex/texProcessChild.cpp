// The child's code, from its start to the exec of the program. Until the exec
// it shares the parent's memory (or, forked, may hold a copy of another
// thread's locks): only raw system calls, no allocation, no locks, no errno
// beyond the calls' own, nothing a sanitizer intercepts. Every function here
// is QVGRAPHICS_TEX_CHILD.
#include "host/tex/texProcessChild.hh"

#include "host/tex/texLinux.hh"
#include "host/tex/texProcessHandover.hh"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace host {

namespace {

// The kernel's struct sigaction, as rt_sigaction takes it.
struct KernelSigaction {
    __sighandler_t handler;
    unsigned long flags;
    void* restorer;
    unsigned long mask;
};

QVGRAPHICS_TEX_CHILD std::size_t childLength(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// Writes text to the file at path, as one write.
QVGRAPHICS_TEX_CHILD bool childWriteFile(const char* path, const char* text) {
    const long fd = ::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::size_t length = childLength(text);
    const bool ok = ::syscall(SYS_write, fd, text, length) == static_cast<long>(length);
    ::syscall(SYS_close, fd);
    return ok;
}

// Hands the parent a descriptor of the directory at path.
QVGRAPHICS_TEX_CHILD bool childSendDir(const char* path) {
    const long fd = ::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = texHandOver(kTexHandoverFd, fd, kTexViewDirTag);
    ::syscall(SYS_close, fd);
    return ok;
}

// Loads the exit notice's filter and hands its listener to the parent. A
// kernel that refuses the listener (none, or one is there already) leaves
// the parent to learn of the end when it is reaped.
QVGRAPHICS_TEX_CHILD bool childSendExitNotice(const TexChildPlan& plan) {
    if (plan.exitNotice.len == 0) return true;
    const long listener =
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &plan.exitNotice);
    if (listener < 0) return true;
    const bool ok = texHandOver(kTexHandoverFd, listener, kTexListenerTag);
    ::syscall(SYS_close, listener);
    return ok;
}

QVGRAPHICS_TEX_CHILD bool childViewStep(const TexChildPlan& plan, const TexChildViewStep& step) {
    switch (step.kind) {
        case TexViewStep::MakeDir:
            return ::syscall(SYS_mkdirat, AT_FDCWD, step.target, 0755) == 0 || errno == EEXIST;
        case TexViewStep::MakeFile: {
            const long fd = ::syscall(SYS_openat, AT_FDCWD, step.target, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) return false;
            const struct timespec times[2] = {{kTexFixedTime, 0}, {kTexFixedTime, 0}};
            const bool dated = ::syscall(SYS_utimensat, fd, nullptr, times, 0) == 0;
            ::syscall(SYS_close, fd);
            return dated;
        }
        case TexViewStep::Mount:
            return ::syscall(SYS_mount, step.source, step.target, step.fsType, step.flags, step.data) == 0;
        case TexViewStep::AllowWrite: {
            if (plan.rulesetFd < 0) return true;
            const long fd = ::syscall(SYS_openat, AT_FDCWD, step.target, O_PATH | O_CLOEXEC);
            if (fd < 0) return false;
            LandlockPathBeneathAttr rule{plan.writeRights, static_cast<std::int32_t>(fd)};
            const bool ok = ::syscall(kSysLandlockAddRule, kTexRulesetFd, kLandlockRulePathBeneath, &rule, 0) == 0;
            ::syscall(SYS_close, fd);
            return ok;
        }
        case TexViewStep::SendDir:
            return childSendDir(step.target);
        case TexViewStep::PivotRoot:
            return ::syscall(SYS_chdir, step.target) == 0 && ::syscall(SYS_pivot_root, ".", ".") == 0 &&
                   ::syscall(SYS_umount2, ".", MNT_DETACH) == 0 && ::syscall(SYS_chdir, "/") == 0;
    }
    return false;
}

// One step; false (errno set) when it fails, as asked by plan.failAt too.
QVGRAPHICS_TEX_CHILD bool childTake(TexChildPlan& plan, TexChildStep step, int& errorFd) {
    if (plan.failAt == static_cast<int>(step)) {
        errno = EMFILE;
        return false;
    }
    switch (step) {
        case TexChildStep::Signals: {
            KernelSigaction dfl{};
            dfl.handler = SIG_DFL;
            for (int sig = 1; sig < _NSIG; ++sig) {
                if (sig != SIGKILL && sig != SIGSTOP) ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
            }
            return true;
        }
        case TexChildStep::Namespaces:
            return !plan.isolate || (::syscall(SYS_unshare, CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
                                     childWriteFile("/proc/self/setgroups", "deny") &&
                                     childWriteFile("/proc/self/uid_map", plan.uidMap) &&
                                     childWriteFile("/proc/self/gid_map", plan.gidMap));
        case TexChildStep::ProcessGroup:
            return ::syscall(SYS_setpgid, 0, 0) == 0;
        case TexChildStep::Descriptors:
            if (::syscall(SYS_dup3, errorFd, kTexErrorFd, O_CLOEXEC) < 0) return false;
            errorFd = kTexErrorFd;
            if (::syscall(SYS_dup3, plan.nullFd, 0, 0) < 0 || ::syscall(SYS_dup3, plan.nullFd, 1, 0) < 0 ||
                ::syscall(SYS_dup3, plan.errorOutputFd, 2, 0) < 0 ||
                ::syscall(SYS_dup3, plan.docFd, kTexDocumentFd, 0) < 0)
                return false;
            if (plan.rulesetFd >= 0 && ::syscall(SYS_dup3, plan.rulesetFd, kTexRulesetFd, O_CLOEXEC) < 0) return false;
            if (::syscall(SYS_dup3, plan.handoverFd, kTexHandoverFd, O_CLOEXEC) < 0) return false;
            // Whatever else the application left open stays out of the child.
            ::syscall(SYS_close_range, kTexHandoverFd + 1, ~0u, 0);
            return true;
        case TexChildStep::View:
            for (std::size_t i = 0; i < plan.stepCount; ++i)
                if (!childViewStep(plan, plan.steps[i])) return false;
            return true;
        case TexChildStep::WorkingDirectory:
            return ::syscall(SYS_chdir, plan.workDir) == 0;
        case TexChildStep::Limits:
            return ::syscall(SYS_prlimit64, 0, RLIMIT_CPU, &plan.cpu, nullptr) == 0 &&
                   ::syscall(SYS_prlimit64, 0, RLIMIT_FSIZE, &plan.fileSize, nullptr) == 0 &&
                   ::syscall(SYS_prlimit64, 0, RLIMIT_AS, &plan.addressSpace, nullptr) == 0 &&
                   ::syscall(SYS_prlimit64, 0, RLIMIT_CORE, &plan.core, nullptr) == 0;
        case TexChildStep::Privileges:
            return ::syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
        case TexChildStep::FileRules:
            return plan.rulesetFd < 0 || ::syscall(kSysLandlockRestrictSelf, kTexRulesetFd, 0) == 0;
        case TexChildStep::ExitNotice:
            // Beneath the system-call filter, whose refusals win over it.
            if (!childSendExitNotice(plan)) return false;
            ::syscall(SYS_close, kTexHandoverFd);
            return true;
        case TexChildStep::SyscallFilter:
            return plan.filter.len == 0 || ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &plan.filter) == 0;
        case TexChildStep::SignalMask: {
            const unsigned long none = 0;
            return ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none) == 0;
        }
        case TexChildStep::Exec:
            ::syscall(SYS_execve, plan.program, plan.argv, plan.envp);
            return false;
    }
    return false;
}

}  // namespace

QVGRAPHICS_TEX_CHILD const char* texChildStepName(TexChildStep step) {
    switch (step) {
        case TexChildStep::Signals:
            return "signals";
        case TexChildStep::Namespaces:
            return "namespaces";
        case TexChildStep::ProcessGroup:
            return "process group";
        case TexChildStep::Descriptors:
            return "descriptors";
        case TexChildStep::View:
            return "view";
        case TexChildStep::WorkingDirectory:
            return "working directory";
        case TexChildStep::Limits:
            return "limits";
        case TexChildStep::Privileges:
            return "privileges";
        case TexChildStep::FileRules:
            return "file rules";
        case TexChildStep::ExitNotice:
            return "exit notice";
        case TexChildStep::SyscallFilter:
            return "system-call filter";
        case TexChildStep::SignalMask:
            return "signal mask";
        case TexChildStep::Exec:
            return "exec";
    }
    return "exec";
}

QVGRAPHICS_TEX_CHILD int texChildMain(void* arg) {
    TexChildPlan& plan = *static_cast<TexChildPlan*>(arg);
    int errorFd = plan.errorFd;
    int step = 0;
    while (step < kTexChildStepCount && childTake(plan, static_cast<TexChildStep>(step), errorFd)) ++step;
    const TexChildFailure failure{step, errno != 0 ? errno : EINVAL};
    ::syscall(SYS_write, errorFd, &failure, sizeof failure);
    // Not exit_group: under the exit notice's filter it waits for the
    // parent, which a vfork holds until the child has gone. The thread's own
    // exit ends the process, which has no other.
    ::syscall(SYS_exit, 127);
    return 127;
}

QVGRAPHICS_TEX_CHILD pid_t texRawFork() { return static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }

QVGRAPHICS_TEX_CHILD bool texProbeChild(const char* uidMap, const char* gidMap, const char* dir) {
    return ::syscall(SYS_unshare, CLONE_NEWUSER | CLONE_NEWNS) == 0 && childWriteFile("/proc/self/setgroups", "deny") &&
           childWriteFile("/proc/self/uid_map", uidMap) && childWriteFile("/proc/self/gid_map", gidMap) &&
           ::syscall(SYS_mount, nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::syscall(SYS_mount, "tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k") == 0 &&
           ::syscall(SYS_chdir, dir) == 0 && ::syscall(SYS_pivot_root, ".", ".") == 0 &&
           ::syscall(SYS_umount2, ".", MNT_DETACH) == 0;
}

}  // namespace host
