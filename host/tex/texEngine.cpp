#include "host/texEngine.h"

#include <atomic>
#include <filesystem>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "host/installation.h"
#include "host/tex/texFormatStore.hh"
#include "host/tex/texHeadFormat.hh"
#include "host/tex/texJob.hh"
#include "host/tex/texLandlock.hh"
#include "host/tex/texPool.hh"
#include "host/tex/texProcess.hh"
#include "host/tex/texRun.hh"
#include "host/tex/texSandbox.hh"

namespace host {

namespace {

constexpr std::size_t kMinMemoryLimit = std::size_t{64} << 20;
constexpr const char* kUnusableSource = "the TeX source is too long or does not begin with %& and a format name";
constexpr const char* kNoFileRules =
    "TeX engine not run: this kernel cannot confine its file access (no Landlock); set requireFileRules to false "
    "to run it without";

std::atomic<unsigned long> runCounter{0};

struct SettingsStore {
    std::mutex mutex;
    TexEngineSettings settings;
};

SettingsStore& settingsStore() {
    static SettingsStore store;
    return store;
}

// The format that holds a format's documents' common head already read: the
// engine runs on it wherever the installation has it.
constexpr const char* kPreloadedFormatSuffix = "-preloaded";
// What the preloaded format's errors about a document that does not begin
// with the head it holds all name (texTree/preload.tex): such a document runs
// on the plain format.
constexpr const char* kPreloadRefused = "PreloadedHead";

TexRunResult freshRun(const TexSite& site, const TexJob& job, const TexFormatKey& formatKey, TexFileOpener& opener,
                      const TexEngineSettings& settings, std::chrono::steady_clock::time_point deadline) {
    auto sandbox = std::make_unique<TexSandbox>(settings.scratchDirectory, site, formatKey.format);
    TexFormatStore::instance().stage(*sandbox, formatKey, opener);
    auto process = std::make_unique<TexProcess>(sandbox->launch(site, settings));
    TexRunResult result = finishTexRun(*sandbox, *process, job.text, settings, deadline);
    // The process may still be exiting: waiting for it is the pool's worker's.
    TexEnginePool::instance().retire(std::move(sandbox), std::move(process));
    return result;
}

bool refusedByPreloadedFormat(const TexRunResult& result) {
    if (result.succeeded) return false;
    if (result.failure.stop == TexStop::Startup) return true;
    if (result.failure.stop != TexStop::Error) return false;
    // Only the error's own line: its context may quote the document.
    const std::string& message = result.failure.message;
    const std::size_t mark = message.rfind("! ", 0) == 0 ? 0 : message.find("\n! ");
    if (mark == std::string::npos) return false;
    const std::string line = message.substr(mark, message.find('\n', mark + 1) - mark);
    return line.find(kPreloadRefused) != std::string::npos;
}

// A run on a waiting process of the pool when it serves formatKey.
std::optional<TexRunResult> pooledRun(const TexSite& site, const TexJob& job, const TexFormatKey& formatKey,
                                      const TexEngineSettings& settings,
                                      std::chrono::steady_clock::time_point deadline) {
    if (settings.poolSize <= 0) return std::nullopt;
    return TexEnginePool::instance().run(texPoolKey(site, formatKey, settings), job, settings, deadline);
}

// A fresh run on the format of formatKey. When mayPool, the pool is started
// for the format once it is wanted, and only from a format that typeset
// something.
TexRunResult freshRunThenPool(const TexSite& site, const TexJob& job, const TexFormatKey& formatKey,
                              TexFileOpener& opener, const TexEngineSettings& settings,
                              std::chrono::steady_clock::time_point deadline, bool mayPool) {
    TexRunResult result = freshRun(site, job, formatKey, opener, settings, deadline);
    TexEnginePool& pool = TexEnginePool::instance();
    // Started only now, so that loading the format does not compete with
    // this run.
    if (settings.poolSize > 0 && mayPool && result.succeeded && pool.wantedAfterMiss(settings))
        pool.prime(site, texPoolKey(site, formatKey, settings), settings);
    return result;
}

// One run on the format of formatKey: on a waiting process of the pool when
// it serves that format, else fresh.
TexRunResult runOn(const TexSite& site, const TexJob& job, const TexFormatKey& formatKey, TexFileOpener& opener,
                   const TexEngineSettings& settings, std::chrono::steady_clock::time_point deadline, bool mayPool,
                   bool& pooled) {
    if (std::optional<TexRunResult> result = pooledRun(site, job, formatKey, settings, deadline)) {
        pooled = true;
        return std::move(*result);
    }
    pooled = false;
    return freshRunThenPool(site, job, formatKey, opener, settings, deadline, mayPool);
}

// A dump that failed for what the head holds fails again: one cut short, or
// ended from outside, may not.
bool headsOwnFailure(const TexFailure& failure) {
    if (failure.signal != 0) return false;
    switch (failure.stop) {
        case TexStop::Error:
        case TexStop::OutputLimit:
        case TexStop::MemoryLimit:
        case TexStop::ShellEscape:
        case TexStop::FileAccess:
            return true;
        default:
            return false;
    }
}

// The run of job's rest on the format of its head; nothing when the
// document does not begin with head or that format cannot be had (its dump
// failed, it has just been removed, the engine could not load it): the
// document then runs whole on its own format.
std::optional<TexRunResult> runOnHead(const TexSite& site, const TexJob& job, const std::string& head,
                                      TexFileOpener& opener, const TexEngineSettings& settings,
                                      std::chrono::steady_clock::time_point deadline, bool mayPool, bool& pooled) {
    if (job.text.compare(0, head.size(), head) != 0) return std::nullopt;
    const TexFormatKey base = texFormatKey(site, job.format, opener, settings.scratchDirectory);
    const TexFormatKey key = texHeadFormatKey(base, head);
    TexJob rest;
    rest.format = key.format;
    rest.text = job.text.substr(head.size());
    if (std::optional<TexRunResult> result = pooledRun(site, rest, key, settings, deadline)) {
        pooled = true;
        return result;
    }
    TexFormatStore& store = TexFormatStore::instance();
    // As the pool: a process that typesets one formula of a head pays no dump.
    if (!store.seenHead(key) && !settings.poolFromFirstRun) return std::nullopt;
    switch (store.claimHead(key, deadline)) {
        case TexHeadClaim::Failed:
        case TexHeadClaim::Busy:
            return std::nullopt;
        case TexHeadClaim::Dump: {
            TexRunResult dumped;
            try {
                dumped = dumpTexHeadFormat(site, base, head, opener, settings, deadline);
                if (dumped.succeeded) store.keepHead(key, *texDumpedFormat(dumped));
            } catch (...) {
                store.dropHead(key, false);
                throw;
            }
            if (!dumped.succeeded) {
                store.dropHead(key, headsOwnFailure(dumped.failure));
                return std::nullopt;
            }
            break;
        }
        case TexHeadClaim::Kept:
            break;
    }
    std::optional<TexRunResult> result;
    try {
        result = freshRunThenPool(site, rest, key, opener, settings, deadline, mayPool);
    } catch (const TexFormatMissing&) {
        return std::nullopt;  // removed to make room for another head's meanwhile
    }
    if (!result->succeeded && result->failure.stop == TexStop::Startup) return std::nullopt;
    pooled = false;
    return result;
}

}  // namespace

TexFileOpener::~TexFileOpener() = default;

struct TexEngine::Impl {
    Impl(std::istream& s, TexFileOpener& o) : source(s), opener(o) {}

