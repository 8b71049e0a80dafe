#pragma once
// Host service: the interpreter and its request framework.
//
// Every runtime instance that takes requests has a command distributor: a
// queue of work that the instance's interpreter executes in the instance's
// context. A request carries a payload (the work) and two text sinks; its
// outcome reaches the submitter through a completion delegate that the
// submitter supplies and the distributor owns from registration on.

// The futures and promises exchanged here are Boost.Thread's of version 4 (a
// future is invalid after get, which the callback dispatch relies on); a unit
// that sees them with another version would disagree with the library's.
#if !defined(BOOST_THREAD_VERSION) || BOOST_THREAD_VERSION != 4
#error "host/interpreter.h needs BOOST_THREAD_VERSION=4, defined before any Boost header"
#endif

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/any.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/future.hpp>
#include <boost/variant.hpp>

#include "host/runtime.h"
#include "qvgraphics_export.h"

namespace host {

QVGRAPHICS_EXPORT bool isStandaloneMode();
// True on a thread that runs an interpreter of this process's session.
QVGRAPHICS_EXPORT bool isInterpreterThread();
// True while the calling thread runs work in a virtual machine's context.
QVGRAPHICS_EXPORT bool isRequiredZelContextActive();

// Makes the virtual machine's context inactive on the calling thread for the
// scope's lifetime (the thread keeps its runtime instance).
class QVGRAPHICS_EXPORT InactiveZelContextScope {
  public:
    InactiveZelContextScope();
    ~InactiveZelContextScope();
    InactiveZelContextScope(const InactiveZelContextScope&) = delete;
    InactiveZelContextScope& operator=(const InactiveZelContextScope&) = delete;

  private:
    bool saved_;
};

// Outcome codes of executed requests.
using ExecutionStatus = std::int32_t;
inline constexpr ExecutionStatus kExecutionCompleted = 0;
inline constexpr ExecutionStatus kExecutionFailed = 1;         // the work raised an exception
inline constexpr ExecutionStatus kExecutionNoDistributor = 2;  // the target has no command distributor
inline constexpr ExecutionStatus kExecutionShutDown = 3;       // the instance shut down first

// Streams a request may write to. The host numbers them; the values are
// carried, never interpreted, by the submitter.
enum class RequestStreamID : std::int32_t {};

// A text sink of a runtime instance. Thread-safe.
class QVGRAPHICS_EXPORT OutputSink {
  public:
    void write(const std::string& text);
    std::string text() const;

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

// Options for running one request. This machine's runtime has none of its own;
// the record exists so that every request carries one, as the interface asks.
struct HostRunOptions {};

// A 16-byte request identifier, fresh from every createRequestID call.
struct RequestID {
    std::array<std::uint8_t, 16> bytes{};
    friend bool operator==(const RequestID& a, const RequestID& b) { return a.bytes == b.bytes; }
    friend bool operator!=(const RequestID& a, const RequestID& b) { return a.bytes != b.bytes; }
    friend bool operator<(const RequestID& a, const RequestID& b) { return a.bytes < b.bytes; }
};
QVGRAPHICS_EXPORT RequestID createRequestID();

// The host's failure of a request: a standard exception carrying the outcome
// code, texts, the interpreter's stack and nested failures. Exported: callers
// of callbackHandler catch it.
struct StackFrame {
    std::string function;
    std::string file;
    int line = 0;
};
using FailureArgument = boost::variant<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                                       std::uint32_t, std::int64_t, std::uint64_t, float, double, std::u16string>;
class QVGRAPHICS_EXPORT HostRuntimeFailure : public std::exception {
  public:
    HostRuntimeFailure(ExecutionStatus status, std::string message, std::string identifier, std::string detail,
                       std::vector<StackFrame> stack, std::vector<HostRuntimeFailure> nested, bool internal,
                       std::vector<FailureArgument> arguments);
    const char* what() const noexcept override;

    ExecutionStatus status() const { return status_; }
    const std::string& message() const { return message_; }
    const std::string& identifier() const { return identifier_; }
    const std::string& detail() const { return detail_; }
    const std::vector<StackFrame>& stack() const { return stack_; }
    const std::vector<HostRuntimeFailure>& nested() const { return nested_; }
    bool internal() const { return internal_; }
    const std::vector<FailureArgument>& arguments() const { return arguments_; }

