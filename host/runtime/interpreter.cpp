/*
 * Implements the parts of the request framework that do not depend on a particular distributor:
 * thread-context queries, request identifiers, exception transport, target look-up and the base
 * classes. A failure travels as a std::exception_ptr, which captureException wraps for a Boost
 * promise and extractRequestResult rethrows from a request's record. A completion delegate passes
 * through two separate states: markReady lets waiters go on, and runPendingCompletion later marks
 * it finished and runs the attached step. Both flags go from false to true and are not reset here,
 * so a delegate serves one request.
 */
#include "host/interpreter.h"

#include <ostream>
#include <random>
#include <stdexcept>
#include <utility>

#include <boost/core/demangle.hpp>
#include <boost/exception/exception.hpp>
#include <boost/shared_ptr.hpp>

#include "host/runtime/processSession.hh"
#include "host/runtime/runtimeInternals.hh"

namespace host {

bool isStandaloneMode() {
    countServiceCall(HostService::StandaloneModeQuery);
    return standaloneModeSetting();
}

bool isInterpreterThread() {
    countServiceCall(HostService::InterpreterThreadQuery);
    return threadContext().interpreter != nullptr;
}

bool isRequiredZelContextActive() {
    countServiceCall(HostService::ZelContextQuery);
    return threadContext().zelContextActive;
}

// The previous value is saved rather than assumed true, so scopes nest: an inner scope saves false
// and puts false back. Construction and destruction must happen on the same thread, because each
// touches the calling thread's context.
InactiveZelContextScope::InactiveZelContextScope() : saved_(threadContext().zelContextActive) {
    threadContext().zelContextActive = false;
}

InactiveZelContextScope::~InactiveZelContextScope() { threadContext().zelContextActive = saved_; }

void OutputSink::write(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += text;
}

std::string OutputSink::text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

RequestID createRequestID() {
    countServiceCall(HostService::RequestIDCreation);
    // Eight bytes tell this process's identifiers from another's, eight count.
    static const std::uint64_t processToken = [] {
        std::random_device device;
        // Two draws fill 64 bits: the first is shifted into the upper half and the second is XORed
        // into the lower.
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter{0};
    // fetch_add returns the old count, so the first serial is 1 and concurrent callers get
    // different ones.
    const std::uint64_t serial = counter.fetch_add(1) + 1;
    RequestID id;
    for (int i = 0; i < 8; ++i) {
        // Both halves are stored highest byte first, which makes RequestID's operator< follow
        // creation order within a process until the counter wraps. Serial 258, for example, puts 1
        // in bytes[14] and 2 in bytes[15].
        id.bytes[i] = static_cast<std::uint8_t>(processToken >> (56 - 8 * i));
        id.bytes[8 + i] = static_cast<std::uint8_t>(serial >> (56 - 8 * i));
    }
    return id;
}

HostRuntimeFailure::HostRuntimeFailure(ExecutionStatus status, std::string message, std::string identifier,
                                       std::string detail, std::vector<StackFrame> stack,
                                       std::vector<HostRuntimeFailure> nested, bool internal,
                                       std::vector<FailureArgument> arguments)
    : status_(status),
      message_(std::move(message)),
      identifier_(std::move(identifier)),
      detail_(std::move(detail)),
      stack_(std::move(stack)),
      nested_(std::move(nested)),
      internal_(internal),
      arguments_(std::move(arguments)) {}

// The pointer refers to message_ and is valid only as long as this exception object is.
const char* HostRuntimeFailure::what() const noexcept { return message_.c_str(); }

namespace {

// Boost's own capture keeps only the standard base class of an exception that
// derives from one (a subclass of std::runtime_error comes back as a plain
// std::runtime_error). Holding the standard exception_ptr behind Boost's clone
// interface keeps the object itself.
class CapturedException : public boost::exception_detail::clone_base {
  public:
    explicit CapturedException(std::exception_ptr failure) : failure_(std::move(failure)) {}
    // The copy shares the exception object through its exception_ptr; the caller takes ownership
    // of the new wrapper.
    const clone_base* clone() const override { return new CapturedException(*this); }
    void rethrow() const override { std::rethrow_exception(failure_); }

  private:
    std::exception_ptr failure_;
};

}  // namespace

boost::exception_ptr captureException(std::exception_ptr failure) {
    // A null pointer must not be wrapped, since std::rethrow_exception has undefined behaviour on
    // null. It becomes an empty Boost pointer, which is also what captureCurrentException returns
    // outside a handler.
    if (!failure) return boost::exception_ptr();
    return boost::exception_ptr(
        boost::shared_ptr<const boost::exception_detail::clone_base>(new CapturedException(std::move(failure))));
}

boost::exception_ptr captureCurrentException() { return captureException(std::current_exception()); }

void extractRequestResult(RequestResult& result) {
    // The failure is tested before the status, so a stored exception is thrown even if the status
    // says completed. With no exception, a status of 3 arrives as a HostRuntimeFailure whose
    // status() is 3.
    if (result.failure) std::rethrow_exception(result.failure);
    if (result.status != kExecutionCompleted)
        throw HostRuntimeFailure(result.status, "the request did not complete", "", "", {}, {}, false, {});
}

std::string demangledTypeName(const std::type_info& type) { return boost::core::demangle(type.name()); }

RequestPayload::RequestPayload(std::string name, RequestStreamID streamID, std::shared_ptr<OutputSink> output,
                               std::shared_ptr<OutputSink> error, std::string label)
    : name_(std::move(name)),
      streamID_(streamID),
      output_(std::move(output)),
      error_(std::move(error)),
      label_(std::move(label)) {}

RequestPayload::~RequestPayload() = default;

// Calls the pure virtual typeName, so it must not be used from this base's constructor or
// destructor.
std::string RequestPayload::description() const { return name_ + " \"" + label_ + "\" (" + typeName() + ")"; }

void RequestPayload::write(std::ostream& stream) const { stream << description() << '\n'; }

bool RequestPayload::isSerializable() const { return false; }

CommandRequest::CommandRequest(RequestStreamID streamID, std::shared_ptr<OutputSink> output,
                               std::shared_ptr<OutputSink> error)
    : streamID_(streamID), output_(std::move(output)), error_(std::move(error)) {}

CommandRequest::~CommandRequest() = default;

CompletionDelegate::CompletionDelegate() = default;
CompletionDelegate::~CompletionDelegate() = default;

void CompletionDelegate::waitUntilReady() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wake-ups and a delegate that became ready before the wait
    // began, which returns at once.
    readyChanged_.wait(lock, [this] { return ready_; });
}

bool CompletionDelegate::isPromiseFulfilled() const { return finished_.load(); }

void CompletionDelegate::setPendingCompletion(std::function<void()> step) {
    std::lock_guard<std::mutex> lock(mutex_);
    pendingCompletion_ = std::move(step);
}

bool CompletionDelegate::isReady() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_;
}

