#include "host/tex/texProcess.hh"

#include "host/tex/texSyscallFilter.hh"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

namespace {

// The descriptor the child reads its document from; the sandbox's document
// file names it.
constexpr int kDocumentFd = 3;
// Where the rule set waits in the child until it is applied, where the
// failure pipe is kept and where the child hands descriptors back to the
// parent (all close-on-exec).
constexpr int kRulesetFd = 4;
constexpr int kErrorFd = 5;
constexpr int kHandoverFd = 6;
// The byte sent with each handed-over descriptor says which it is.
constexpr char kViewDirTag = 'd';
constexpr char kListenerTag = 'n';
// The parent's descriptors are moved at or above this, clear of the numbers
// the child assigns.
constexpr int kHighFd = 10;
constexpr std::size_t kChildStackSize = 64 * 1024;
// How long a child that overran its time is given to stop at an interrupt
// before it is killed.
constexpr std::chrono::milliseconds kInterruptGrace{300};
// Who the engine is inside its own user namespace: not root there, so the
// program holds no capability once it runs.
constexpr unsigned kEngineUid = 1000;

#ifndef SYS_landlock_add_rule
constexpr long SYS_landlock_add_rule = 445;
#endif
#ifndef SYS_landlock_restrict_self
constexpr long SYS_landlock_restrict_self = 446;
#endif
#ifndef CLONE_PIDFD
constexpr int CLONE_PIDFD = 0x1000;
#endif
#ifndef P_PIDFD
constexpr idtype_t P_PIDFD = static_cast<idtype_t>(3);
#endif
constexpr int kLandlockRulePathBeneath = 1;
struct __attribute__((packed)) LandlockPathRule {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
};

// A view step with its strings as the child reads them (null for empty).
struct ChildStep {
    TexViewStep::Kind kind;
    const char* source;
    const char* target;
    const char* fsType;
    const char* data;
    unsigned long flags;
};

// Everything the child uses, prepared by the parent.
struct ChildPlan {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* workDir;
    int nullFd;
    int docFd;
    int rulesetFd;
    int errorFd;  // the write end of a close-on-exec pipe: a step that fails reports there
    int handoverFd;
    const ChildStep* steps;
    std::size_t stepCount;
    bool isolate;
    const char* uidMap;
    const char* gidMap;
    std::uint64_t writeRights;
    struct sock_fprog filter;      // len 0: none
    struct sock_fprog exitNotice;  // len 0: none
    struct rlimit cpu;
    struct rlimit fileSize;
    struct rlimit addressSpace;
    struct rlimit core;
};

// What the child reports when a step fails before the program runs.
struct ChildFailure {
    int step;
    int error;
};
constexpr const char* kChildSteps[] = {"signals",
                                       "namespaces",
                                       "process group",
                                       "descriptors",
                                       "view",
                                       "working directory",
                                       "limits",
                                       "privileges",
                                       "file rules",
                                       "exit notice",
                                       "system-call filter",
                                       "signal mask",
                                       "exec"};

// The thread sanitizer keeps per-thread state that a child sharing the
// parent's memory would disturb; under it the child is a plain fork.
#if defined(__SANITIZE_THREAD__)
#define QVGRAPHICS_TEX_SPAWN_BY_FORK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVGRAPHICS_TEX_SPAWN_BY_FORK 1
#endif
#endif

struct KernelSigaction {
    __sighandler_t handler;
    unsigned long flags;
    void* restorer;
    unsigned long mask;
};

#define QVGRAPHICS_TEX_CHILD __attribute__((no_sanitize("address", "thread", "undefined")))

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

// Hands the parent a copy of fd, named by tag.
QVGRAPHICS_TEX_CHILD bool childSendFd(long fd, char tag) {
    char byte = tag;
    struct iovec part = {&byte, 1};
    union {
        char buffer[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } control;
    for (char& c : control.buffer) c = 0;
    struct msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.buffer;
    message.msg_controllen = sizeof control.buffer;
    struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    const int sent = static_cast<int>(fd);
    const char* from = reinterpret_cast<const char*>(&sent);
    char* to = reinterpret_cast<char*>(CMSG_DATA(header));
    for (std::size_t i = 0; i < sizeof sent; ++i) to[i] = from[i];
    return ::syscall(SYS_sendmsg, kHandoverFd, &message, 0) == 1;
}

// Hands the parent a descriptor of the directory at path.
QVGRAPHICS_TEX_CHILD bool childSendDir(const char* path) {
    const long fd = ::syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = childSendFd(fd, kViewDirTag);
    ::syscall(SYS_close, fd);
    return ok;
}

// Loads the exit notice's filter and hands its listener to the parent. A
// kernel that refuses the listener (none, or one is there already) leaves
// the parent to learn of the end when it is reaped.
QVGRAPHICS_TEX_CHILD bool childSendExitNotice(const ChildPlan& plan) {
    if (plan.exitNotice.len == 0) return true;
    const long listener =
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &plan.exitNotice);
    if (listener < 0) return true;
    const bool ok = childSendFd(listener, kListenerTag);
    ::syscall(SYS_close, listener);
    return ok;
}

QVGRAPHICS_TEX_CHILD bool childStep(const ChildPlan& plan, const ChildStep& step) {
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
            LandlockPathRule rule{plan.writeRights, static_cast<std::int32_t>(fd)};
            const bool ok = ::syscall(SYS_landlock_add_rule, kRulesetFd, kLandlockRulePathBeneath, &rule, 0) == 0;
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

// Runs in the child, which shares the parent's memory until it execs: only
// raw system calls, no allocation, no locks, nothing a sanitizer intercepts.
QVGRAPHICS_TEX_CHILD int childMain(void* arg) {
    ChildPlan* plan = static_cast<ChildPlan*>(arg);
    int step = 0;
    KernelSigaction dfl{};
    dfl.handler = SIG_DFL;
    for (int sig = 1; sig < 65; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
    }
    int errorFd = plan->errorFd;
    do {
        step = 1;
        if (plan->isolate &&
            (::syscall(SYS_unshare, CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
             !childWriteFile("/proc/self/setgroups", "deny") || !childWriteFile("/proc/self/uid_map", plan->uidMap) ||
             !childWriteFile("/proc/self/gid_map", plan->gidMap)))
            break;
        step = 2;
        if (::syscall(SYS_setpgid, 0, 0) != 0) break;
        step = 3;
        if (::syscall(SYS_dup3, errorFd, kErrorFd, O_CLOEXEC) < 0) break;
        errorFd = kErrorFd;
        if (::syscall(SYS_dup3, plan->nullFd, 0, 0) < 0 || ::syscall(SYS_dup3, plan->nullFd, 1, 0) < 0 ||
            ::syscall(SYS_dup3, plan->nullFd, 2, 0) < 0 || ::syscall(SYS_dup3, plan->docFd, kDocumentFd, 0) < 0)
            break;
        if (plan->rulesetFd >= 0 && ::syscall(SYS_dup3, plan->rulesetFd, kRulesetFd, O_CLOEXEC) < 0) break;
        if (::syscall(SYS_dup3, plan->handoverFd, kHandoverFd, O_CLOEXEC) < 0) break;
        // Whatever else the application left open stays out of the child.
        ::syscall(SYS_close_range, kHandoverFd + 1, ~0u, 0);
        step = 4;
        bool viewed = true;
        for (std::size_t i = 0; viewed && i < plan->stepCount; ++i) viewed = childStep(*plan, plan->steps[i]);
        if (!viewed) break;
        step = 5;
        if (::syscall(SYS_chdir, plan->workDir) != 0) break;
        step = 6;
        if (::syscall(SYS_prlimit64, 0, RLIMIT_CPU, &plan->cpu, nullptr) != 0 ||
            ::syscall(SYS_prlimit64, 0, RLIMIT_FSIZE, &plan->fileSize, nullptr) != 0 ||
            ::syscall(SYS_prlimit64, 0, RLIMIT_AS, &plan->addressSpace, nullptr) != 0 ||
            ::syscall(SYS_prlimit64, 0, RLIMIT_CORE, &plan->core, nullptr) != 0)
            break;
        step = 7;
        if (::syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) break;
        step = 8;
        if (plan->rulesetFd >= 0 && ::syscall(SYS_landlock_restrict_self, kRulesetFd, 0) != 0) break;
        // Beneath the system-call filter, whose refusals win over it.
        step = 9;
        if (!childSendExitNotice(*plan)) break;
        ::syscall(SYS_close, kHandoverFd);
        step = 10;
        if (plan->filter.len > 0 && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &plan->filter) != 0) break;
        step = 11;
        const unsigned long none = 0;
        if (::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none) != 0) break;
        step = 12;
        ::syscall(SYS_execve, plan->program, plan->argv, plan->envp);
    } while (false);
    const ChildFailure failure{step, errno != 0 ? errno : EINVAL};
    ::syscall(SYS_write, errorFd, &failure, sizeof failure);
    // Not exit_group: under the exit notice's filter it waits for the
    // parent, which a vfork holds until the child has gone. The thread's own
    // exit ends the process, which has no other.
    ::syscall(SYS_exit, 127);
    return 127;
}

// The next descriptor the child handed over with its tag, or -1 when there
// is none.
int receiveFd(int socket, char& tag) {
    char byte = 0;
    struct iovec part = {&byte, 1};
    union {
        char buffer[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } control;
    struct msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.buffer;
    message.msg_controllen = sizeof control.buffer;
    if (::recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1) return -1;
    const struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int)))
        return -1;
    int fd;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    tag = byte;
    return fd;
}

