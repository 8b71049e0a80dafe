#pragma once
// Submitting a callback as a request to a target's command distributor.

#include <functional>
#include <memory>

#include <boost/thread/future.hpp>

#include "graphics/ui/graphics_util/dispatchFuture.hh"
#include "graphics/ui/graphics_util/functionCommandRequest.hh"
#include "graphics/ui/graphics_util/requestTarget.hh"
#include "host/interpreter.h"

namespace graphics_util {

// Wraps `callback` into a request labelled "callbackHandler" and submits it to
// the target's distributor. Throws std::runtime_error for an empty callback.
// A target without distributor gives a future that is already done and holds
// a HostRuntimeFailure (status 2, "No CmdDistributor available").
DispatchFuture submitFunctionRequest(const RequestTarget& target, const std::function<void()>& callback,
                                     host::HostRunOptions&& options, const host::RequestID& id);

// Registers and queues `request` with a fresh completion delegate and returns
// the delegate's future. Throws std::invalid_argument for an empty request,
// distributor or payload.
boost::future<void> submitRequest(const std::shared_ptr<host::CommandDistributor>& distributor,
                                  const std::shared_ptr<FunctionCommandRequest>& request,
                                  host::HostRunOptions&& options, const host::RequestID& id);

}  // namespace graphics_util
