// The handler runs on a signal: it only stores the number and, when asked,
// puts /dev/null (opened beforehand) on standard input, both safe there.
#include "tools/StopSignals.hh"

#include <atomic>
#include <initializer_list>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace qvlabel {
namespace {

// Lock-free, so that the handler may store it and any thread read it.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop signal is stored by a signal handler");
int emptyInput = -1;  // /dev/null, put on standard input at a stop

void onStop(int signal) {
    int none = 0;
    received.compare_exchange_strong(none, signal);
    if (emptyInput >= 0) ::dup2(emptyInput, STDIN_FILENO);
}

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void installStopSignals(bool endsStandardInput) {
    if (endsStandardInput && emptyInput < 0) emptyInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    struct sigaction stop = {};
    stop.sa_handler = onStop;
    sigemptyset(&stop.sa_mask);
    // No SA_RESTART: a read waiting for input returns, and finds it ended.
    // A signal ignored from the start stays ignored: a shell runs its
    // background jobs so, to keep the terminal's SIGINT from them.
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &stop, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

int stopSignal() { return received.load(); }

StopSignalsBlocked::StopSignalsBlocked() {
    const sigset_t set = stopSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

StopSignalsBlocked::~StopSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace qvlabel
