#pragma once
// How many engine processes the pool may hold at once (waiting, or being
// started): no more than the cores this thread may run on, since each start
// and each format load keeps one busy, and no more than the memory budget
// holds at what one waiting process takes. Also what a look at a process in
// /proc tells the pool: whether it waits for its document yet, and its
// resident memory.

#include <cstddef>

#include <sys/types.h>

namespace host {

constexpr int kMaxTexPoolSize = 16;

// What one waiting process is counted as until the pool has measured one of
// its own: a pdfTeX that has loaded the preloaded LaTeX format and waits on
// its document pipe was measured at 35 to 41 MB resident (31 to 37 MB
// proportional, nearly all of it private: the format's memory arrays, on huge
// pages where the machine gives them), rounded up for larger formats.
constexpr std::size_t kTexPoolProcessEstimate = std::size_t{48} << 20;

// The cores the calling thread may run on (its affinity mask), at least 1.
int texUsableCores();

// The most processes a pool may hold: min(cores, budget / processBytes,
// kMaxTexPoolSize), and at least 1 so that a process larger than measured
// before never switches a pool that is on off.
int texPoolCeiling(std::size_t budget, std::size_t processBytes, int cores);

struct TexProcessLook {
    bool found = false;  // /proc has the process
    // Its state: 'S' (sleeping) for a started engine waiting for its
    // document; 'R' or 'D' while it loads its format; 'Z' once it has died.
    char state = 0;
    std::size_t residentBytes = 0;
};

// One read of /proc/<pid>/stat; never throws.
TexProcessLook lookAtTexProcess(pid_t pid);

// True for a started engine that is still at work before its document:
// loading its format, so a request handed to it waits for that.
inline bool texStillLoading(const TexProcessLook& look) {
    return look.found && (look.state == 'R' || look.state == 'D');
}

}  // namespace host
