#pragma once
// Engine processes started ahead of time: each has its own sandbox, exactly
// as a fresh run's, has loaded the format and waits for its document on its
// document pipe. A run takes the oldest, hands it the document and discards
// it: one process serves one request. Replacements are started, and
// finished runs' processes reaped and directories removed, by worker threads
// of the pool, off the request's path (fresh runs hand theirs over too);
// several start at once, since a start mostly waits for the kernel to build
// the child's view and then for the child to load its format. Workers run
// while they have work and end when they have none. The pool serves one
// configuration at a time (program, TeX directories, format and its kept
// copy, limits) and answers nothing for any other, so that the caller runs
// fresh.
//
// Its size follows demand: it keeps settings.poolSize processes while
// requests come apart, and when a request finds none waiting, or takes the
// last one or one still loading its format while others are being started,
// it doubles the number it keeps, up to its ceiling (texPoolCeiling: the
// cores, and the memory budget at what a waiting process takes, measured);
// and it starts one only while all its processes, typesetting and unreaped
// ones too, fit the budget. After kTexPoolQuietPeriod without a request
// it ends the extra waiting processes and keeps poolSize again.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/tex/texForkOwner.hh"
#include "host/tex/texFormatStore.hh"
#include "host/tex/texJob.hh"
#include "host/tex/texPoolCeiling.hh"
#include "host/tex/texProcess.hh"
#include "host/tex/texRun.hh"
#include "host/tex/texSandbox.hh"
#include "host/texEngine.h"

namespace host {

// How long the pool waits without a request before it falls back to
// poolSize processes: longer than the gaps between a plot's labels or a
// user's keystrokes, short enough that a burst's processes do not stay.
constexpr std::chrono::seconds kTexPoolQuietPeriod{3};
// Finished runs left to the workers at most, queued or being removed; a run
// finishing past it is reaped and removed by its own caller.
constexpr std::size_t kMaxFinishedRuns = 4;

// The pool's state at one moment, for tests and benchmarks.
struct TexPoolStats {
    int idleSize = 0;  // what it keeps when requests come apart: poolSize within the ceiling
    int target = 0;    // what it keeps now: idleSize, or more while demand is high
    int ceiling = 0;
    int waiting = 0;
    int starting = 0;
    int peak = 0;  // the most waiting plus starting at once since the last shutdown
    // The most engine processes it knew of when it started one (those
    // typesetting and those not yet reaped too), and what the budget holds.
    int peakEngines = 0;
    int budgetProcesses = 0;
    // What one waiting process is counted as against the memory budget:
    // kTexPoolProcessEstimate, or the largest resident size seen of one that
    // waited for its document when that is more.
    std::size_t processBytes = 0;
};

struct TexPoolKey {
    TexFormatKey format;
    std::string program;
    std::array<std::string, kTexDirectoryCount> texDirs;
    long long timeLimitMs = 0;
    std::size_t outputLimit = 0;
    std::size_t memoryLimit = 0;

    bool operator==(const TexPoolKey& o) const {
        return format == o.format && program == o.program && texDirs == o.texDirs && timeLimitMs == o.timeLimitMs &&
               outputLimit == o.outputLimit && memoryLimit == o.memoryLimit;
    }
};

TexPoolKey texPoolKey(const TexSite& site, const TexFormatKey& format, const TexEngineSettings& settings);

class TexEnginePool {
  public:
    static TexEnginePool& instance();
    ~TexEnginePool();

    // Runs job on a waiting process when the pool serves key, within the
    // request's deadline; nothing when it does not, or when no live process
    // waits and none is being started (a fresh run is then due). A process that died before it took
    // the document, or was killed from outside before it wrote its log
    // (TexRunResult::documentUnread), is replaced by the next; one that failed
    // on the document
    // is the request's answer. The replacement is started by a worker, and
    // more besides when the request shows the pool does not keep up.
    std::optional<TexRunResult> run(const TexPoolKey& key, const TexJob& job, const TexEngineSettings& settings,
                                    std::chrono::steady_clock::time_point deadline);
    // After a fresh run that succeeded: serve key from now on with
    // settings.poolSize processes (within the ceiling), started by workers
    // from the format kept for it; the caller does not wait for them.
    void prime(const TexSite& site, const TexPoolKey& key, const TexEngineSettings& settings);
    // Counts a run that the pool did not serve; true when that run shows the
    // pool is wanted: the second since the last shutdown, or the first when
    // settings.poolFromFirstRun, so that a process that typesets one formula
    // starts one engine.
    bool wantedAfterMiss(const TexEngineSettings& settings);
    // Hands a finished run's process and directory to the worker, which
    // reaps the process (waiting while the kernel tears it down) and then
    // removes the directory; the caller does not wait for either, unless
    // kMaxFinishedRuns are waiting for the worker already: it then does both
    // itself.
    void retire(std::unique_ptr<TexSandbox> sandbox, std::unique_ptr<TexProcess> process);
    // Ends every waiting process, forgets the configuration and the runs
    // counted; returns once the worker has reaped every finished run's
    // process, removed its directory and ended.
    void shutdown();
    // The waiting processes, oldest first, once the workers have started
    // what is due and reaped what they were given (waiting out a quiet
    // period is not waited for) and each of them has loaded its format
    // (looked at in /proc every millisecond): for tests, which then find
    // the pool as a request after a pause finds it.
    std::vector<pid_t> waitingPids();
    // Now, without waiting for the workers.
    TexPoolStats stats();

