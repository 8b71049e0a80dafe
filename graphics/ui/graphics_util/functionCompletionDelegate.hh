#pragma once
// Receives the outcome of one dispatched request and fulfils a Boost promise
// of void with it.

#include <functional>
#include <memory>
#include <variant>

#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/thread/future.hpp>
#include <boost/thread/mutex.hpp>

#include "host/interpreter.h"

namespace graphics_util {

class FunctionCompletionDelegate : public host::CompletionDelegate {
  public:
    using Extraction = boost::function<void(host::RequestResult&)>;

    // Extracts results with the host's extractRequestResult.
    FunctionCompletionDelegate();
    // With another extraction; an empty one takes every result as success.
    explicit FunctionCompletionDelegate(Extraction extraction);
    ~FunctionCompletionDelegate() override;

    // A ready delegate fulfils the promise at once (value, or what the extraction
    // throws); one that is not ready keeps the delivery, replacing any kept one,
    // until claim. Both return the readiness seen on entry.
    bool deliverResult(std::unique_ptr<host::RequestResult> result) override;
    bool deliverFailure(const boost::exception_ptr& failure) override;
    void installWaitCallback(std::function<void()> callback) override;
    // The first claim makes the delegate ready and replays a kept delivery,
    // returning the result's status or the status of the HostRuntimeFailure
    // delivered; a kept failure of another type is rethrown (it is in the promise
    // by then). Later claims, and a first claim with nothing kept, return none.
    boost::optional<host::ExecutionStatus> claim() override;
    // Moves the promise into storage that outlives the delegate, so that the
    // future never learns of a broken promise; its waiters stay waiting.
    void abandonPromise() override;

    // The future of the promise (once).
    boost::future<void> getFuture();

  private:
    struct Delivery {
        std::variant<std::unique_ptr<host::RequestResult>, boost::exception_ptr> outcome;
        FunctionCompletionDelegate* delegate;
    };

    void fulfilWithResult(std::unique_ptr<host::RequestResult> result);
    void fulfilWithFailure(const boost::exception_ptr& failure);
    void failMissingOutcome(int line);

    boost::mutex mutex_;
    boost::optional<Delivery> pending_;
    boost::promise<void> promise_;
    Extraction extraction_;
};

}  // namespace graphics_util
