#include "host/tex/texPool.hh"

#include <cstdlib>
#include <new>

namespace host {

TexPoolKey texPoolKey(const TexSite& site, const TexFormatKey& format, const TexEngineSettings& settings) {
    TexPoolKey key;
    key.format = format;
    key.program = site.program;
    key.texDirs = site.texDirs;
    key.timeLimitMs = static_cast<long long>(settings.timeLimit.count());
    key.outputLimit = settings.outputLimit;
    key.memoryLimit = settings.memoryLimit;
    return key;
}

TexEnginePool& TexEnginePool::instance() {
    static TexEnginePool pool;
    return pool;
}

TexEnginePool::~TexEnginePool() {
    std::unique_ptr<std::thread> worker;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        adoptForkLocked();
        worker = stopLocked();
    }
    if (worker && worker->joinable()) worker->join();
    waiting_.clear();
    finished_.clear();
}

void TexEnginePool::adoptForkLocked() {
    if (!owner_.adopt()) return;
    const auto abandon = [](Waiting& w) {
        if (w.process) w.process->abandon();
        if (w.sandbox) w.sandbox->abandon();
    };
    for (Waiting& w : finished_) abandon(w);
    for (Waiting& w : waiting_) abandon(w);
    finished_.clear();
    waiting_.clear();
    key_.reset();
    ++generation_;
    // The parent's worker and its waiters are not in this process: their
    // records are never joined, signalled or destroyed, but made anew in
    // their own storage, so that nothing of them is left unreachable.
    if (worker_) new (worker_.get()) std::thread();  // not joinable: safe to destroy
    worker_.reset();
    new (idle_.get()) std::condition_variable();
    working_ = false;
    refillDue_ = false;
}

void TexEnginePool::scheduleLocked(bool refill, Waiting finished) {
    if (refill && key_) {
        kept_ = TexFormatStore::instance().kept(key_->format);
        refillDue_ = !kept_.empty();
    }
    if (finished.sandbox || finished.process) finished_.push_back(std::move(finished));
    if (working_ || (!refillDue_ && finished_.empty())) return;  // a running worker looks again before it ends
    // A worker that said it is done only has its return left.
    if (worker_ && worker_->joinable()) worker_->join();
    // The worker uses other objects that live until the process exits; it is
    // stopped before any of them is destroyed, the first time it starts
    // being after they were made.
    static const bool stopsAtExit = std::atexit([] { TexEnginePool::instance().shutdown(); }) == 0;
    (void)stopsAtExit;
    try {
        worker_ = std::make_unique<std::thread>(&TexEnginePool::work, this);
        working_ = true;
    } catch (const std::exception&) {
        // No thread: the next request or the shutdown tries again.
        worker_.reset();
    }
}

TexEnginePool::Waiting TexEnginePool::start(const TexSite& site, const TexEngineSettings& settings,
                                            const std::string& format, const std::string& kept) {
    Waiting w;
    try {
        w.sandbox = std::make_unique<TexSandbox>(settings.scratchDirectory, site, format);
        w.sandbox->stageFormat(kept);
        w.process = std::make_unique<TexProcess>(w.sandbox->launch(site, settings));
    } catch (const std::exception&) {
        w = Waiting();  // a pool that cannot start leaves the runs to fresh processes
    }
    return w;
}

void TexEnginePool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (refillDue_ && key_ && waiting_.size() < static_cast<std::size_t>(settings_.poolSize)) {
            // Started without the lock, so that requests take waiting
            // processes meanwhile; kept only if the configuration is still
            // the one it was started for.
            const unsigned long generation = generation_;
            const TexSite site = site_;
            const TexEngineSettings settings = settings_;
            const std::string format = format_, kept = kept_;
            lock.unlock();
            Waiting w = start(site, settings, format, kept);
            lock.lock();
            if (!w.process) {
                refillDue_ = false;
            } else if (generation == generation_ && key_ &&
                       waiting_.size() < static_cast<std::size_t>(settings_.poolSize)) {
                waiting_.push_back(std::move(w));
                idle_->notify_all();
            } else {
                finished_.push_back(std::move(w));
            }
            continue;
        }
        // After the refill, which the next request waits for: a reap only
        // waits for the kernel to finish tearing a process down.
        if (!finished_.empty()) {
            std::vector<Waiting> done = std::move(finished_);
            finished_.clear();
            lock.unlock();
            done.clear();  // reaps the finished runs' processes and removes their directories
            lock.lock();
            continue;
        }
        refillDue_ = false;
        working_ = false;
        idle_->notify_all();
        return;
    }
}