  private:
    struct Waiting {
        std::unique_ptr<TexSandbox> sandbox;
        std::unique_ptr<TexProcess> process;
    };
    struct Worker {
        std::unique_ptr<std::thread> thread;
        bool done = false;  // it has said it ends: only its return is left
    };

    TexEnginePool() = default;
    // Hands the workers a refill (when refill) and a finished run to remove,
    // starting as many workers as there are starts due (one for removals or a
    // quiet period to wait out).
    void scheduleLocked(bool refill, Waiting finished);
    void work(Worker* self);
    // Processes to start now for key_: short of the target, within the
    // budget of all the engine processes it knows of.
    int startsDueLocked() const;
    // Its processes that neither wait nor start: typesetting, or not yet reaped.
    int othersLocked() const;
    // Extra processes to end once the quiet period has passed.
    bool shrinkDueLocked() const;
    // True when no worker has a start or a removal left (or none runs).
    bool settledLocked() const;
    // The ceiling for the calling thread's cores and the budget, and the
    // idle size within it.
    void measureCeilingLocked();
    // Demand outran the refills: keep twice as many, up to the ceiling.
    void growLocked();
    void notePeakLocked();
    // served: the process was taken from the pool.
    void retire(std::unique_ptr<TexSandbox> sandbox, std::unique_ptr<TexProcess> process, bool served);
    std::size_t processBytesLocked() const;
    // A process started for the configuration given, or none when it cannot start.
    static Waiting start(const TexSite& site, const TexEngineSettings& settings, const std::string& format,
                         const std::string& kept);
    // Takes the workers out for joining, once they have been told there is
    // no configuration to refill.
    std::list<Worker> stopLocked();
    void joinDoneWorkersLocked();
    void adoptForkLocked();

    std::mutex mutex_;
    // Made anew in its storage in a fork, never destroyed: the parent's waiters are not there.
    std::unique_ptr<std::condition_variable> idle_ = std::make_unique<std::condition_variable>();
    // Wakes a worker waiting out the quiet period.
    std::unique_ptr<std::condition_variable> wake_ = std::make_unique<std::condition_variable>();
    std::list<Worker> workers_;    // a list, so that a worker's record stays where it is
    int running_ = 0;              // workers that have not said they end
    int starting_ = 0;             // starts under way
    int reaping_ = 0;              // workers removing finished runs: one at most
    std::size_t reapingRuns_ = 0;  // the finished runs it is removing
    int serving_ = 0;              // processes taken from the pool, typesetting
    int selfReaping_ = 0;          // finished runs their callers are reaping
    int budgetProcesses_ = 1;      // what the memory budget holds
    bool keeperWaiting_ = false;   // a worker waits out the quiet period
    bool refillDue_ = false;       // processes are to be started for key_
    std::vector<Waiting> finished_;
    // Counts the configurations served, so that a process started for an
    // older one is discarded.
    unsigned long generation_ = 0;
    std::string kept_;  // the kept format the workers start processes from
    std::optional<TexPoolKey> key_;
    TexSite site_;
    TexEngineSettings settings_;
    std::string format_;
    std::deque<Waiting> waiting_;
    int idleSize_ = 0;
    int target_ = 0;
    int ceiling_ = 0;
    int peak_ = 0;
    int peakEngines_ = 0;
    std::size_t measuredBytes_ = 0;  // the largest resident size seen of a waiting process
    std::chrono::steady_clock::time_point lastRequest_{};
    unsigned long misses_ = 0;
    TexForkOwner owner_;
};

}  // namespace host
