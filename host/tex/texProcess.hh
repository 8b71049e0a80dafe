#pragma once
// The TeX engine as a confined child process: started in its own process
// group with its sandbox applied before the program runs (where asked, in a
// user and mount namespace of its own that sees only a prepared view of the
// machine), handed its document through a pipe, waited for within a
// wall-clock limit, killed as a group when it overruns, and always reaped, so
// that no process outlives its owner. Where the kernel has user notifications
// the child's exit_group is announced to the parent before the kernel tears
// the process down: a run is answered then, with the child held in its
// exit_group (it runs nothing more, so its files are final and its teardown
// takes no processor from the caller), and ending it and the reap (which
// waits for the teardown) are left to whoever destroys the object.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "host/tex/texDescriptor.hh"

namespace host {

// The time every run's clock reads and every file it is given is dated (the
// epoch): nothing a run sees tells when it, or the process serving it, began.
constexpr std::int64_t kTexFixedTime = 0;

// One step of building the child's view of the machine, taken in order in the
// child's own mount namespace before the program runs. Paths are absolute.
struct TexViewStep {
    enum Kind {
        MakeDir,     // target, mode 0755
        MakeFile,    // target, empty and dated kTexFixedTime (a mount point, or an output made ready)
        Mount,       // mount(source, target, fsType, flags, data); empty strings pass null
        AllowWrite,  // adds target to the file rules as a directory the process may write in
        SendDir,     // hands a descriptor of the directory target to the parent (TexProcess::viewDir)
        PivotRoot,   // makes target the root and detaches the old one
    };
    Kind kind = MakeDir;
    std::string source;
    std::string target;
    std::string fsType;
    std::string data;
    unsigned long flags = 0;
};

// Everything the child needs, prepared before it is started.
struct TexLaunch {
    std::string program;                   // absolute path of the engine
    std::vector<std::string> arguments;    // after the program name
    std::vector<std::string> environment;  // the whole environment, NAME=value
    std::string workDir;
    int ruleset = -1;  // from makeTexRuleset or -1; start() closes it
    // Rights an AllowWrite step grants, as the rule set handles them.
    std::uint64_t writeRights = 0;
    // With steps, the child runs as an unprivileged user in user and mount
    // namespaces of its own and takes the steps before the program runs.
    std::vector<TexViewStep> view;
    // Loads the system-call filter (texSyscallFilter) just before the program runs.
    bool filterSyscalls = false;
    std::uint64_t cpuSeconds = 0;
    std::uint64_t fileSizeLimit = 0;      // bytes, per file the process writes
    std::uint64_t addressSpaceLimit = 0;  // bytes
};

enum class TexEnd {
    Exited,     // code is the exit status
    Signalled,  // code is the signal that ended it
    TimedOut,   // killed at the wall-clock limit
    Lost,       // reaped by someone else: the outcome is unknown
};

struct TexOutcome {
    TexEnd end = TexEnd::Lost;
    int code = 0;
    // The child ended without taking a byte of its document: whatever ended
    // it, the document did not.
    bool documentUnread = false;
    bool succeeded() const { return end == TexEnd::Exited && code == 0; }
};

// True when this kernel lets an unprivileged process make a user and mount
// namespace, map itself, mount a tmpfs (over the existing directory dir, in
// that namespace only) and change its root there; tried in a short-lived
// child and remembered for the process once answered (false without asking
// when dir is not a directory).
bool texCanIsolate(const std::string& dir);

// How many runs in this process were answered by their child's exit notice
// rather than by its reaped end.
unsigned long texExitNotices();

// The steps of starting a process that can fail, the parent's before the
// child's (TexChildStep); a failure message names its step.
enum class TexStartStep : int {
    Ruleset,         // taking over the launch's rule set
    DocumentPipe,    // the pipe the document goes through
    NullDevice,      // the child's standard input and output
    ErrorOutput,     // the pipe that keeps the child's standard error
    HandoverSocket,  // the socket the child hands descriptors back on
    SyscallFilter,   // building the filter
    ErrorPipe,       // the pipe a failing child step reports on
    Spawn,           // starting the child
    ProcessHandle,   // the pidfd the child is watched through
    Child,           // one of the child's own steps
};

// For tests of start-up failure: the next TexProcess constructed fails at
// step as if the system had refused it (EMFILE), and at the child's step
// childStep (a TexChildStep) when step is TexStartStep::Child; then starting
// works again. texFailNoStart disarms a failure not yet met.
void texFailNextStart(TexStartStep step, int childStep = -1);
void texFailNoStart();

// How much of the child's standard error is kept: the pipe holds more, so a
// child that writes more loses the rest rather than waiting.
inline constexpr std::size_t kTexErrorOutputLimit = 4096;

class TexProcess {
  public:
    // The child reads its document from descriptor 3; standard input and
    // output are the null device, standard error a pipe whose first
    // kTexErrorOutputLimit bytes are kept (the child never waits on it). Throws std::runtime_error naming the
    // program and the step that failed when it cannot be started.
    explicit TexProcess(TexLaunch launch);
    // Kills the process group and reaps the child when it is still there
    // (a child held at its exit notice included); that waits until the
    // kernel has torn the process down.
    ~TexProcess();
    TexProcess(const TexProcess&) = delete;
    TexProcess& operator=(const TexProcess&) = delete;

    pid_t pid() const { return pid_; }
    // True once the child has ended or announced its exit, without waiting for it.
    bool hasEnded() const;
    // Writes document to the child, closes the pipe and waits until the child
    // ends or deadline passes; at the deadline the child is interrupted, so
    // that TeX closes its files as at an error, and a moment later the whole
    // group is killed. A child that announces its exit is answered at once
    // and held there: its status is the one it asked for, its files are
    // complete and stay as they are, and neither the group is killed nor the
    // child reaped here.
    // Returns how it ended; call at most once.
    TexOutcome finish(const std::string& document, std::chrono::steady_clock::time_point deadline);
    // Forgets the child without touching it: for a copy of this object that a
    // forked process inherited and must not act on.
    void abandon();
    // The directory a SendDir step handed over (owned by this object), -1
    // when there is none; it stays readable after the child has ended.
    int viewDir() const { return viewDirFd_.get(); }
    // What the child has written to its standard error so far, at most
    // kTexErrorOutputLimit bytes; never waits. Call after finish.
    std::string errorOutput();

  private:
    void killGroup();
    void interruptAndWait();
    TexOutcome reap();
    // Takes one exit notice; true when it is the child's own, with the
    // status it asked for in code, the child left waiting on it. Any other
    // notice is let go at once.
    bool takeExitNotice(int& code);

    pid_t pid_ = -1;
    TexFd pidfd_;
    TexFd listenerFd_;  // the exit notice's listener, none when the child has none
    TexFd docFd_;
    TexFd docProbeFd_;  // the pipe's read end, kept to count what the child left unread
    TexFd viewDirFd_;
    TexFd errorOutputFd_;  // the read end of the child's standard error
    bool reaped_ = false;
    bool exiting_ = false;  // held at its exit notice, not yet reaped
};

}  // namespace host
