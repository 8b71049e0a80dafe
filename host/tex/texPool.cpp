#include "host/tex/texPool.hh"

#include <algorithm>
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
    std::list<Worker> workers;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        adoptForkLocked();
        workers = stopLocked();
    }
    for (Worker& w : workers)
        if (w.thread && w.thread->joinable()) w.thread->join();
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
    // The parent's workers and waiters are not in this process: their
    // records are never joined, signalled or destroyed, but made anew in
    // their own storage, so that nothing of them is left unreachable.
    for (Worker& w : workers_)
        if (w.thread) new (w.thread.get()) std::thread();  // not joinable: safe to destroy
    workers_.clear();
    new (idle_.get()) std::condition_variable();
    new (wake_.get()) std::condition_variable();
    running_ = starting_ = reaping_ = 0;
    reapingRuns_ = 0;
    serving_ = selfReaping_ = 0;
    keeperWaiting_ = false;
    refillDue_ = false;
    idleSize_ = target_ = ceiling_ = peak_ = peakEngines_ = 0;
}

int TexEnginePool::startsDueLocked() const {
    if (!refillDue_ || !key_) return 0;
    const int pooled = static_cast<int>(waiting_.size()) + starting_;
    // The budget holds every engine process the pool knows of: besides the
    // waiting and starting ones, those typesetting and those not yet reaped.
    return std::max(0, std::min(target_ - pooled, budgetProcesses_ - pooled - othersLocked()));
}

int TexEnginePool::othersLocked() const {
    return serving_ + static_cast<int>(finished_.size() + reapingRuns_) + selfReaping_;
}

bool TexEnginePool::shrinkDueLocked() const {
    return key_ && (target_ > idleSize_ || static_cast<int>(waiting_.size()) > idleSize_);
}

bool TexEnginePool::settledLocked() const {
    return running_ == 0 || (starting_ == 0 && reaping_ == 0 && startsDueLocked() == 0 && finished_.empty());
}

void TexEnginePool::measureCeilingLocked() {
    ceiling_ = texPoolCeiling(settings_.poolMemoryBudget, processBytesLocked(), texUsableCores());
    budgetProcesses_ = static_cast<int>(
        std::max<std::size_t>(1, std::min<std::size_t>(settings_.poolMemoryBudget / processBytesLocked(), 1024)));
    idleSize_ = std::min(settings_.poolSize, ceiling_);
}

void TexEnginePool::growLocked() {
    measureCeilingLocked();
    target_ = std::min(ceiling_, std::max(2 * target_, idleSize_ + 1));
}

std::size_t TexEnginePool::processBytesLocked() const {
    // Never under the estimate: processes of one format differ by a few
    // megabytes, and one measured small must not let more in than fit.
    return std::max(measuredBytes_, kTexPoolProcessEstimate);
}

void TexEnginePool::notePeakLocked() {
    const int pooled = static_cast<int>(waiting_.size()) + starting_;
    peak_ = std::max(peak_, pooled);
    peakEngines_ = std::max(peakEngines_, pooled + othersLocked());
}

void TexEnginePool::joinDoneWorkersLocked() {
    // A worker that said it ends only has its return left.
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        if (it->thread && it->thread->joinable()) it->thread->join();
        it = workers_.erase(it);
    }
}

