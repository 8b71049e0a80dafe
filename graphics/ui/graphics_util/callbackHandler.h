#pragma once
// Running graphics code on behalf of a runtime instance of the host.

#include <functional>

#include "graphics/ui/graphics_util/contextIDs.h"
#include "qvgraphics_export.h"

namespace graphics_util {

// Runs `callback` for the runtime instance `target` and returns once it has
// run. Outside production mode, or on the interpreter thread when the thread
// is already in the target's context, the callback runs at once on the calling
// thread. Otherwise it is queued to the target's interpreter and the calling
// (interpreter) thread waits for it without a time limit; the wait is a
// Boost.Thread interruption point.
//
// Failures come back as exceptions: what the callback throws; an empty callback
// as std::bad_function_call (direct) or std::runtime_error (queued); a call in
// production mode off the interpreter thread as std::runtime_error; a target
// without a command distributor as the host's HostRuntimeFailure (status 2).
// In the host's standalone mode a target whose lookup fails with a
// std::logic_error is skipped silently: the callback does not run.
QVGRAPHICS_EXPORT void callbackHandler(const WexID& target, const std::function<void()>& callback);

}  // namespace graphics_util
