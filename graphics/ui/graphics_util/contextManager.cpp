#include "graphics/ui/graphics_util/contextManager.h"

#include <atomic>
#include <string>

#include <boost/current_function.hpp>

#include "host/runtime.h"

namespace graphics_util {
namespace {

// Set by the test hook, never cleared. Atomic only so that a reader on another
// thread is not a data race; no ordering is implied.
std::atomic<bool> testIDsInstalled{false};

constexpr char kProductionModeMustBeOff[] = "graphics production mode must be off";

}  // namespace

WexID getContextWEXID() {
    const bool hasSession = static_cast<bool>(host::currentProcessSession());
    if (hasSession || testIDsInstalled.load(std::memory_order_relaxed))
        return host::HostContextRegistry::currentWexID();
    return host::BlessedWexID;
}

std::uint32_t getContextIndex() {
    const WexID id = getContextWEXID();
    if (id.value() < host::BlessedWexID.value() && host::isDiagnosticTerminateEnabled())
        host::diagnosticTerminate(std::to_string(id.value()), __FILE__, __LINE__, BOOST_CURRENT_FUNCTION);
    return static_cast<std::uint32_t>(id.value());
}

namespace test {

void setContextIDs(WexID wexID, ZelID zelID) {
    if (host::isGraphicsProductionMode() && host::isDiagnosticTerminateEnabled())
        host::diagnosticTerminate(kProductionModeMustBeOff, __FILE__, __LINE__, BOOST_CURRENT_FUNCTION);
    host::HostContextRegistry::setIDs(wexID, zelID);
    testIDsInstalled.store(true, std::memory_order_relaxed);
}

}  // namespace test
}  // namespace graphics_util
