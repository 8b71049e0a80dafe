#include "graphics/ui/graphics_util/synchronousEvaluation.hh"

#include <utility>

#include "graphics/ui/graphics_util/dispatchFuture.hh"
#include "graphics/ui/graphics_util/requestSubmission.hh"
#include "graphics/ui/graphics_util/requestTarget.hh"

namespace graphics_util {

void evaluateSynchronously(const std::shared_ptr<host::ZelInstance>& zel, const std::function<void()>& callback,
                           host::HostRunOptions&& options, const host::RequestID& id) {
    host::HostRunOptions ownOptions(std::move(options));
    const RequestTarget target(zel);
    DispatchFuture future = submitFunctionRequest(target, callback, std::move(ownOptions), id);
    // Boost's get for a future of void: future_uninitialized without a state or
    // once consumed; otherwise runs the promise's wait callback, waits and
    // rethrows a stored exception.
    future.get();
}

}  // namespace graphics_util
