#pragma once
// Which runtime instance of the host the calling context belongs to.
//
// Graphics code runs on behalf of one runtime instance of the host; these
// functions name it. They may be called from any thread.

#include <cstdint>

#include "graphics/ui/graphics_util/contextIDs.h"
#include "qvgraphics_export.h"

namespace graphics_util {

// The runtime instance of the calling context. Before the host has a runtime
// session, and before any test identifiers were installed, this is the host's
// default instance (BlessedWexID) and the host's registry is not consulted.
// Raises nothing of its own; failures of the host's registry pass through.
QVGRAPHICS_EXPORT WexID getContextWEXID();

// The same instance as a plain index: the identifier's own integer. An invalid
// identifier (below BlessedWexID) ends the process through the host's
// diagnostics; with the diagnostics switched off its integer is returned
// converted to unsigned (negative values wrap).
QVGRAPHICS_EXPORT std::uint32_t getContextIndex();

namespace test {

// Installs identifiers in the host's registry for test code, and makes
// getContextWEXID consult the registry from then on even without a runtime
// session. Only allowed while the graphics system is not in production mode:
// otherwise the process ends through the host's diagnostics (with the
// diagnostics switched off the identifiers are installed anyway).
QVGRAPHICS_EXPORT void setContextIDs(WexID wexID, ZelID zelID);

}  // namespace test
}  // namespace graphics_util
