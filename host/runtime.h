#pragma once
// Host service: runtime queries and diagnostics.
//
// The process's runtime session, the registry that knows which runtime
// instance the calling context belongs to, the settings that select how the
// graphics system runs, and the diagnostic terminate that ends the process on a
// failed internal check.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "graphics/ui/graphics_util/contextIDs.h"
#include "qvgraphics_export.h"

namespace host {

using WexID = graphics_util::WexID;
using ZelID = graphics_util::ZelID;

// The designated default runtime instance, and the lowest valid identifier.
inline constexpr WexID BlessedWexID{0};

class ProcessSession;  // host/processSession.h

// The process's runtime session; empty while none has been started.
QVGRAPHICS_EXPORT std::shared_ptr<ProcessSession> currentProcessSession();

// Per-thread record of the runtime context. Interpreter threads install their
// instance's identifiers while they run its work; other threads see what was
// installed on them with setIDs, or BlessedWexID when nothing was.
class QVGRAPHICS_EXPORT HostContextRegistry {
  public:
    static WexID currentWexID();
    static ZelID currentZelID();
    static void setIDs(WexID wexID, ZelID zelID);
    // Forgets what setIDs installed on the calling thread.
    static void clearIDs();
};

// Exported, with the session of host/processSession.h, so that a program that
// links only the shared library can run the runtime.
//
// Settings of this machine's host. All three are process-wide and may be
// changed at any time; production mode and standalone mode start off, the
// diagnostic terminate starts on.
QVGRAPHICS_EXPORT bool isGraphicsProductionMode();
QVGRAPHICS_EXPORT void setGraphicsProductionMode(bool on);
QVGRAPHICS_EXPORT void setStandaloneMode(bool on);  // queried through isStandaloneMode (host/interpreter.h)
QVGRAPHICS_EXPORT bool isDiagnosticTerminateEnabled();
QVGRAPHICS_EXPORT void setDiagnosticTerminateEnabled(bool on);

// Prints the message, the source file and line and the function's signature
// to standard error and aborts the process.
[[noreturn]] QVGRAPHICS_EXPORT void diagnosticTerminate(const std::string& message, const char* file, int line,
                                                        const char* function);

// How often each host service has been called in this process, so that a
// caller can show which services an operation used.
enum class HostService {
    ProcessSessionQuery,
    RegistryQuery,
    RegistryInstall,
    ProductionModeQuery,
    DiagnosticsQuery,
    StandaloneModeQuery,
    InterpreterThreadQuery,
    ZelContextQuery,
    ZelLookup,
    RequestIDCreation,
    DistributorLookup,
    Count
};
using ServiceCallCounts = std::array<std::uint64_t, static_cast<std::size_t>(HostService::Count)>;
QVGRAPHICS_EXPORT ServiceCallCounts serviceCallCounts();

}  // namespace host
