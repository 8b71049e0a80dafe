/*
 * Turns the outcome of one request into the value or exception of a boost::promise<void>. An
 * outcome that arrives before claim is parked in pending_; claim marks the delegate ready and
 * sends the parked outcome through the same deliver method again, which then fulfils the promise.
 * The promise, the parked delivery and the readiness checks are covered by mutex_. The deliver
 * methods lock it themselves, so claim has to release it before the replay.
 */
#include "graphics/ui/graphics_util/functionCompletionDelegate.hh"

#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/current_function.hpp>
#include <boost/thread/lock_guard.hpp>

#include "host/runtime.h"

namespace graphics_util {
namespace {

constexpr char kMissingOutcomeCheck[] = "a delivered request outcome must be present";
constexpr char kMissingOutcomeMessage[] = "the request completed without an outcome";

// Promises given up by their delegates. They stay here for the life of the
// process: destroying one would tell its future that the promise broke.
class AbandonedPromises {
  public:
    static void keep(boost::promise<void>&& promise) {
        AbandonedPromises& self = instance();
        // A delegate's own mutex covers only its own promise; this list is shared between
        // delegates, so it needs a lock of its own.
        std::lock_guard<std::mutex> lock(self.mutex_);
        self.promises_.push_back(std::move(promise));
    }

  private:
    static AbandonedPromises& instance() {
        static AbandonedPromises promises;
        return promises;
    }
    std::mutex mutex_;
    std::vector<boost::promise<void>> promises_;
};

// Boost binds the wait callback to the promise it was set on; the delegate's
// callback needs no promise and must not touch one that may have been moved.
struct PromiseWaitCallback {
    typedef void result_type;
    std::function<void()> callback;
    void operator()(boost::promise<void>&) const { callback(); }
};

}  // namespace

FunctionCompletionDelegate::FunctionCompletionDelegate()
    : FunctionCompletionDelegate(Extraction(&host::extractRequestResult)) {}

FunctionCompletionDelegate::FunctionCompletionDelegate(Extraction extraction) : extraction_(std::move(extraction)) {}

FunctionCompletionDelegate::~FunctionCompletionDelegate() = default;

boost::future<void> FunctionCompletionDelegate::getFuture() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    return promise_.get_future();
}

// Runs with mutex_ held, through the deliver methods. The caller passes its own line so that the
// diagnostic points at the check that failed and not at this helper.
void FunctionCompletionDelegate::failMissingOutcome(int line) {
    if (host::isDiagnosticTerminateEnabled())
        host::diagnosticTerminate(kMissingOutcomeCheck, __FILE__, line, BOOST_CURRENT_FUNCTION);
    // Without the diagnostics the waiter learns of it rather than seeing success.
    promise_.set_exception(host::captureException(std::make_exception_ptr(std::logic_error(kMissingOutcomeMessage))));
}

void FunctionCompletionDelegate::fulfilWithResult(std::unique_ptr<host::RequestResult> result) {
    if (!result) return failMissingOutcome(__LINE__);
    try {
        // Calling an empty boost::function would throw, hence the test. A throw from the
        // extraction skips set_value and becomes the future's exception.
        if (extraction_) extraction_(*result);
        promise_.set_value();
    } catch (...) {
        promise_.set_exception(host::captureCurrentException());
    }
}

void FunctionCompletionDelegate::fulfilWithFailure(const boost::exception_ptr& failure) {
    if (!failure) return failMissingOutcome(__LINE__);
    promise_.set_exception(failure);
}

bool FunctionCompletionDelegate::deliverResult(std::unique_ptr<host::RequestResult> result) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    // Read under the mutex, so a racing claim either came first, and this delivery fulfils the
    // promise, or comes later and finds the delivery parked.
    const bool ready = isReady();
    if (ready) {
        fulfilWithResult(std::move(result));
        runPendingCompletion();
    } else {
        // Only one slot exists: if result A and then failure B arrive before claim, B alone
        // reaches the promise.
        pending_ = Delivery{std::move(result), this};
    }
    return ready;
}

bool FunctionCompletionDelegate::deliverFailure(const boost::exception_ptr& failure) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    const bool ready = isReady();
    if (ready) {
        fulfilWithFailure(failure);
        runPendingCompletion();
    } else {
        pending_ = Delivery{failure, this};
    }
    return ready;
}

void FunctionCompletionDelegate::installWaitCallback(std::function<void()> callback) {
    boost::lock_guard<boost::mutex> lock(mutex_);
    promise_.set_wait_callback(PromiseWaitCallback{std::move(callback)});
}

boost::optional<host::ExecutionStatus> FunctionCompletionDelegate::claim() {
    boost::optional<Delivery> taken;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (!isReady()) {
            markReady();
            // The swap empties pending_, so a parked outcome is replayed once; a later claim finds
            // the delegate ready and leaves taken empty.
            taken.swap(pending_);
        }
    }
    // Replayed outside the mutex: the deliveries take it again, now ready.
    if (!taken) return boost::none;
    if (auto* result = std::get_if<std::unique_ptr<host::RequestResult>>(&taken->outcome)) {
        boost::optional<host::ExecutionStatus> status;
        // Read before the next call gives the result away. A null result has no status and goes on
        // to the missing outcome path.
        if (*result) status = (*result)->status;
        taken->delegate->deliverResult(std::move(*result));
        return status;
    }
    const boost::exception_ptr failure = std::get<boost::exception_ptr>(taken->outcome);
    taken->delegate->deliverFailure(failure);
    if (!failure) return boost::none;
    try {
        // Rethrowing is how the type behind the pointer is found out. The promise already holds
        // the failure, so a type not caught here leaves claim without keeping it from the waiter.
        boost::rethrow_exception(failure);
    } catch (const host::HostRuntimeFailure& hostFailure) {
        return hostFailure.status();
    }
}

void FunctionCompletionDelegate::abandonPromise() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    // Locks nest as mutex_ first, then the list's mutex; keep takes no delegate mutex, so it
    // cannot reverse that order.
    AbandonedPromises::keep(std::move(promise_));
    runPendingCompletion();
}

}  // namespace graphics_util
