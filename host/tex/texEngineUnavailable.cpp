// The TeX engine of a build without TeX (QVGRAPHICS_WITH_LATEX off): every
// run fails at once, so that LaTeX rendering reports no DVI while the rest of
// the library works as usual.
#include <atomic>

#include "host/texEngine.h"

namespace host {

namespace {

constexpr const char* kNoEngine = "this build of the library has no TeX engine (QVGRAPHICS_WITH_LATEX is off)";

std::atomic<unsigned long> runCounter{0};

}  // namespace

TexFileOpener::~TexFileOpener() = default;

struct TexEngine::Impl {
    std::vector<TexNamedStream*> none;
    TexFailure failure;
};

TexEngine::TexEngine(std::istream& /*source*/, bool /*interactive*/, TexFileOpener& /*opener*/)
    : impl_(std::make_unique<Impl>()) {}

TexEngine::~TexEngine() = default;

bool TexEngine::run() {
    runCounter.fetch_add(1, std::memory_order_relaxed);
    impl_->failure = {TexStop::Unavailable, kNoEngine};
    return false;
}

const TexFailure& TexEngine::failure() const { return impl_->failure; }

void TexEngine::setDeadline(std::chrono::steady_clock::time_point /*deadline*/) {}

bool TexEngine::servedByPool() const { return false; }

void TexEngine::setHead(std::string /*head*/) {}
void TexEngine::setStartsPool(bool /*starts*/) {}

bool TexEngine::servedByHeadFormat() const { return false; }

const std::vector<TexNamedStream*>& TexEngine::outputs() const { return impl_->none; }

unsigned long TexEngine::runCount() { return runCounter.load(std::memory_order_relaxed); }

// There is no engine to configure: the settings stay the defaults.
TexEngineSettings texEngineSettings() { return TexEngineSettings(); }

int texRunsAtOnce(const TexEngineSettings& /*settings*/) { return 1; }

void setTexEngineSettings(const TexEngineSettings& /*settings*/) {}

// Nothing to confine.
TexConfinement texEngineConfinement() { return TexConfinement(); }

void shutdownTexEngine() {}

}  // namespace host