void TexEnginePool::scheduleLocked(bool refill, Waiting finished) {
    if (refill && key_) {
        kept_ = TexFormatStore::instance().kept(key_->format);
        refillDue_ = !kept_.empty();
    }
    if (finished.sandbox || finished.process) finished_.push_back(std::move(finished));
    joinDoneWorkersLocked();
    int wanted = startsDueLocked();
    if (wanted == 0 && (!finished_.empty() || shrinkDueLocked())) wanted = 1;
    // Idle workers, the one waiting out a quiet period among them, look
    // again before they end.
    int free = running_ - starting_ - reaping_;
    if (free > 0) wake_->notify_all();
    // The workers use other objects that live until the process exits; they
    // are stopped before any of them is destroyed, the first time one starts
    // being after they were made.
    static const bool stopsAtExit = std::atexit([] { TexEnginePool::instance().shutdown(); }) == 0;
    (void)stopsAtExit;
    // Starts beyond the ceiling are not due; one more worker may be reaping.
    while (free < wanted && running_ <= kMaxTexPoolSize) {
        workers_.emplace_back();
        Worker* worker = &workers_.back();
        try {
            worker->thread = std::make_unique<std::thread>(&TexEnginePool::work, this, worker);
        } catch (const std::exception&) {
            // No thread: the next request or the shutdown tries again.
            workers_.pop_back();
            break;
        }
        ++running_;
        ++free;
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

void TexEnginePool::work(Worker* self) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (startsDueLocked() > 0) {
            // Started without the lock, so that requests take waiting
            // processes and other workers start theirs meanwhile; kept only
            // if the configuration is still the one it was started for.
            ++starting_;
            notePeakLocked();
            const unsigned long generation = generation_;
            const TexSite site = site_;
            const TexEngineSettings settings = settings_;
            const std::string format = format_, kept = kept_;
            lock.unlock();
            Waiting w = start(site, settings, format, kept);
            lock.lock();
            --starting_;
            if (!w.process) {
                refillDue_ = false;
            } else if (generation == generation_ && key_ && static_cast<int>(waiting_.size()) < target_) {
                waiting_.push_back(std::move(w));
            } else {
                finished_.push_back(std::move(w));
            }
            idle_->notify_all();
            continue;
        }
        // After the refill, which the next request waits for: a reap only
        // waits for the kernel to finish tearing a process down. One worker
        // reaps at a time, so that what is being reaped stays bounded as the
        // queue is.
        if (!finished_.empty() && reaping_ == 0) {
            std::vector<Waiting> done = std::move(finished_);
            finished_.clear();
            ++reaping_;
            reapingRuns_ = done.size();
            lock.unlock();
            done.clear();  // reaps the finished runs' processes and removes their directories
            lock.lock();
            --reaping_;
            reapingRuns_ = 0;
            idle_->notify_all();
            continue;
        }
        if (shrinkDueLocked() && !keeperWaiting_) {
            const auto quietEnd = lastRequest_ + kTexPoolQuietPeriod;
            if (std::chrono::steady_clock::now() < quietEnd) {
                keeperWaiting_ = true;
                wake_->wait_until(lock, quietEnd);
                keeperWaiting_ = false;
                continue;
            }
            // Quiet: the newest extra processes end, the oldest serve on.
            target_ = idleSize_;
            std::vector<Waiting> extra;
            while (static_cast<int>(waiting_.size()) > target_) {
                extra.push_back(std::move(waiting_.back()));
                waiting_.pop_back();
            }
            ++reaping_;
            lock.unlock();
            extra.clear();
            lock.lock();
            --reaping_;
            idle_->notify_all();
            continue;
        }
        self->done = true;
        --running_;
        idle_->notify_all();
        return;
    }
}

std::list<TexEnginePool::Worker> TexEnginePool::stopLocked() {
    key_.reset();
    ++generation_;
    refillDue_ = false;
    wake_->notify_all();
    return std::move(workers_);
}

std::optional<TexRunResult> TexEnginePool::run(const TexPoolKey& key, const TexJob& job,
                                               const TexEngineSettings& settings,
                                               std::chrono::steady_clock::time_point deadline) {
    // A process killed after the last look at it is only found out when it
    // is handed the document; the next one is then tried, up to as many as
    // the pool holds, and all within the one deadline. Only the first try
    // tells of demand: a retry follows a death, not a request.
    for (int attempt = 0; attempt <= kMaxTexPoolSize && std::chrono::steady_clock::now() < deadline; ++attempt) {
        Waiting taken;
        bool grown = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            adoptForkLocked();
            if (!key_ || !(*key_ == key)) return std::nullopt;
            // Back-to-back misses: a replacement already being started
            // serves sooner than a fresh run would; without one, a fresh
            // run is due.
            const bool underway = starting_ > 0 || startsDueLocked() > 0;
            const bool noneWaiting = waiting_.empty();
            if (attempt == 0) lastRequest_ = std::chrono::steady_clock::now();
            bool scheduled = false;
            for (;;) {
                while (!waiting_.empty() && !taken.process) {
                    Waiting front = std::move(waiting_.front());
                    waiting_.pop_front();
                    if (!front.process->hasEnded()) {
                        taken = std::move(front);
                        ++serving_;
                    } else {
                        // One that died while waiting is the workers' to reap.
                        scheduleLocked(false, std::move(front));
                    }
                }
                const bool grow =
                    attempt == 0 && !grown && (noneWaiting || (taken.process && waiting_.empty() && starting_ > 0));
                if (grow) {
                    growLocked();
                    grown = true;
                }
                // The replacement starts while this run typesets. Asked
                // once: a start that failed is not retried for this request.
                if (!scheduled || grow) scheduleLocked(true, Waiting());
                scheduled = true;
                if (taken.process || !underway || (starting_ == 0 && startsDueLocked() == 0) ||
                    idle_->wait_until(lock, deadline) == std::cv_status::timeout)
                    break;
            }
            if (!taken.process) return std::nullopt;
        }
        // One still loading its format makes this request wait: the refills
        // do not keep up (unless it died, which is no demand). One that
        // waits tells what a process takes. Looked at before the document
        // goes: the write wakes a waiting process, which then reads as
        // running, as one still loading does.
        const TexProcessLook look = lookAtTexProcess(taken.process->pid());
        if (attempt == 0 && look.state == 'S') {
            const std::lock_guard<std::mutex> lock(mutex_);
            measuredBytes_ = std::max(measuredBytes_, look.residentBytes);
        }
        TexRunResult result = finishTexRun(*taken.sandbox, *taken.process, job.text, settings, deadline);
        // Reaping the process and removing its directory are the workers'.
        retire(std::move(taken.sandbox), std::move(taken.process), true);
        if (attempt == 0 && !grown && texStillLoading(look) && !result.documentUnread) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (key_ && *key_ == key) {
                growLocked();
                scheduleLocked(true, Waiting());
            }
        }
        if (!result.documentUnread) return result;
    }
    return std::nullopt;
}

