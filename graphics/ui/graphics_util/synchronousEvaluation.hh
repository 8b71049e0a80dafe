#pragma once
// Running a callback on a virtual machine's interpreter and waiting for it.

#include <functional>
#include <memory>

#include "host/interpreter.h"

namespace graphics_util {

// Submits `callback` to the virtual machine's command distributor and waits,
// without a time limit, until it has run; rethrows what the request raised
// (the callback's own exception, or the host's failure). Everything taken is
// released on every way out.
void evaluateSynchronously(const std::shared_ptr<host::ZelInstance>& zel, const std::function<void()>& callback,
                           host::HostRunOptions&& options, const host::RequestID& id);

}  // namespace graphics_util
