#pragma once
// Starting a test program again in a mount namespace of its own, where one
// directory is a fresh tmpfs: a real full or read-only file system for a
// test, whoever runs the suite (root ignores directory modes, not a full or
// read-only mount) and without touching the machine's own mounts. The child
// is root of a user namespace of its own where the kernel gives one, and
// stays who it was in a mount namespace alone where only that is given (root
// in a chroot). Where neither is given (a container without user
// namespaces), nothing starts and the caller skips with the reason.

#include <sys/types.h>

#include <string>
#include <vector>

namespace qvgraphics::test {

struct TmpfsChildStart {
    pid_t pid = -1;  // the child, for the caller to wait for; -1 when none runs
    // Why the kernel gave no namespace to mount in (no child runs); empty
    // when it gave one.
    std::string refusal;
    // Why the child did not run otherwise (a test failure, not a skip).
    std::string failure;
};

// Runs program with argv and env (NAME=value), its standard output and error
// to the file log, with mountPoint (an existing directory, not holding log)
// a tmpfs mounted with options, such as "size=64k,mode=0700".
TmpfsChildStart startInTmpfs(const std::string& program, const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, const std::string& mountPoint,
                             const std::string& options, const std::string& log);

namespace detail {

// What the child is to do, all of it made before the fork.
struct TmpfsChildPlan {
    const char* uidMap;
    const char* gidMap;
    const char* mountPoint;
    const char* options;
    const char* log;
    const char* program;
    char* const* argv;
    char* const* envp;
    int reportFd;  // close-on-exec: a TmpfsChildFailure, or end of file once the program runs
};

// The step that failed before the program ran, and its errno.
enum class TmpfsChildStep : int { Namespace = 1, IdMap, PrivateMounts, Mount, Log, Exec };
struct TmpfsChildFailure {
    TmpfsChildStep step;
    int error;
};

// The child's body, from the fork to the exec: takes the plan's steps and
// execs the program, or writes a TmpfsChildFailure to reportFd and exits.
[[noreturn]] void runTmpfsChild(const TmpfsChildPlan& plan);

}  // namespace detail

}  // namespace qvgraphics::test