// Moves fd at or above kHighFd, close-on-exec; returns the new descriptor.
int moveHigh(int fd) {
    if (fd < 0 || fd >= kHighFd) return fd;
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, kHighFd);
    ::close(fd);
    return high;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct rlimit limitOf(std::uint64_t value) {
    struct rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(value);
    limit.rlim_max = static_cast<rlim_t>(value);
    return limit;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// A write to a pipe whose reader has gone must not raise SIGPIPE in the
// application: the signal is blocked for this thread and taken back if the
// write caused it.
ssize_t writeQuietly(int fd, const char* data, std::size_t size) {
    sigset_t pipeSet, old, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t written = ::write(fd, data, size);
    const int writeErrno = errno;
    if (written < 0 && writeErrno == EPIPE && !alreadyPending) {
        const struct timespec zero = {0, 0};
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = writeErrno;
    return written;
}

// A fork the sanitizers do not see: their fork handling starts a thread in
// the child, and a process with two threads cannot make a user namespace.
pid_t rawFork() { return static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }

// The probe's child: the namespace steps a view needs, on a tmpfs over dir
// in its own namespace, where nobody else sees it.
QVGRAPHICS_TEX_CHILD bool probeChild(const char* uidMap, const char* gidMap, const char* dir) {
    return ::syscall(SYS_unshare, CLONE_NEWUSER | CLONE_NEWNS) == 0 && childWriteFile("/proc/self/setgroups", "deny") &&
           childWriteFile("/proc/self/uid_map", uidMap) && childWriteFile("/proc/self/gid_map", gidMap) &&
           ::syscall(SYS_mount, nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::syscall(SYS_mount, "tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k") == 0 &&
           ::syscall(SYS_chdir, dir) == 0 && ::syscall(SYS_pivot_root, ".", ".") == 0 &&
           ::syscall(SYS_umount2, ".", MNT_DETACH) == 0;
}

std::string idMap(unsigned id) { return std::to_string(kEngineUid) + " " + std::to_string(id) + " 1"; }

std::atomic<unsigned long> exitNotices{0};

}  // namespace

unsigned long texExitNotices() { return exitNotices.load(std::memory_order_relaxed); }

bool texCanIsolate(const std::string& dir) {
    // The answer is the kernel's, kept once known; a directory that is not
    // there answers nothing.
    static std::mutex mutex;
    static int known = -1;
    const std::lock_guard<std::mutex> lock(mutex);
    if (known >= 0) return known == 1;
    struct stat info;
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    const std::string uidMap = idMap(::geteuid()), gidMap = idMap(::getegid());
    const pid_t pid = rawFork();
    if (pid == 0) ::syscall(SYS_exit_group, probeChild(uidMap.c_str(), gidMap.c_str(), dir.c_str()) ? 0 : 1);
    int status = 0;
    pid_t waited;
    do {
        waited = pid > 0 ? ::waitpid(pid, &status, 0) : -1;
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) return false;  // no child to ask: ask again next time
    known = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    return known == 1;
}

TexProcess::TexProcess(TexLaunch launch) {
    int ruleset = moveHigh(launch.ruleset);
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        closeFd(ruleset);
        throw std::runtime_error(std::string("cannot start the TeX engine: pipe: ") + std::strerror(errno));
    }
    docProbeFd_ = moveHigh(pipeFds[0]);
    docFd_ = moveHigh(pipeFds[1]);
    // The child can ask the pipe's date (as its document's); it is the
    // fixed one, not the time the process was started.
    const struct timespec fixed[2] = {{kTexFixedTime, 0}, {kTexFixedTime, 0}};
    ::futimens(docFd_, fixed);
    int nullFd = moveHigh(::open("/dev/null", O_RDWR | O_CLOEXEC));
    const bool isolate = !launch.view.empty();
    int handover[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, handover) == 0) {
        handover[0] = moveHigh(handover[0]);
        handover[1] = moveHigh(handover[1]);
    }

    std::vector<std::string> argvStrings;
    argvStrings.push_back(launch.program);
    argvStrings.insert(argvStrings.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv = pointers(argvStrings);
    std::vector<char*> envp = pointers(launch.environment);
    const auto text = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    std::vector<ChildStep> steps;
    for (const TexViewStep& v : launch.view)
        steps.push_back({v.kind, text(v.source), text(v.target), text(v.fsType), text(v.data), v.flags});
    const std::string uidMap = idMap(::geteuid()), gidMap = idMap(::getegid());

    ChildPlan plan{};
    plan.program = launch.program.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.workDir = launch.workDir.c_str();
    plan.nullFd = nullFd;
    plan.docFd = docProbeFd_;
    plan.rulesetFd = ruleset;
    plan.handoverFd = handover[1];
    plan.steps = steps.data();
    plan.stepCount = steps.size();
    plan.isolate = isolate;
    plan.uidMap = uidMap.c_str();
    plan.gidMap = gidMap.c_str();
    plan.writeRights = launch.writeRights;
    // The filter's one exec is the child's, whose path is at plan.program.
    std::vector<unsigned char> filter;
    if (launch.filterSyscalls) {
        try {
            filter = texSyscallFilter(plan.program);
        } catch (...) {
            closeFd(ruleset);
            closeFd(nullFd);
            closeFd(handover[0]);
            closeFd(handover[1]);
            abandon();
            throw;
        }
    }
    plan.filter.len = static_cast<unsigned short>(filter.size() / sizeof(struct sock_filter));
    plan.filter.filter = reinterpret_cast<struct sock_filter*>(filter.data());
    const std::vector<unsigned char>& notice = texExitNoticeFilter();
    plan.exitNotice.len = static_cast<unsigned short>(notice.size() / sizeof(struct sock_filter));
    plan.exitNotice.filter = reinterpret_cast<struct sock_filter*>(const_cast<unsigned char*>(notice.data()));
    // The CPU limit is soft first, so that a busy child gets SIGXCPU, and
    // hard a second later.
    plan.cpu.rlim_cur = static_cast<rlim_t>(launch.cpuSeconds);
    plan.cpu.rlim_max = static_cast<rlim_t>(launch.cpuSeconds + 1);
    plan.fileSize = limitOf(launch.fileSizeLimit);
    plan.addressSpace = limitOf(launch.addressSpaceLimit);
    plan.core = limitOf(0);

    int errorPipe[2] = {-1, -1};
    const bool piped = ::pipe2(errorPipe, O_CLOEXEC) == 0;
    int errorRead = piped ? moveHigh(errorPipe[0]) : -1;
    int errorWrite = piped ? moveHigh(errorPipe[1]) : -1;
    plan.errorFd = errorWrite;

    const bool ready = docProbeFd_ >= 0 && docFd_ >= 0 && nullFd >= 0 && errorRead >= 0 && errorWrite >= 0 &&
                       (launch.ruleset < 0 || ruleset >= 0) && handover[0] >= 0 && handover[1] >= 0;
    pid_t pid = -1;
    int spawnErrno = EMFILE;
    if (ready) {
        // Every signal stays blocked until the child has reset the handlers
        // it would otherwise run on the parent's behalf.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
#ifdef QVGRAPHICS_TEX_SPAWN_BY_FORK
        pid = rawFork();
        if (pid == 0) childMain(&plan);
        spawnErrno = errno;
        if (pid > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
        // The child borrows the parent's memory until it execs: no copy of a
        // large application's page tables.
        std::unique_ptr<char[]> stack(new char[kChildStackSize]);
        char* stackTop = stack.get() + kChildStackSize;
        stackTop -= reinterpret_cast<std::uintptr_t>(stackTop) % 16;
        int pidfd = -1;
        pid = ::clone(childMain, stackTop, CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &pidfd);
        spawnErrno = errno;
        pidfd_ = pidfd;
#endif
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    closeFd(nullFd);
    closeFd(ruleset);
    closeFd(errorWrite);
    closeFd(handover[1]);
    if (pid < 0 || (pid > 0 && pidfd_ < 0)) {
        const int cause = pid < 0 ? spawnErrno : errno;
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        closeFd(errorRead);
        closeFd(handover[0]);
        abandon();
        throw std::runtime_error("cannot start the TeX engine " + launch.program + ": " + std::strerror(cause));
    }
    pid_ = pid;
    // Nothing arrives when the program runs: exec closed the pipe.
    ChildFailure failure{};
    ssize_t got;
    do {
        got = ::read(errorRead, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    closeFd(errorRead);
    char tag = 0;
    for (int fd; (fd = receiveFd(handover[0], tag)) >= 0;) {
        int* kept = tag == kViewDirTag ? &viewDirFd_ : tag == kListenerTag ? &listenerFd_ : nullptr;
        if (kept == nullptr) {
            ::close(fd);
            continue;
        }
        closeFd(*kept);
        *kept = fd;
    }
    closeFd(handover[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        reap();
        abandon();
        constexpr int kSteps = static_cast<int>(sizeof kChildSteps / sizeof kChildSteps[0]);
        const int step = failure.step >= 0 && failure.step < kSteps ? failure.step : kSteps - 1;
        throw std::runtime_error("cannot start the TeX engine " + launch.program + " (" + kChildSteps[step] +
                                 "): " + std::strerror(failure.error));
    }
}

TexProcess::~TexProcess() {
    if (pid_ > 0 && !reaped_) {
        killGroup();
        reap();
    }
    closeFd(docFd_);
    closeFd(docProbeFd_);
    closeFd(viewDirFd_);
    closeFd(listenerFd_);
    closeFd(pidfd_);
}

void TexProcess::abandon() {
    pid_ = -1;
    reaped_ = true;
    closeFd(docFd_);
    closeFd(docProbeFd_);
    closeFd(viewDirFd_);
    closeFd(listenerFd_);
    closeFd(pidfd_);
}

bool TexProcess::hasEnded() const {
    if (reaped_ || exiting_) return true;
    // A notice waiting on the listener is an exit on its way.
    struct pollfd p[2] = {{pidfd_, POLLIN, 0}, {listenerFd_, POLLIN, 0}};
    return ::poll(p, 2, 0) > 0 && ((p[0].revents != 0) || (p[1].revents & POLLIN) != 0);
}

void TexProcess::killGroup() {
    // The group id is the child's pid, which cannot be reused before the
    // child is reaped; so the group is only signalled while the child is
    // known to be unreaped (someone else may have reaped it).
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) ::kill(-pid_, SIGKILL);
    ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
}

TexOutcome TexProcess::reap() {
    TexOutcome outcome;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    int result;
    do {
        result = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED);
    } while (result != 0 && errno == EINTR);
    reaped_ = true;
    if (result != 0) return outcome;  // Lost
    if (info.si_code == CLD_EXITED) {
        outcome.end = TexEnd::Exited;
    } else {
        outcome.end = TexEnd::Signalled;
    }
    outcome.code = info.si_status;
    return outcome;
}

// TeX stops at an interrupt as at an error: it closes its DVI with the pages
// it has finished and its log with where it was, which a kill would lose.
void TexProcess::interruptAndWait() {
    ::syscall(SYS_pidfd_send_signal, pidfd_, SIGINT, nullptr, 0);
    // An exit announced here has closed the files too; the kill ends it.
    struct pollfd p[2] = {{pidfd_, POLLIN, 0}, {listenerFd_, POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(p, 2, static_cast<int>(kInterruptGrace.count()));
    } while (ready < 0 && errno == EINTR);
}

bool TexProcess::takeExitNotice(int& code, bool& continued) {
    struct seccomp_notif notice;
    std::memset(&notice, 0, sizeof notice);  // the kernel refuses one that is not
    int result;
    do {
        result = ::ioctl(listenerFd_, SECCOMP_IOCTL_NOTIF_RECV, &notice);
    } while (result != 0 && errno == EINTR);
    // None: its sender was killed meanwhile, which the pidfd tells.
    if (result != 0) return false;
    struct seccomp_notif_resp answer;
    std::memset(&answer, 0, sizeof answer);
    answer.id = notice.id;
    answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    continued = ::ioctl(listenerFd_, SECCOMP_IOCTL_NOTIF_SEND, &answer) == 0;
    if (notice.pid != static_cast<__u32>(pid_) || notice.data.nr != SYS_exit_group) return false;
    // What waitid reports of an exit_group(status).
    code = static_cast<int>(notice.data.args[0] & 0xff);
    return true;
}

TexOutcome TexProcess::finish(const std::string& document, std::chrono::steady_clock::time_point deadline) {
    if (reaped_) return TexOutcome{};
    ::fcntl(docFd_, F_SETFL, ::fcntl(docFd_, F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    if (document.empty()) closeFd(docFd_);
    bool timedOut = false;
    bool announced = false, continued = false;
    int exitCode = 0;
    int listener = listenerFd_;  // no longer watched once it hangs up
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // poll skips the entries whose descriptor is -1.
        struct pollfd fds[3] = {{pidfd_, POLLIN, 0}, {listener, POLLIN, 0}, {docFd_, POLLOUT, 0}};
        const int ready = ::poll(fds, 3, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            timedOut = true;  // cannot watch the child: end it rather than wait blind
            break;
        }
        if (ready <= 0) continue;
        if ((fds[1].revents & POLLIN) != 0) {
            announced = takeExitNotice(exitCode, continued);
            if (announced) break;
        } else if (fds[1].revents != 0) {
            listener = -1;
        }
        if (fds[0].revents != 0) break;
        if (fds[2].revents != 0) {
            bool done = (fds[2].revents & POLLOUT) == 0;  // the reader has gone
            if (!done) {
                const ssize_t n = writeQuietly(docFd_, document.data() + written, document.size() - written);
                if (n > 0)
                    written += static_cast<std::size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    done = true;
                done = done || written == document.size();
            }
            if (done) closeFd(docFd_);  // end of the document for the child
        }
    }
    closeFd(docFd_);
    TexOutcome outcome;
    if (announced) {
        // The child has written and closed its files and goes on exiting by
        // itself; one that could not be let go is ended here.
        outcome = TexOutcome{TexEnd::Exited, exitCode};
        if (continued) {
            exiting_ = true;
            exitNotices.fetch_add(1, std::memory_order_relaxed);
        } else {
            killGroup();
            reap();
        }
    } else {
        if (timedOut) interruptAndWait();
        killGroup();
        outcome = reap();
        if (timedOut) outcome = TexOutcome{TexEnd::TimedOut, SIGKILL};
    }
    // The parent holds the read end too, so what the child left in the pipe
    // is still there to count.
    int unread = 0;
    if (::ioctl(docProbeFd_, FIONREAD, &unread) == 0)
        outcome.documentUnread = unread >= 0 && static_cast<std::size_t>(unread) == written;
    closeFd(docProbeFd_);
    return outcome;
}

}  // namespace host
