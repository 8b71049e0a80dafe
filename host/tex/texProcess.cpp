#include "host/tex/texProcess.hh"

#include "host/tex/texLinux.hh"
#include "host/tex/texProcessChild.hh"
#include "host/tex/texProcessHandover.hh"
#include "host/tex/texSyscallFilter.hh"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

namespace {

constexpr std::size_t kChildStackSize = 64 * 1024;
// How long a child that overran its time is given to stop at an interrupt
// before it is killed.
constexpr std::chrono::milliseconds kInterruptGrace{300};

// The thread sanitizer keeps per-thread state that a child sharing the
// parent's memory would disturb; under it the child is a plain fork.
#if defined(__SANITIZE_THREAD__)
#define QVGRAPHICS_TEX_SPAWN_BY_FORK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVGRAPHICS_TEX_SPAWN_BY_FORK 1
#endif
#endif

// The start-up failure a test asked for (a TexStartStep, and the child's
// step for TexStartStep::Child), -1 when none.
std::atomic<int> failNextAt{-1};
std::atomic<int> failNextChildAt{-1};

// True, with errno EMFILE, when a test asked step to fail; asked once.
bool injected(TexStartStep step) {
    int expected = static_cast<int>(step);
    if (failNextAt.load(std::memory_order_relaxed) != expected || !failNextAt.compare_exchange_strong(expected, -1))
        return false;
    errno = EMFILE;
    return true;
}

const char* startStepName(TexStartStep step) {
    switch (step) {
        case TexStartStep::Ruleset:
            return "rule set";
        case TexStartStep::DocumentPipe:
            return "document pipe";
        case TexStartStep::NullDevice:
            return "null device";
        case TexStartStep::ErrorOutput:
            return "standard error pipe";
        case TexStartStep::HandoverSocket:
            return "hand-over socket";
        case TexStartStep::SyscallFilter:
            return "system-call filter";
        case TexStartStep::ErrorPipe:
            return "failure pipe";
        case TexStartStep::Spawn:
            return "spawn";
        case TexStartStep::ProcessHandle:
            return "process handle";
        case TexStartStep::Child:
            return "child";
    }
    return "start";
}

[[noreturn]] void startFailed(const std::string& program, const char* step, int error) {
    throw std::runtime_error("cannot start the TeX engine " + program + " (" + step + "): " + std::strerror(error));
}

// fd at or above kTexHighFd, close-on-exec; none (errno set) when it cannot be moved.
TexFd moveHigh(TexFd fd) {
    if (!fd || fd.get() >= kTexHighFd) return fd;
    return TexFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, kTexHighFd));
}

bool makePipe(TexFd& readEnd, TexFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    TexFd r(fds[0]), w(fds[1]);
    readEnd = moveHigh(std::move(r));
    if (!readEnd) return false;
    writeEnd = moveHigh(std::move(w));
    return static_cast<bool>(writeEnd);
}

bool makeSocketPair(TexFd& parentEnd, TexFd& childEnd) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    TexFd p(fds[0]), c(fds[1]);
    parentEnd = moveHigh(std::move(p));
    if (!parentEnd) return false;
    childEnd = moveHigh(std::move(c));
    return static_cast<bool>(childEnd);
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

std::atomic<unsigned long> exitNotices{0};

}  // namespace

void texFailNextStart(TexStartStep step, int childStep) {
    failNextChildAt.store(childStep, std::memory_order_relaxed);
    failNextAt.store(static_cast<int>(step), std::memory_order_relaxed);
}

void texFailNoStart() { failNextAt.store(-1, std::memory_order_relaxed); }

unsigned long texExitNotices() { return exitNotices.load(std::memory_order_relaxed); }