    void keep(std::vector<std::pair<std::string, std::string>>& files) {
        for (auto& [name, bytes] : files) {
            auto stream =
                std::make_unique<std::istringstream>(std::move(bytes), std::ios_base::in | std::ios_base::binary);
            auto record = std::make_unique<TexNamedStream>();
            record->stream = stream.get();
            record->name = name;
            list.push_back(record.get());
            streams.push_back(std::move(stream));
            records.push_back(std::move(record));
        }
    }
    void clear() {
        list.clear();
        records.clear();
        streams.clear();
    }

    std::istream& source;
    TexFileOpener& opener;
    std::vector<std::unique_ptr<std::istringstream>> streams;
    std::vector<std::unique_ptr<TexNamedStream>> records;
    std::vector<TexNamedStream*> list;
    bool pooled = false;
    TexFailure failure;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::string head;
    bool headFormat = false;
    bool startsPool = true;
};

TexEngine::TexEngine(std::istream& source, bool /*interactive*/, TexFileOpener& opener)
    : impl_(std::make_unique<Impl>(source, opener)) {}

TexEngine::~TexEngine() = default;

bool TexEngine::run() {
    runCounter.fetch_add(1, std::memory_order_relaxed);
    impl_->clear();
    impl_->pooled = false;
    impl_->headFormat = false;
    impl_->failure = TexFailure();
    const std::optional<TexJob> job = readTexJob(impl_->source);
    if (!job) {
        impl_->failure = {TexStop::Source, kUnusableSource};
        return false;
    }
    const TexEngineSettings settings = texEngineSettings();
    // One deadline for the request, whichever processes serve it.
    auto deadline = std::chrono::steady_clock::now() + settings.timeLimit;
    if (impl_->deadline && *impl_->deadline < deadline) deadline = *impl_->deadline;
    TexSite site = findTexSite(settings.program, getInstallPath());
    if (settings.requireFileRules && texRulesetVersion() == 0) throw std::runtime_error(kNoFileRules);
    site.isolate = texCanIsolate(settings.scratchDirectory);
    // A scratch directory that is not there is reported as such below.
    std::error_code noScratch;
    if (settings.requireIsolation && !site.isolate &&
        std::filesystem::is_directory(settings.scratchDirectory, noScratch))
        throw std::runtime_error(kTexNoIsolationMessage);
    const TexFormatKey preloadedKey =
        texFormatKey(site, job->format + kPreloadedFormatSuffix, impl_->opener, settings.scratchDirectory);
    std::optional<TexRunResult> result;
    if (!impl_->head.empty()) {
        result =
            runOnHead(site, *job, impl_->head, impl_->opener, settings, deadline, impl_->startsPool, impl_->pooled);
        impl_->headFormat = result.has_value();
    }
    if (!result && preloadedKey.size != 0) {
        try {
            result =
                runOn(site, *job, preloadedKey, impl_->opener, settings, deadline, impl_->startsPool, impl_->pooled);
            if (refusedByPreloadedFormat(*result)) result.reset();
        } catch (const TexFormatMissing&) {
            // An opener without the preloaded format still serves the plain one.
        }
    }
    if (!result) {
        const TexFormatKey formatKey = texFormatKey(site, job->format, impl_->opener, settings.scratchDirectory);
        // The pool keeps serving the preloaded format, should there be one.
        result = runOn(site, *job, formatKey, impl_->opener, settings, deadline,
                       preloadedKey.size == 0 && impl_->startsPool, impl_->pooled);
    }
    impl_->keep(result->files);
    impl_->failure = std::move(result->failure);
    return result->succeeded;
}

const TexFailure& TexEngine::failure() const { return impl_->failure; }

void TexEngine::setDeadline(std::chrono::steady_clock::time_point deadline) { impl_->deadline = deadline; }

void TexEngine::setStartsPool(bool starts) { impl_->startsPool = starts; }

bool TexEngine::servedByPool() const { return impl_->pooled; }

void TexEngine::setHead(std::string head) { impl_->head = std::move(head); }

bool TexEngine::servedByHeadFormat() const { return impl_->headFormat; }

const std::vector<TexNamedStream*>& TexEngine::outputs() const { return impl_->list; }

unsigned long TexEngine::runCount() { return runCounter.load(std::memory_order_relaxed); }

TexEngineSettings texEngineSettings() {
    SettingsStore& store = settingsStore();
    const std::lock_guard<std::mutex> lock(store.mutex);
    return store.settings;
}

int texRunsAtOnce(const TexEngineSettings& settings) {
    return texPoolCeiling(settings.poolMemoryBudget, kTexPoolProcessEstimate, texUsableCores());
}

void setTexEngineSettings(const TexEngineSettings& settings) {
    if (settings.timeLimit.count() <= 0) throw std::invalid_argument("TeX engine time limit must be positive");
    if (settings.waitLimit.count() < 0) throw std::invalid_argument("TeX engine wait limit must not be negative");
    if (settings.outputLimit == 0) throw std::invalid_argument("TeX engine output limit must be positive");
    if (settings.memoryLimit < kMinMemoryLimit)
        throw std::invalid_argument("TeX engine memory limit must be at least 64 MiB");
    if (settings.poolSize < 0 || settings.poolSize > kMaxTexPoolSize)
        throw std::invalid_argument("TeX engine pool size must be between 0 and 16");
    if (settings.poolMemoryBudget < kTexPoolProcessEstimate)
        throw std::invalid_argument("TeX engine pool memory budget must be at least 48 MiB");
    {
        SettingsStore& store = settingsStore();
        const std::lock_guard<std::mutex> lock(store.mutex);
        store.settings = settings;
    }
    // Waiting processes were started with the old limits.
    TexEnginePool::instance().shutdown();
}

TexConfinement texEngineConfinement() {
    TexConfinement confinement;
    confinement.fileRules = texRulesetVersion() != 0;
    confinement.isolation = texCanIsolate(texEngineSettings().scratchDirectory);
    return confinement;
}

void shutdownTexEngine() {
    TexEnginePool::instance().shutdown();
    TexFormatStore::instance().clear();
}

}  // namespace host