void TexEnginePool::retire(std::unique_ptr<TexSandbox> sandbox, std::unique_ptr<TexProcess> process) {
    retire(std::move(sandbox), std::move(process), false);
}

void TexEnginePool::retire(std::unique_ptr<TexSandbox> sandbox, std::unique_ptr<TexProcess> process, bool served) {
    Waiting finished{std::move(sandbox), std::move(process)};
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        adoptForkLocked();
        // Counted as serving until it is counted as finished, in one step.
        if (served && serving_ > 0) --serving_;
        if (finished_.size() + reapingRuns_ < kMaxFinishedRuns) {
            scheduleLocked(false, std::move(finished));
            return;
        }
        // The workers are behind (busy starting replacements): handing them
        // more would let directories, zombies and descriptors pile up
        // without bound however many threads render.
        ++selfReaping_;
        scheduleLocked(false, Waiting());
    }
    finished = Waiting();  // reaps the process and removes the directory here
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    if (selfReaping_ > 0) --selfReaping_;
    scheduleLocked(false, Waiting());
}

void TexEnginePool::prime(const TexSite& site, const TexPoolKey& key, const TexEngineSettings& settings) {
    std::deque<Waiting> stale;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        adoptForkLocked();
        if (!key_ || !(*key_ == key)) {
            stale.swap(waiting_);
            key_ = key;
            ++generation_;
            site_ = site;
            settings_ = settings;
            format_ = key.format.format;
            measuredBytes_ = 0;
            target_ = 0;
        }
        measureCeilingLocked();
        target_ = std::max(target_, idleSize_);
        lastRequest_ = std::chrono::steady_clock::now();
        for (Waiting& w : stale) scheduleLocked(false, std::move(w));
        stale.clear();
        // Started by the workers, in parallel: the run that primed the pool
        // has its answer already, and the next miss waits for a start under
        // way rather than run fresh.
        scheduleLocked(true, Waiting());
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
    std::list<Worker> workers;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        adoptForkLocked();
        ended.swap(waiting_);
        workers = stopLocked();
        misses_ = 0;
        idleSize_ = target_ = ceiling_ = peak_ = peakEngines_ = 0;
        measuredBytes_ = 0;
    }
    ended.clear();
    for (Worker& w : workers)
        if (w.thread && w.thread->joinable()) w.thread->join();
    // What was handed over while no worker could run.
    std::vector<Waiting> left;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (running_ == 0) left.swap(finished_);
    }
}

std::vector<pid_t> TexEnginePool::waitingPids() {
    for (;;) {
        std::vector<pid_t> pids;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            adoptForkLocked();
            idle_->wait(lock, [&] { return settledLocked(); });
            for (const Waiting& w : waiting_) pids.push_back(w.process->pid());
        }
        // Loading is the child's own work: nothing to be told of, only looked at.
        const bool loading =
            std::any_of(pids.begin(), pids.end(), [](pid_t pid) { return texStillLoading(lookAtTexProcess(pid)); });
        if (!loading) return pids;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TexPoolStats TexEnginePool::stats() {
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    TexPoolStats s;
    s.idleSize = idleSize_;
    s.target = target_;
    s.ceiling = ceiling_;
    s.waiting = static_cast<int>(waiting_.size());
    s.starting = starting_;
    s.peak = peak_;
    s.peakEngines = peakEngines_;
    s.budgetProcesses = budgetProcesses_;
    s.processBytes = processBytesLocked();
    return s;
}

}  // namespace host
