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

#include "qvgraphics_export.h"

// Identifiers of the host's runtime instances and virtual machines. They keep
// the graphics_util namespace that callers of the library link against; the
// host names them through the aliases below. Both are plain values: copy them
// freely.
namespace graphics_util {

// A runtime instance of the host. Compares by its signed 32-bit integer; an
// identifier is valid when that integer is at or above the host's
// BlessedWexID (the designated default instance).
class WexID {
  public:
    constexpr explicit WexID(std::int32_t value) : value_(value) {}
    constexpr std::int32_t value() const { return value_; }

    friend constexpr bool operator==(WexID a, WexID b) { return a.value_ == b.value_; }
    friend constexpr bool operator!=(WexID a, WexID b) { return a.value_ != b.value_; }
    friend constexpr bool operator<(WexID a, WexID b) { return a.value_ < b.value_; }
    friend constexpr bool operator<=(WexID a, WexID b) { return a.value_ <= b.value_; }
    friend constexpr bool operator>(WexID a, WexID b) { return a.value_ > b.value_; }
    friend constexpr bool operator>=(WexID a, WexID b) { return a.value_ >= b.value_; }

  private:
    std::int32_t value_;
};

// A runtime virtual machine of the host: eight opaque bytes that this library
// never interprets, only passes on.
class ZelID {
  public:
    constexpr ZelID() : bits_(0) {}
    constexpr explicit ZelID(std::uint64_t bits) : bits_(bits) {}
    constexpr std::uint64_t bits() const { return bits_; }

    friend constexpr bool operator==(ZelID a, ZelID b) { return a.bits_ == b.bits_; }
    friend constexpr bool operator!=(ZelID a, ZelID b) { return a.bits_ != b.bits_; }

  private:
    std::uint64_t bits_;
};

static_assert(sizeof(WexID) == 4, "a runtime-instance identifier is one 32-bit integer");
static_assert(sizeof(ZelID) == 8, "a virtual-machine identifier is eight bytes");

}  // namespace graphics_util

namespace host {

using WexID = graphics_util::WexID;
using ZelID = graphics_util::ZelID;

// The designated default runtime instance, and the lowest valid identifier.
inline constexpr WexID BlessedWexID{0};

class ProcessSession;  // host/runtime/processSession.hh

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

// Exported, with the session of host/runtime/processSession.hh, so that a program that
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
