#pragma once
// The child's side of a TexProcess: the plan the parent prepares, the steps
// the child takes with it before the program runs, and the descriptor numbers
// it leaves the program. The plan holds only what the child reads; the parent
// owns every byte and descriptor it points at until the child has execed or
// reported a failure.

#include <cstddef>
#include <cstdint>
#include <string>

#include <linux/filter.h>
#include <sys/resource.h>
#include <sys/types.h>

#include "host/tex/texProcess.hh"

// Code that runs in the child while it shares the parent's memory: nothing a
// sanitizer intercepts or instruments.
#define QVGRAPHICS_TEX_CHILD __attribute__((no_sanitize("address", "thread", "undefined")))

namespace host {

// The descriptor the child reads its document from; the sandbox's document
// file names it.
inline constexpr int kTexDocumentFd = 3;
// Where the rule set waits in the child until it is applied, where the
// failure pipe is kept and where the child hands descriptors back to the
// parent (all close-on-exec).
inline constexpr int kTexRulesetFd = 4;
inline constexpr int kTexErrorFd = 5;
inline constexpr int kTexHandoverFd = 6;
// The parent's descriptors are moved at or above this, clear of the numbers
// the child assigns.
inline constexpr int kTexHighFd = 10;

// The child's steps in the order it takes them; a failure reports its step.
enum class TexChildStep : int {
    Signals,
    Namespaces,
    ProcessGroup,
    Descriptors,
    View,
    WorkingDirectory,
    Limits,
    Privileges,
    FileRules,
    ExitNotice,
    SyscallFilter,
    SignalMask,
    Exec,
};
inline constexpr int kTexChildStepCount = static_cast<int>(TexChildStep::Exec) + 1;

// What a failure message calls the step.
const char* texChildStepName(TexChildStep step);

// A view step with its strings as the child reads them (null for empty).
struct TexChildViewStep {
    TexViewStep::Kind kind;
    const char* source;
    const char* target;
    const char* fsType;
    const char* data;
    unsigned long flags;
};

// Everything the child uses, prepared by the parent.
struct TexChildPlan {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* workDir;
    int nullFd;
    int errorOutputFd;  // becomes the program's standard error
    int docFd;
    int rulesetFd;
    int errorFd;  // the write end of a close-on-exec pipe: a step that fails reports there
    int handoverFd;
    const TexChildViewStep* steps;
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
    int failAt;  // a step to fail at as if refused (tests of start-up failure), -1 for none
};

// What the child reports when a step fails before the program runs.
struct TexChildFailure {
    int step;
    int error;
};

// The child's body: takes the plan's steps and execs the program, or writes
// a TexChildFailure to the plan's error pipe and exits with 127.
int texChildMain(void* plan);

// A fork the sanitizers do not see: their fork handling starts a thread in
// the child, and a process with two threads cannot make a user namespace.
pid_t texRawFork();

// The isolation probe's child: the namespace steps a view needs, with a
// tmpfs over dir in its own namespace (where nobody else sees it) made the
// root; true when all were taken.
bool texProbeChild(const char* uidMap, const char* gidMap, const char* dir);

// Who the engine is inside its own user namespace: not root there, so the
// program holds no capability once it runs.
inline constexpr unsigned kTexEngineUid = 1000;
// The one-line uid or gid map that makes id the engine's user (made by the
// parent, before the child starts).
inline std::string texIdMap(unsigned id) { return std::to_string(kTexEngineUid) + " " + std::to_string(id) + " 1"; }

}  // namespace host