  private:
    ExecutionStatus status_;
    std::string message_;
    std::string identifier_;
    std::string detail_;
    std::vector<StackFrame> stack_;
    std::vector<HostRuntimeFailure> nested_;
    bool internal_;
    std::vector<FailureArgument> arguments_;
};

// Captures the exception being handled (or the given one) for a Boost promise
// without losing its type: boost::rethrow_exception throws the very object.
boost::exception_ptr captureCurrentException();
boost::exception_ptr captureException(std::exception_ptr failure);

// The host's record of an executed request, owned by whoever holds it.
struct RequestResult {
    ExecutionStatus status = kExecutionCompleted;
    std::exception_ptr failure;  // what the work raised, if anything
};
// Returns for a completed request; otherwise throws what the request raised,
// or a HostRuntimeFailure with the record's status when it raised nothing.
void extractRequestResult(RequestResult& result);

// The readable name of a type, from the compiler's mangled name.
std::string demangledTypeName(const std::type_info& type);

// What packaged work's execute() hands back: the future of the work, done.
using PayloadDoneFuture = boost::shared_ptr<boost::future<void>>;

// The work of a request.
class RequestPayload {
  public:
    RequestPayload(std::string name, RequestStreamID streamID, std::shared_ptr<OutputSink> output,
                   std::shared_ptr<OutputSink> error, std::string label);
    virtual ~RequestPayload();
    // Runs the work on the interpreter thread; what it raises is the request's
    // failure. Packaged work hands back a PayloadDoneFuture, already done, that
    // holds what the work left (its exception); the distributor reads it.
    virtual boost::any execute() = 0;
    // The readable type of the packaged work.
    virtual std::string typeName() const = 0;

    virtual std::string description() const;         // for users: name, label and type
    virtual void write(std::ostream& stream) const;  // the description as a line of text
    virtual bool isSerializable() const;             // this machine never serialises work

    const std::string& name() const { return name_; }
    RequestStreamID streamID() const { return streamID_; }
    const std::shared_ptr<OutputSink>& outputSink() const { return output_; }
    const std::shared_ptr<OutputSink>& errorSink() const { return error_; }
    const std::string& label() const { return label_; }

  private:
    std::string name_;
    RequestStreamID streamID_;
    std::shared_ptr<OutputSink> output_;
    std::shared_ptr<OutputSink> error_;
    std::string label_;
};

// A request: stream, sinks and payload.
class CommandRequest {
  public:
    CommandRequest(RequestStreamID streamID, std::shared_ptr<OutputSink> output, std::shared_ptr<OutputSink> error);
    virtual ~CommandRequest();
    // A new handle on the payload; empty when the request carries none.
    virtual std::shared_ptr<RequestPayload> getPayload() const = 0;

    RequestStreamID streamID() const { return streamID_; }
    const std::shared_ptr<OutputSink>& outputSink() const { return output_; }
    const std::shared_ptr<OutputSink>& errorSink() const { return error_; }

  protected:
    void setPayload(std::shared_ptr<RequestPayload> payload) { payload_ = std::move(payload); }
    const std::shared_ptr<RequestPayload>& payload() const { return payload_; }

  private:
    RequestStreamID streamID_;
    std::shared_ptr<OutputSink> output_;
    std::shared_ptr<OutputSink> error_;
    std::shared_ptr<RequestPayload> payload_;
};

// Receives the outcome of one request. The submitter implements the delivery
// operations; the distributor calls them, claims the delegate when the outcome
// may be applied, and may abandon it. The base keeps the readiness flag that
// claim sets and the completion step that the distributor attaches.
class CompletionDelegate {
  public:
    CompletionDelegate();
    virtual ~CompletionDelegate();
    CompletionDelegate(const CompletionDelegate&) = delete;
    CompletionDelegate& operator=(const CompletionDelegate&) = delete;

    // Both return whether the delegate was ready (claimed) on entry: a ready
    // delegate applies the outcome at once, one that is not keeps it until claim.
    virtual bool deliverResult(std::unique_ptr<RequestResult> result) = 0;
    virtual bool deliverFailure(const boost::exception_ptr& failure) = 0;
    // A thread that starts waiting for the outcome runs the callback first.
    virtual void installWaitCallback(std::function<void()> callback) = 0;
    // Blocks until the delegate has been claimed.
    virtual void waitUntilReady();
    // True once the delegate has finished with its promise (fulfilled or given up).
    virtual bool isPromiseFulfilled() const;
    // Marks the delegate ready and applies an outcome delivered before; returns
    // that outcome's status, or none when nothing was waiting.
    virtual boost::optional<ExecutionStatus> claim() = 0;
    // Gives the promise up without fulfilling it.
    virtual void abandonPromise() = 0;

    // The distributor's step to run once the delegate is finished.
    void setPendingCompletion(std::function<void()> step);

  protected:
    bool isReady() const;
    void markReady();
    // Runs the attached completion step once and marks the delegate finished.
    void runPendingCompletion();

