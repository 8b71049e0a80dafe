#include "host/tex/texPool.hh"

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
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    waiting_.clear();
}

void TexEnginePool::adoptForkLocked() {
    if (!owner_.adopt()) return;
    for (Waiting& w : waiting_) {
        w.process->abandon();
        w.sandbox->abandon();
    }
    waiting_.clear();
    key_.reset();
}

void TexEnginePool::refillLocked() {
    const std::string kept = TexFormatStore::instance().kept(key_->format);
    if (kept.empty()) return;
    while (waiting_.size() < static_cast<std::size_t>(settings_.poolSize)) {
        try {
            Waiting w;
            w.sandbox = std::make_unique<TexSandbox>(settings_.scratchDirectory, site_, format_);
            w.sandbox->stageFormat(kept);
            w.process = std::make_unique<TexProcess>(w.sandbox->launch(site_, settings_));
            waiting_.push_back(std::move(w));
        } catch (const std::exception&) {
            return;  // a pool that cannot start leaves the runs to fresh processes
        }
    }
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
            const std::lock_guard<std::mutex> lock(mutex_);
            adoptForkLocked();
            if (!key_ || !(*key_ == key)) return std::nullopt;
            while (!waiting_.empty() && !taken.process) {
                Waiting front = std::move(waiting_.front());
                waiting_.pop_front();
                if (!front.process->hasEnded()) taken = std::move(front);
                // One that died while waiting is reaped and removed here.
            }
            if (!taken.process) {
                refillLocked();
                return std::nullopt;
            }
        }
        // The replacement starts while this run typesets: starting it costs
        // this thread about as long as the run itself, and its format loads
        // on another processor.
        bool refilled = false;
        const auto refill = [&] {
            refilled = true;
            const std::lock_guard<std::mutex> lock(mutex_);
            if (key_ && *key_ == key) refillLocked();
        };
        TexRunResult result = finishTexRun(*taken.sandbox, *taken.process, job.text, settings, deadline, refill);
        taken = Waiting();
        if (!refilled) refill();  // the child never took the whole document
        if (!result.documentUnread) return result;
    }
    return std::nullopt;
}

void TexEnginePool::prime(const TexSite& site, const TexPoolKey& key, const TexEngineSettings& settings) {
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    if (!key_ || !(*key_ == key)) {
        waiting_.clear();
        key_ = key;
        site_ = site;
        settings_ = settings;
        format_ = key.format.format;
    }
    refillLocked();
}

bool TexEnginePool::wantedAfterMiss(const TexEngineSettings& settings) {
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    ++misses_;
    return settings.poolFromFirstRun || misses_ >= 2;
}

void TexEnginePool::shutdown() {
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    waiting_.clear();
    key_.reset();
    misses_ = 0;
}

std::vector<pid_t> TexEnginePool::waitingPids() {
    const std::lock_guard<std::mutex> lock(mutex_);
    adoptForkLocked();
    std::vector<pid_t> pids;
    for (const Waiting& w : waiting_) pids.push_back(w.process->pid());
    return pids;
}

}  // namespace host