std::unique_ptr<std::thread> TexEnginePool::stopLocked() {
    key_.reset();
    ++generation_;
    refillDue_ = false;
    return std::move(worker_);
}

std::optional<TexRunResult> TexEnginePool::run(const TexPoolKey& key, const TexJob& job,
                                               const TexEngineSettings& settings,
                                               std::chrono::steady_clock::time_point deadline) {
    // A process killed after the last look at it is only found out when it
    // is handed the document; the next one is then tried, up to as many as
    // the pool holds, and all within the one deadline.
    for (int attempt = 0; attempt <= kMaxTexPoolSize && std::chrono::steady_clock::now() < deadline; ++attempt) {
        Waiting taken;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            adoptForkLocked();
            if (!key_ || !(*key_ == key)) return std::nullopt;
            // Back-to-back misses: a replacement already being started
            // serves sooner than a fresh run would; without one, a fresh
            // run is due.
            const bool underway = working_ && refillDue_;
            // The replacement starts while this run typesets.
            scheduleLocked(true, Waiting());
            for (;;) {
                while (!waiting_.empty() && !taken.process) {
                    Waiting front = std::move(waiting_.front());
                    waiting_.pop_front();
                    if (!front.process->hasEnded()) {
                        taken = std::move(front);
                    } else {
                        // One that died while waiting is the worker's to reap.
                        scheduleLocked(false, std::move(front));
                    }
                }
                if (taken.process || !underway || !working_ || !refillDue_ ||
                    idle_->wait_until(lock, deadline) == std::cv_status::timeout)
                    break;
            }
            if (!taken.process) return std::nullopt;
        }
        TexRunResult result = finishTexRun(*taken.sandbox, *taken.process, job.text, settings, deadline);
        // Reaping the process and removing its directory are the worker's.
        retire(std::move(taken.sandbox), std::move(taken.process));
        if (!result.documentUnread) return result;
    }
    return std::nullopt;
}

void TexEnginePool::retire(std::unique_ptr<TexSandbox> sandbox, std::unique_ptr<TexProcess> process) {
    Waiting finished{std::move(sandbox), std::move(process)};
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        adoptForkLocked();
        if (finished_.size() < kMaxFinishedRuns) {
            scheduleLocked(false, std::move(finished));
            return;
        }
        // The worker is behind (busy starting replacements): handing it more
        // would let directories, zombies and descriptors pile up without
        // bound however many threads render.
        scheduleLocked(false, Waiting());
    }
    finished = Waiting();  // reaps the process and removes the directory here
}

void TexEnginePool::prime(const TexSite& site, const TexPoolKey& key, const TexEngineSettings& settings) {
    std::deque<Waiting> stale;
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    if (!key_ || !(*key_ == key)) {
        stale.swap(waiting_);
        key_ = key;
        ++generation_;
        site_ = site;
        settings_ = settings;
        format_ = key.format.format;
    }
    for (Waiting& w : stale) scheduleLocked(false, std::move(w));
    // Started here, so that the next miss finds them; the run that primed
    // the pool has its answer already.
    const std::string kept = TexFormatStore::instance().kept(key.format);
    while (!kept.empty() && waiting_.size() < static_cast<std::size_t>(settings_.poolSize)) {
        Waiting w = start(site_, settings_, format_, kept);
        if (!w.process) break;
        waiting_.push_back(std::move(w));
    }
}

bool TexEnginePool::wantedAfterMiss(const TexEngineSettings& settings) {
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    ++misses_;
    return settings.poolFromFirstRun || misses_ >= 2;
}

void TexEnginePool::shutdown() {
    std::deque<Waiting> ended;
    std::unique_ptr<std::thread> worker;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        adoptForkLocked();
        ended.swap(waiting_);
        worker = stopLocked();
        misses_ = 0;
    }
    ended.clear();
    if (worker && worker->joinable()) worker->join();
    // What was handed over while no worker could run.
    std::vector<Waiting> left;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!working_) left.swap(finished_);
    }
}

std::vector<pid_t> TexEnginePool::waitingPids() {
    std::unique_lock<std::mutex> lock(mutex_);
    adoptForkLocked();
    idle_->wait(lock, [&] { return !working_; });
    std::vector<pid_t> pids;
    for (const Waiting& w : waiting_) pids.push_back(w.process->pid());
    return pids;
}

}  // namespace host
