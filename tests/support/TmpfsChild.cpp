/*
 * Starts a program in a forked child and learns through a close-on-exec pipe whether it got as far
 * as the exec. The parent prepares the strings and pointer arrays, forks, then blocks reading the
 * pipe. End of file yields a pid that the caller must wait for. A reported failure is reaped here
 * and sorted into a refusal or a failure by its step and errno.
 */
#include "support/TmpfsChild.hh"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/tex/texProcessChild.hh"

namespace qvgraphics::test {

namespace {

using detail::TmpfsChildFailure;
using detail::TmpfsChildStep;

// The pointers reach into the caller's strings, so those must outlive the result and stay
// unchanged. The closing null is the end mark exec needs; an empty list gives just that null.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

const char* nameOf(TmpfsChildStep step) {
    switch (step) {
        case TmpfsChildStep::Namespace:
            return "unshare";
        case TmpfsChildStep::IdMap:
            return "the user namespace's id maps";
        case TmpfsChildStep::PrivateMounts:
            return "making the mounts private";
        case TmpfsChildStep::Mount:
            return "mounting a tmpfs";
        case TmpfsChildStep::Log:
            return "opening the log";
        case TmpfsChildStep::Exec:
            return "exec";
    }
    // Reached for a value outside the enum, such as the zero step left when the read brought
    // nothing.
    return "an unknown step";
}

}  // namespace

TmpfsChildStart startInTmpfs(const std::string& program, const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, const std::string& mountPoint,
                             const std::string& options, const std::string& log) {
    TmpfsChildStart start;
    // Root of its own user namespace, as who started it outside.
    const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1";
    // Inside id, outside id, count: group 1000 gives "0 1000 1".
    const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1";
    std::vector<std::string> args = argv, vars = env;
    const std::vector<char*> argp = pointersTo(args), envp = pointersTo(vars);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        start.failure = std::string("pipe: ") + std::strerror(errno);
        return start;
    }
    const detail::TmpfsChildPlan plan{uidMap.c_str(),  gidMap.c_str(), mountPoint.c_str(), options.c_str(), log.c_str(),
                                      program.c_str(), argp.data(),    envp.data(),        report[1]};
    // A fork the sanitizers do not see: a child with their second thread
    // could not make a user namespace.
    const pid_t pid = host::texRawFork();
    if (pid == 0) detail::runTmpfsChild(plan);
    // Saved first, as close may overwrite errno. The parent's write end must go before the read,
    // or end of file would never come.
    const int forkError = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        start.failure = std::string("fork: ") + std::strerror(forkError);
        return start;
    }
    TmpfsChildFailure failure{};
    ssize_t got;
    do got = ::read(report[0], &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == 0) {
        start.pid = pid;  // the program runs
        return start;
    }
    int status = 0;
    // Reaps the failed child, so start.pid stays -1 and the caller has nothing to wait for.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string why = std::string(nameOf(failure.step)) + ": " + std::strerror(failure.error);
    // Size comes first, since a short or failed read leaves the step unreliable. After that, EPERM
    // from the mount is a refusal, while EINVAL from it is a failure.
    if (got != ssize_t(sizeof failure))
        start.failure = "the child ended before it reported";
    else if (failure.step == TmpfsChildStep::Namespace || failure.step == TmpfsChildStep::IdMap ||
             failure.step == TmpfsChildStep::PrivateMounts ||
             // Refused, as against options the kernel does not take.
             (failure.step == TmpfsChildStep::Mount && (failure.error == EPERM || failure.error == EACCES)))
        start.refusal =
            "this kernel gives a test no mount namespace to make a full or read-only file system in (" + why + ")";
    else
        start.failure = why;
    return start;
}

}  // namespace qvgraphics::test
