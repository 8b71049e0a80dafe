#pragma once
// How qvlabel is stopped from outside. SIGINT and SIGTERM ask it to stop at
// the next line boundary: what is being drawn is finished and put in place,
// nothing more is begun, and the command exits normally (removing its
// temporaries and TeX's run directories) with 128 plus the signal's number.
// SIGPIPE is ignored, so that a closed standard output is a write that
// fails and is reported, never a death that leaves a temporary behind.

#include <csignal>

namespace qvlabel {

// Exit status of a command that a broken standard output ended: what a shell
// reports for a program SIGPIPE ended.
constexpr int kExitBrokenPipe = 128 + SIGPIPE;

// Installs the handlers, once per process (a stop signal ignored when the
// process started stays ignored). When endsStandardInput, a stop
// also makes standard input read as ended, so that a batch reading it stops
// waiting for lines that may never come.
void installStopSignals(bool endsStandardInput);
// The signal that asked to stop, or 0.
int stopSignal();

// Blocks the stop signals in the calling thread while it lives: the threads
// started meanwhile inherit the mask, so the signals go to the thread that
// installed the handlers, which reads the input.
class StopSignalsBlocked {
  public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

  private:
    sigset_t saved_;
};

}  // namespace qvlabel