TexProcess::TexProcess(TexLaunch launch) {
    const std::string& program = launch.program;
    const auto fail = [&program](TexStartStep step, int error) { startFailed(program, startStepName(step), error); };
    // Every descriptor is owned from the moment it exists, so that a failure
    // at any step below leaves nothing open.
    const bool ruled = launch.ruleset >= 0;
    TexFd ruleset = moveHigh(TexFd(std::exchange(launch.ruleset, -1)));
    if (injected(TexStartStep::Ruleset) || (ruled && !ruleset)) fail(TexStartStep::Ruleset, errno);
    TexFd docRead, docWrite;
    if (injected(TexStartStep::DocumentPipe) || !makePipe(docRead, docWrite)) fail(TexStartStep::DocumentPipe, errno);
    // The child can ask the pipe's date (as its document's); it is the
    // fixed one, not the time the process was started.
    const struct timespec fixed[2] = {{kTexFixedTime, 0}, {kTexFixedTime, 0}};
    ::futimens(docWrite.get(), fixed);
    TexFd nullFd = moveHigh(TexFd(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (injected(TexStartStep::NullDevice) || !nullFd) fail(TexStartStep::NullDevice, errno);
    // The write end does not block: a child that fills the pipe loses what
    // it writes beyond, and never waits for this process to read.
    TexFd errorOutputRead, errorOutputWrite;
    if (injected(TexStartStep::ErrorOutput) || !makePipe(errorOutputRead, errorOutputWrite) ||
        ::fcntl(errorOutputWrite.get(), F_SETFL, O_NONBLOCK) != 0 ||
        ::fcntl(errorOutputRead.get(), F_SETFL, O_NONBLOCK) != 0)
        fail(TexStartStep::ErrorOutput, errno);
    TexFd handoverParent, handoverChild;
    if (injected(TexStartStep::HandoverSocket) || !makeSocketPair(handoverParent, handoverChild))
        fail(TexStartStep::HandoverSocket, errno);

    std::vector<std::string> argvStrings;
    argvStrings.push_back(launch.program);
    argvStrings.insert(argvStrings.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv = pointers(argvStrings);
    std::vector<char*> envp = pointers(launch.environment);
    const auto text = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    std::vector<TexChildViewStep> steps;
    for (const TexViewStep& v : launch.view)
        steps.push_back({v.kind, text(v.source), text(v.target), text(v.fsType), text(v.data), v.flags});
    const std::string uidMap = texIdMap(::geteuid()), gidMap = texIdMap(::getegid());

    TexChildPlan plan{};
    plan.program = launch.program.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.workDir = launch.workDir.c_str();
    plan.nullFd = nullFd.get();
    plan.errorOutputFd = errorOutputWrite.get();
    plan.docFd = docRead.get();
    plan.rulesetFd = ruleset.get();
    plan.handoverFd = handoverChild.get();
    plan.steps = steps.data();
    plan.stepCount = steps.size();
    plan.isolate = !launch.view.empty();
    plan.uidMap = uidMap.c_str();
    plan.gidMap = gidMap.c_str();
    plan.writeRights = launch.writeRights;
    // The filter's one exec is the child's, whose path is at plan.program.
    std::vector<unsigned char> filter;
    if (launch.filterSyscalls) {
        if (injected(TexStartStep::SyscallFilter)) fail(TexStartStep::SyscallFilter, errno);
        filter = texSyscallFilter(plan.program);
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
    TexFd errorRead, errorWrite;
    if (injected(TexStartStep::ErrorPipe) || !makePipe(errorRead, errorWrite)) fail(TexStartStep::ErrorPipe, errno);
    plan.errorFd = errorWrite.get();
    plan.failAt = injected(TexStartStep::Child) ? failNextChildAt.exchange(-1) : -1;

    pid_t pid = -1;
    int spawnErrno = EMFILE;
    TexFd pidfd;
    if (!injected(TexStartStep::Spawn)) {
        // Every signal stays blocked until the child has reset the handlers
        // it would otherwise run on the parent's behalf.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
#ifdef QVGRAPHICS_TEX_SPAWN_BY_FORK
        pid = texRawFork();
        if (pid == 0) texChildMain(&plan);
        spawnErrno = errno;
        if (pid > 0) pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
        // The child borrows the parent's memory until it execs: no copy of a
        // large application's page tables.
        std::unique_ptr<char[]> stack(new char[kChildStackSize]);
        char* stackTop = stack.get() + kChildStackSize;
        stackTop -= reinterpret_cast<std::uintptr_t>(stackTop) % 16;
        int raw = -1;
        pid = ::clone(texChildMain, stackTop, CLONE_VM | CLONE_VFORK | kClonePidfd | SIGCHLD, &plan, &raw);
        spawnErrno = errno;
        pidfd.reset(raw);
#endif
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    // The child holds its own copies now, or has gone.
    nullFd.reset();
    errorOutputWrite.reset();
    ruleset.reset();
    errorWrite.reset();
    handoverChild.reset();
    if (pid < 0) fail(TexStartStep::Spawn, spawnErrno);
    if (injected(TexStartStep::ProcessHandle)) pidfd.reset();
    if (!pidfd) {
        const int cause = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        fail(TexStartStep::ProcessHandle, cause);
    }
    pid_ = pid;
    pidfd_ = std::move(pidfd);
    docFd_ = std::move(docWrite);
    // The document is written without blocking (the child's read end, a
    // description of its own, still blocks); set here, off the request's path.
    ::fcntl(docFd_.get(), F_SETFL, ::fcntl(docFd_.get(), F_GETFL) | O_NONBLOCK);
    docProbeFd_ = std::move(docRead);
    errorOutputFd_ = std::move(errorOutputRead);
    // Nothing arrives when the program runs: exec closed the pipe.
    TexChildFailure failure{};
    ssize_t got;
    do {
        got = ::read(errorRead.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    errorRead.reset();
    char tag = 0;
    for (TexFd fd; (fd = texTakeHandedOver(handoverParent.get(), tag));) {
        if (tag == kTexViewDirTag) viewDirFd_ = std::move(fd);
        if (tag == kTexListenerTag) listenerFd_ = std::move(fd);
    }
    handoverParent.reset();
    if (got == static_cast<ssize_t>(sizeof failure)) {
        reap();
        abandon();
        const int step = failure.step >= 0 && failure.step < kTexChildStepCount ? failure.step : kTexChildStepCount - 1;
        startFailed(program, texChildStepName(static_cast<TexChildStep>(step)), failure.error);
    }
}

TexProcess::~TexProcess() {
    if (pid_ > 0 && !reaped_) {
        killGroup();
        reap();
    }
}

void TexProcess::abandon() {
    pid_ = -1;
    reaped_ = true;
    docFd_.reset();
    docProbeFd_.reset();
    viewDirFd_.reset();
    errorOutputFd_.reset();
    listenerFd_.reset();
    pidfd_.reset();
}

std::string TexProcess::errorOutput() {
    std::string kept;
    while (errorOutputFd_ && kept.size() < kTexErrorOutputLimit) {
        char buffer[kTexErrorOutputLimit];
        const ssize_t n = ::read(errorOutputFd_.get(), buffer, kTexErrorOutputLimit - kept.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // nothing more now (EAGAIN), or the child has closed it
        kept.append(buffer, static_cast<std::size_t>(n));
    }
    return kept;
}

bool TexProcess::hasEnded() const {
    if (reaped_ || exiting_) return true;
    // A notice waiting on the listener is an exit on its way.
    struct pollfd p[2] = {{pidfd_.get(), POLLIN, 0}, {listenerFd_.get(), POLLIN, 0}};
    return ::poll(p, 2, 0) > 0 && ((p[0].revents != 0) || (p[1].revents & POLLIN) != 0);
}

void TexProcess::killGroup() {
    // The group id is the child's pid, which cannot be reused before the
    // child is reaped; so the group is only signalled while the child is
    // known to be unreaped (someone else may have reaped it).
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (::waitid(kPidfdIdType, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
        ::kill(-pid_, SIGKILL);
    ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
}

TexOutcome TexProcess::reap() {
    TexOutcome outcome;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    int result;
    do {
        result = ::waitid(kPidfdIdType, static_cast<id_t>(pidfd_.get()), &info, WEXITED);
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
    ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGINT, nullptr, 0);
    // An exit announced here has closed the files too; the kill ends it.
    struct pollfd p[2] = {{pidfd_.get(), POLLIN, 0}, {listenerFd_.get(), POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(p, 2, static_cast<int>(kInterruptGrace.count()));
    } while (ready < 0 && errno == EINTR);
}

bool TexProcess::takeExitNotice(int& code) {
    struct seccomp_notif notice;
    std::memset(&notice, 0, sizeof notice);  // the kernel refuses one that is not
    int result;
    do {
        result = ::ioctl(listenerFd_.get(), SECCOMP_IOCTL_NOTIF_RECV, &notice);
    } while (result != 0 && errno == EINTR);
    // None: its sender was killed meanwhile, which the pidfd tells.
    if (result != 0) return false;
    if (notice.pid == static_cast<__u32>(pid_) && notice.data.nr == SYS_exit_group) {
        // What waitid reports of an exit_group(status). The child is left
        // waiting for the answer: the destructor's kill ends the wait.
        code = static_cast<int>(notice.data.args[0] & 0xff);
        return true;
    }
    struct seccomp_notif_resp answer;
    std::memset(&answer, 0, sizeof answer);
    answer.id = notice.id;
    answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ::ioctl(listenerFd_.get(), SECCOMP_IOCTL_NOTIF_SEND, &answer);
    return false;
}

TexOutcome TexProcess::finish(const std::string& document, std::chrono::steady_clock::time_point deadline) {
    if (reaped_) return TexOutcome{};
    std::size_t written = 0;
    // True once the document is written or cannot be. While this object
    // holds the pipe's read end too, the pipe always has a reader and a
    // write cannot raise SIGPIPE.
    const auto writeSome = [&] {
        const char* from = document.data() + written;
        const std::size_t left = document.size() - written;
        const ssize_t n = docProbeFd_ ? ::write(docFd_.get(), from, left) : writeQuietly(docFd_.get(), from, left);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return true;
        return written == document.size();
    };
    // A document that fits the pipe goes at once, before any wait.
    if (document.empty() || writeSome()) docFd_.reset();  // end of the document for the child
    bool timedOut = false;
    bool announced = false;
    int exitCode = 0;
    int listener = listenerFd_.get();  // no longer watched once it hangs up
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // poll skips the entries whose descriptor is -1.
        struct pollfd fds[3] = {{pidfd_.get(), POLLIN, 0}, {listener, POLLIN, 0}, {docFd_.get(), POLLOUT, 0}};
        const int ready = ::poll(fds, 3, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            timedOut = true;  // cannot watch the child: end it rather than wait blind
            break;
        }
        if (ready <= 0) continue;
        if ((fds[1].revents & POLLIN) != 0) {
            announced = takeExitNotice(exitCode);
            if (announced) break;
        } else if (fds[1].revents != 0) {
            listener = -1;
        }
        if (fds[0].revents != 0) break;
        if (fds[2].revents != 0) {
            const bool done = (fds[2].revents & POLLOUT) == 0 || writeSome();  // or the reader has gone
            if (done) docFd_.reset();                                          // end of the document for the child
        }
    }
    docFd_.reset();
    TexOutcome outcome;
    if (announced) {
        // The child has written and closed its files, and runs nothing more
        // (the engine's filter refuses it a second thread, and its one
        // thread waits in exit_group): they are read as it left them, and its
        // teardown waits for the destructor, off the caller's path.
        outcome = TexOutcome{TexEnd::Exited, exitCode};
        exiting_ = true;
        exitNotices.fetch_add(1, std::memory_order_relaxed);
    } else {
        if (timedOut) interruptAndWait();
        killGroup();
        outcome = reap();
        if (timedOut) outcome = TexOutcome{TexEnd::TimedOut, SIGKILL};
    }
    // The parent holds the read end too, so what the child left in the pipe
    // is still there to count.
    int unread = 0;
    if (::ioctl(docProbeFd_.get(), FIONREAD, &unread) == 0)
        outcome.documentUnread = unread >= 0 && static_cast<std::size_t>(unread) == written;
    docProbeFd_.reset();
    return outcome;
}

}  // namespace host
