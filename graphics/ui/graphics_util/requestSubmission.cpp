/*
 * Carries a callback from the caller to a target's command distributor and returns a future for
 * its outcome. submitFunctionRequest looks up the distributor, wraps the callback in a request and
 * passes it to submitRequest, which creates the completion delegate, takes its future, then
 * registers and queues the request. Without a distributor the failure travels in the future, so a
 * waiter meets it in the same place as a failure of the callback.
 */
#include "graphics/ui/graphics_util/requestSubmission.hh"

#include <stdexcept>
#include <utility>

#include "graphics/ui/graphics_util/functionCompletionDelegate.hh"

namespace graphics_util {
namespace {

// Requests carry the name of the unit that dispatches them.
constexpr char kRequestLabel[] = "callbackHandler";
constexpr char kEmptyCallbackMessage[] = "got passed an uninitialized std function ";
constexpr char kNoDistributorMessage[] = "No CmdDistributor available";
constexpr char kNullRequestMessage[] = "request cannot be null.";
constexpr char kNoPayloadMessage[] = "request must contain an IIP.";
constexpr char kNullDistributorMessage[] = "distributor cannot be null.";

}  // namespace

DispatchFuture submitFunctionRequest(const RequestTarget& target, const std::function<void()>& callback,
                                     host::HostRunOptions&& options, const host::RequestID& id) {
    host::HostRunOptions ownOptions(std::move(options));
    // Tested here because the request would wrap an empty std::function as a callable target, and
    // the error would then surface only when the payload runs.
    if (!callback) throw std::runtime_error(kEmptyCallbackMessage);
    host::DistributorAndSinks found = host::getDistributorAndSinks(target, ownOptions);
    if (found.distributor) {
        auto request = std::make_shared<FunctionCommandRequest>(found.output, found.error, callback, kRequestLabel);
        // Built before submission, so a failed allocation leaves nothing queued. The handle and
        // the request share the same id.
        auto task = std::make_shared<host::DistributorTaskHandle>(found.distributor, id);
        boost::future<void> future = submitRequest(found.distributor, request, std::move(ownOptions), id);
        return DispatchFuture(std::move(future), std::move(task));
    }
    auto task = std::make_shared<host::NullTaskHandle>();
    boost::promise<void> failed;
    // Thrown once so that the promise holds a thrown object; the wait rethrows
    // it as a HostRuntimeFailure.
    try {
        throw host::HostRuntimeFailure(host::kExecutionNoDistributor, kNoDistributorMessage, "", "", {}, {}, false, {});
    } catch (...) {
        failed.set_exception(host::captureCurrentException());
    }
    // The promise already holds its exception, so its destruction on return does not break the
    // future.
    return DispatchFuture(failed.get_future(), std::move(task));
}

boost::future<void> submitRequest(const std::shared_ptr<host::CommandDistributor>& distributor,
                                  const std::shared_ptr<FunctionCommandRequest>& request,
                                  host::HostRunOptions&& options, const host::RequestID& id) {
    host::HostRunOptions ownOptions(std::move(options));
    // These checks come before the delegate is made and registered, so a rejected argument leaves
    // no trace in the distributor.
    if (!request) throw std::invalid_argument(kNullRequestMessage);
    std::shared_ptr<host::RequestPayload> payload = request->getPayload();
    if (!payload) throw std::invalid_argument(kNoPayloadMessage);
    if (!distributor) throw std::invalid_argument(kNullDistributorMessage);
    auto delegate = std::make_unique<FunctionCompletionDelegate>();
    // Taken now because the delegate is given away in the registration below.
    boost::future<void> future = delegate->getFuture();
    // The distributor moves the delegate out when it takes it; otherwise it dies
    // here. The tracking handle goes through the host's deleter if still held.
    host::RequestTracking tracking = distributor->registerRequest(
        request, std::unique_ptr<host::CompletionDelegate>(std::move(delegate)), ownOptions, id, true, {});
    // Queueing needs the tracking handle, so registration comes first; ownOptions is still read
    // there and can be moved only in this last use.
    distributor->queueRequest(tracking, id, host::HostRunOptions(std::move(ownOptions)), 0);
    return future;
}

}  // namespace graphics_util
