#pragma once
// Engine processes started ahead of time: each has its own sandbox, exactly
// as a fresh run's, has loaded the format and waits for its document on its
// document pipe. A run takes the oldest, hands it the document and discards
// it; a replacement is started as soon as the run is over, so that loading
// its format does not slow the run down. The pool serves one configuration
// at a time (program, TeX directories, format and its kept copy, limits) and
// answers nothing for any other, so that the caller runs fresh.

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    // the document is replaced by the next; one that failed on the document
    // is the request's answer.
    std::optional<TexRunResult> run(const TexPoolKey& key, const TexJob& job, const TexEngineSettings& settings,
                                    std::chrono::steady_clock::time_point deadline);
    // After a fresh run that succeeded: serve key from now on with
    // settings.poolSize processes, started from the format kept for it.
    void prime(const TexSite& site, const TexPoolKey& key, const TexEngineSettings& settings);
    // Counts a run that the pool did not serve; true when that run shows the
    // pool is wanted: the second since the last shutdown, or the first when
    // settings.poolFromFirstRun, so that a process that typesets one formula
    // starts one engine.
    bool wantedAfterMiss(const TexEngineSettings& settings);
    // Ends every waiting process, forgets the configuration and the runs
    // counted.
    void shutdown();
    // The waiting processes, oldest first.
    std::vector<pid_t> waitingPids();

  private:
    struct Waiting {
        std::unique_ptr<TexSandbox> sandbox;
        std::unique_ptr<TexProcess> process;
    };

    TexEnginePool() = default;
    void refillLocked();
    void adoptForkLocked();

    std::mutex mutex_;
    std::optional<TexPoolKey> key_;
    TexSite site_;
    TexEngineSettings settings_;
    std::string format_;
    std::deque<Waiting> waiting_;
    unsigned long misses_ = 0;
    TexForkOwner owner_;
};

}  // namespace host