  private:
    mutable std::mutex mutex_;
    std::condition_variable readyChanged_;
    bool ready_ = false;
    std::atomic<bool> finished_{false};
    std::function<void()> pendingCompletion_;
};

// The host's handle on a registered request. Releasing it before the request
// was queued withdraws the registration.
class RequestTrackingState {
  public:
    virtual ~RequestTrackingState();
    virtual void release() noexcept;  // default: delete this
};
struct RequestTrackingDeleter {
    void operator()(RequestTrackingState* state) const noexcept {
        if (state) state->release();
    }
};
using RequestTracking = std::unique_ptr<RequestTrackingState, RequestTrackingDeleter>;

// Accepts requests for one runtime instance and has its interpreter execute them.
class CommandDistributor {
  public:
    virtual ~CommandDistributor();
    // Takes the delegate over (it moves from `delegate` once it has checked the
    // request). With `synchronous` the distributor installs a wait callback that
    // keeps a waiting interpreter thread serving its queue. `completionStep`, if
    // set, runs when the delegate is finished.
    virtual RequestTracking registerRequest(std::shared_ptr<CommandRequest> request,
                                            std::unique_ptr<CompletionDelegate>&& delegate,
                                            const HostRunOptions& options, const RequestID& id, bool synchronous,
                                            std::function<void()> completionStep) = 0;
    // Queues a registered request; higher priorities run first, equal ones in
    // order. The outcome reaches the delegate once the request has run.
    virtual void queueRequest(RequestTracking& tracking, const RequestID& id, HostRunOptions options, int priority) = 0;
    // Withdraws a request that has not started: it never runs, its delegate is
    // abandoned and its future never becomes ready. False when too late.
    virtual bool withdraw(const RequestID& id) = 0;
};

// A runtime virtual machine of the host.
class QVGRAPHICS_EXPORT ZelInstance {
  public:
    ZelInstance(WexID wexID, ZelID zelID, std::shared_ptr<CommandDistributor> distributor,
                std::shared_ptr<OutputSink> output, std::shared_ptr<OutputSink> error);
    virtual ~ZelInstance();
    WexID wexID() const;
    ZelID zelID() const { return zelID_; }
    // Empty when the instance takes no requests (none was given, or it shut down).
    std::shared_ptr<CommandDistributor> commandDistributor() const;
    const std::shared_ptr<OutputSink>& outputSink() const { return output_; }
    const std::shared_ptr<OutputSink>& errorSink() const { return error_; }
    bool isShutDown() const { return shutDown_.load(); }
    void markShutDown() { shutDown_.store(true); }

  private:
    WexID wexID_;
    ZelID zelID_;
    std::shared_ptr<CommandDistributor> distributor_;
    std::shared_ptr<OutputSink> output_;
    std::shared_ptr<OutputSink> error_;
    std::atomic<bool> shutDown_{false};
};

class ZelFactory {
  public:
    // The virtual machine of a runtime instance of the current session. Throws
    // std::invalid_argument for an identifier the session does not hold,
    // std::runtime_error when there is no session or the instance shut down.
    static std::shared_ptr<ZelInstance> getLocalZel(WexID wexID);
};

// Whom a dispatched request is for: either a handle on the target's virtual
// machine or the identifier of its runtime instance.
using RequestTarget = boost::variant<std::shared_ptr<ZelInstance>, WexID>;

// The distributor and the two sinks of a target. The distributor is empty when
// the target cannot take requests (no such instance, none given, shut down).
struct DistributorAndSinks {
    std::shared_ptr<CommandDistributor> distributor;
    std::shared_ptr<OutputSink> output;
    std::shared_ptr<OutputSink> error;
};
DistributorAndSinks getDistributorAndSinks(const RequestTarget& target, const HostRunOptions& options);

// A handle on a submitted task.
class TaskHandle {
  public:
    virtual ~TaskHandle();
    // See CommandDistributor::withdraw.
    virtual bool withdraw() = 0;
};
class DistributorTaskHandle : public TaskHandle {
  public:
    DistributorTaskHandle(std::shared_ptr<CommandDistributor> distributor, const RequestID& id);
    bool withdraw() override;
    const RequestID& id() const { return id_; }

  private:
    std::shared_ptr<CommandDistributor> distributor_;
    RequestID id_;
};
class NullTaskHandle : public TaskHandle {
  public:
    bool withdraw() override;
};

// The host's future of a submission: a Boost future of void. Movable only.
class HostFuture : public boost::future<void> {
  public:
    HostFuture() = default;
    explicit HostFuture(boost::future<void>&& future) : boost::future<void>(std::move(future)) {}
    HostFuture(HostFuture&&) = default;
    HostFuture& operator=(HostFuture&&) = default;
    virtual ~HostFuture();
};

}  // namespace host
