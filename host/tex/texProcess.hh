#pragma once
// The TeX engine as a confined child process: started in its own process
// group with its sandbox applied before the program runs, handed its document
// through a pipe, waited for within a wall-clock limit, killed as a group when
// it overruns, and always reaped, so that no process outlives its owner.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace host {

// Everything the child needs, prepared before it is started.
struct TexLaunch {
    std::string program;                   // absolute path of the engine
    std::vector<std::string> arguments;    // after the program name
    std::vector<std::string> environment;  // the whole environment, NAME=value
    std::string workDir;
    int ruleset = -1;  // from makeTexRuleset or -1; start() closes it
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
    bool succeeded() const { return end == TexEnd::Exited && code == 0; }
};

class TexProcess {
  public:
    // The child reads its document from descriptor 3; standard input, output
    // and error are the null device. Throws std::runtime_error naming the
    // program when it cannot be started.
    explicit TexProcess(TexLaunch launch);
    // Kills the process group and reaps the child when it is still there.
    ~TexProcess();
    TexProcess(const TexProcess&) = delete;
    TexProcess& operator=(const TexProcess&) = delete;

    pid_t pid() const { return pid_; }
    // True once the child has ended, without waiting for it.
    bool hasEnded() const;
    // Writes document to the child, closes the pipe and waits until the child
    // ends or deadline passes; at the deadline the child is interrupted, so
    // that TeX closes its files as at an error, and a moment later the whole
    // group is killed.
    // Returns how it ended; call at most once.
    TexOutcome finish(const std::string& document, std::chrono::steady_clock::time_point deadline);
    // Forgets the child without touching it: for a copy of this object that a
    // forked process inherited and must not act on.
    void abandon();

  private:
    void killGroup();
    void interruptAndWait();
    TexOutcome reap();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int docFd_ = -1;
    bool reaped_ = false;
};

}  // namespace host