void CompletionDelegate::markReady() {
    {
        // Setting the flag under the mutex keeps a waiter from missing the notification between
        // testing ready_ and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = true;
    }
    readyChanged_.notify_all();
}

void CompletionDelegate::runPendingCompletion() {
    std::function<void()> step;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping empties the member, so a second call finds no step to run. The step itself runs
        // after the lock is released, because it may call back into this delegate and the mutex is
        // not recursive.
        step.swap(pendingCompletion_);
    }
    // Finished before the step runs: the step wakes threads that test this flag.
    finished_.store(true);
    if (step) step();
}

RequestTrackingState::~RequestTrackingState() = default;
// Requires an object created with plain new; a state with another lifetime must override this. The
// object is gone on return.
void RequestTrackingState::release() noexcept { delete this; }

CommandDistributor::~CommandDistributor() = default;

ZelInstance::ZelInstance(WexID wexID, ZelID zelID, std::shared_ptr<CommandDistributor> distributor,
                         std::shared_ptr<OutputSink> output, std::shared_ptr<OutputSink> error)
    : wexID_(wexID),
      zelID_(zelID),
      distributor_(std::move(distributor)),
      output_(std::move(output)),
      error_(std::move(error)) {}

ZelInstance::~ZelInstance() = default;

WexID ZelInstance::wexID() const { return wexID_; }

std::shared_ptr<CommandDistributor> ZelInstance::commandDistributor() const {
    // Shutting down hides the distributor but does not drop it: the instance keeps its reference
    // until destroyed, and handles given out earlier stay valid.
    return isShutDown() ? nullptr : distributor_;
}

std::shared_ptr<ZelInstance> ZelFactory::getLocalZel(WexID wexID) {
    countServiceCall(HostService::ZelLookup);
    std::shared_ptr<ProcessSession> session = currentSessionUncounted();
    if (!session) throw std::runtime_error("no runtime session is running");
    return session->lookUp(wexID);
}

DistributorAndSinks getDistributorAndSinks(const RequestTarget& target, const HostRunOptions& /*options*/) {
    countServiceCall(HostService::DistributorLookup);
    std::shared_ptr<ZelInstance> zel;
    // The pointer form of boost::get yields null when the target holds an identifier instead. The
    // handle found may itself be empty, which the check on zel below covers.
    if (const auto* handle = boost::get<std::shared_ptr<ZelInstance>>(&target)) {
        zel = *handle;
    } else if (std::shared_ptr<ProcessSession> session = currentSessionUncounted()) {
        try {
            zel = session->lookUp(boost::get<WexID>(target));
        } catch (const std::exception&) {
            // An instance the session does not hold, or one that shut down, takes no
            // requests: that is what an empty distributor says.
        }
    }
    // An empty handle, no running session and a failed look-up all end here, with the sinks empty
    // as well as the distributor.
    if (!zel) return {};
    // An instance that has shut down but is still reached by handle gives an empty distributor
    // together with its real sinks, so callers must test the distributor separately.
    return {zel->commandDistributor(), zel->outputSink(), zel->errorSink()};
}

TaskHandle::~TaskHandle() = default;

DistributorTaskHandle::DistributorTaskHandle(std::shared_ptr<CommandDistributor> distributor, const RequestID& id)
    : distributor_(std::move(distributor)), id_(id) {}

// Without a distributor the answer is false, the same as for a request that can no longer be
// withdrawn.
bool DistributorTaskHandle::withdraw() { return distributor_ && distributor_->withdraw(id_); }

bool NullTaskHandle::withdraw() { return false; }

HostFuture::~HostFuture() = default;

}  // namespace host
