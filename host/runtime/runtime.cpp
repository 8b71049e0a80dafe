/*
 * Keeps process-wide runtime state behind free functions: atomic mode flags, a call counter per
 * HostService value, the current session under a mutex, and a thread-local context with the
 * calling thread's IDs. Counted queries such as currentProcessSession and isGraphicsProductionMode
 * add to their counter before reading, while currentSessionUncounted and the flag setters leave
 * the counters alone.
 */
#include "host/runtime.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "host/runtime/runtimeInternals.hh"

namespace host {
namespace {

std::atomic<bool> productionMode{false};
std::atomic<bool> standaloneMode{false};
std::atomic<bool> diagnosticTerminateOn{true};

// Indexed by the enum's numeric value, so a service passed to countServiceCall must be below
// Count.
std::array<std::atomic<std::uint64_t>, static_cast<std::size_t>(HostService::Count)> callCounts{};

std::mutex sessionMutex;
// The reference reaches the shared slot itself, so callers hold sessionMutex for as long as they
// use it.
std::shared_ptr<ProcessSession>& sessionSlot() {
    static std::shared_ptr<ProcessSession> session;
    return session;
}

}  // namespace

ThreadContext& threadContext() {
    thread_local ThreadContext context;
    return context;
}

void countServiceCall(HostService service) {
    callCounts[static_cast<std::size_t>(service)].fetch_add(1, std::memory_order_relaxed);
}

ServiceCallCounts serviceCallCounts() {
    ServiceCallCounts counts{};
    // Counters are loaded one by one, so calls made during the loop may show in some elements and
    // not in others.
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = callCounts[i].load(std::memory_order_relaxed);
    return counts;
}

std::shared_ptr<ProcessSession> currentSessionUncounted() {
    std::lock_guard<std::mutex> lock(sessionMutex);
    return sessionSlot();
}

void setCurrentSession(std::shared_ptr<ProcessSession> session) {
    std::shared_ptr<ProcessSession> previous;
    {
        std::lock_guard<std::mutex> lock(sessionMutex);
        // Assigning straight over the slot could run the old session's destructor under the lock,
        // and sessionMutex is not recursive.
        previous = std::move(sessionSlot());
        sessionSlot() = std::move(session);
    }
    // `previous` may be the last handle: destroy it outside the lock.
}

std::shared_ptr<ProcessSession> currentProcessSession() {
    countServiceCall(HostService::ProcessSessionQuery);
    return currentSessionUncounted();
}

WexID HostContextRegistry::currentWexID() {
    countServiceCall(HostService::RegistryQuery);
    const ThreadContext& context = threadContext();
    return context.hasIDs ? context.wexID : BlessedWexID;
}

// Unlike currentWexID this counts nothing, so reading both IDs adds one RegistryQuery.
ZelID HostContextRegistry::currentZelID() {
    const ThreadContext& context = threadContext();
    return context.hasIDs ? context.zelID : ZelID();
}

void HostContextRegistry::setIDs(WexID wexID, ZelID zelID) {
    countServiceCall(HostService::RegistryInstall);
    ThreadContext& context = threadContext();
    context.hasIDs = true;
    context.wexID = wexID;
    context.zelID = zelID;
}

void HostContextRegistry::clearIDs() {
    ThreadContext& context = threadContext();
    context.hasIDs = false;
    context.wexID = BlessedWexID;
    context.zelID = ZelID();
}

bool isGraphicsProductionMode() {
    countServiceCall(HostService::ProductionModeQuery);
    return productionMode.load();
}

void setGraphicsProductionMode(bool on) { productionMode.store(on); }

void setStandaloneMode(bool on) { standaloneMode.store(on); }

bool standaloneModeSetting() { return standaloneMode.load(); }

bool isDiagnosticTerminateEnabled() {
    countServiceCall(HostService::DiagnosticsQuery);
    return diagnosticTerminateOn.load();
}

void setDiagnosticTerminateEnabled(bool on) { diagnosticTerminateOn.store(on); }

// Ends the process whatever diagnosticTerminateOn holds; consulting that flag is up to the caller.
void diagnosticTerminate(const std::string& message, const char* file, int line, const char* function) {
    std::fprintf(stderr, "Internal check failed: \"%s\"\n  at %s:%d\n  in %s\n", message.c_str(), file ? file : "?",
                 line, function ? function : "?");
    std::fflush(stderr);
    std::abort();
}

}  // namespace host
