#pragma once
// Engine processes started ahead of time: each has its own sandbox, exactly
// as a fresh run's, has loaded the format and waits for its document on its
// document pipe. A run takes the oldest, hands it the document and discards
// it. Replacements are started, and finished runs' processes reaped and
// directories removed, by a worker thread of the pool, off the request's
// path (fresh runs hand theirs over too); the worker runs
// while it has work and ends when it has none. The pool serves one configuration
// at a time (program, TeX directories, format and its kept copy, limits) and
// answers nothing for any other, so that the caller runs fresh.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/tex/texForkOwner.hh"
#include "host/tex/texFormatStore.hh"
#include "host/tex/texJob.hh"
#include "host/tex/texProcess.hh"
#include "host/tex/texRun.hh"
#include "host/tex/texSandbox.hh"
#include "host/texEngine.h"

namespace host {

constexpr int kMaxTexPoolSize = 16;
// Finished runs left to the worker at most; a run finishing past it is
// reaped and removed by its own caller.
constexpr std::size_t kMaxFinishedRuns = 4;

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
    // waits (a fresh run is then due). A process that died before it took
    // the document, or was killed from outside before it wrote its log
    // (TexRunResult::documentUnread), is replaced by the next; one that failed
    // on the document
    // is the request's answer. The replacement is started by the worker.
    std::optional<TexRunResult> run(const TexPoolKey& key, const TexJob& job, const TexEngineSettings& settings,
                                    std::chrono::steady_clock::time_point deadline);
    // After a fresh run that succeeded: serve key from now on with
    // settings.poolSize processes, started now from the format kept for it.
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
    // The waiting processes, oldest first, once the worker has done what it
    // was given.
    std::vector<pid_t> waitingPids();

  private:
    struct Waiting {
        std::unique_ptr<TexSandbox> sandbox;
        std::unique_ptr<TexProcess> process;
    };

    TexEnginePool() = default;
    // Hands the worker a refill (when refill) and a finished run to remove,
    // starting the worker when it is not running.
    void scheduleLocked(bool refill, Waiting finished);
    void work();
    // A process started for the configuration given, or none when it cannot start.
    static Waiting start(const TexSite& site, const TexEngineSettings& settings, const std::string& format,
                         const std::string& kept);
    // Takes the worker out for joining, once it has been told there is no
    // configuration to refill.
    std::unique_ptr<std::thread> stopLocked();
    void adoptForkLocked();

    std::mutex mutex_;
    // Made anew in its storage in a fork, never destroyed: the parent's waiters are not there.
    std::unique_ptr<std::condition_variable> idle_ = std::make_unique<std::condition_variable>();
    std::unique_ptr<std::thread> worker_;
    bool working_ = false;    // the worker runs and has not yet said it is done
    bool refillDue_ = false;  // processes are to be started for key_
    std::vector<Waiting> finished_;
    // Counts the configurations served, so that a process started for an
    // older one is discarded.
    unsigned long generation_ = 0;
    std::string kept_;  // the kept format the worker starts processes from
    std::optional<TexPoolKey> key_;
    TexSite site_;
    TexEngineSettings settings_;
    std::string format_;
    std::deque<Waiting> waiting_;
    unsigned long misses_ = 0;
    TexForkOwner owner_;
};

}  // namespace host
