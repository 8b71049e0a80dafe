/*
 * Carries a request from registration through queueing and execution to a delivered outcome.
 * registerRequest() stores a record, queueRequest() hands a job for it to the interpreter, and
 * execute() runs the payload there and passes the result to the delegate. Withdrawal, shutdown and
 * an aborting interpreter compete with execution for the same record, and the state kept under
 * mutex_ decides which of them settles it. Delegates are called with that mutex released. A
 * finished delegate wakes the interpreters through the session's shared hooks, so that waiting
 * threads look at their conditions again.
 */
#include "host/runtime/localDistributor.hh"

#include <stdexcept>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "host/runtime/runtimeInternals.hh"

namespace host {

// The state is read and changed under the distributor's mutex_. Whoever moves a record out of
// Queued takes over its outcome, and the others then see a different state and back off. Queued
// jobs share ownership of the record, so it can outlive its entry in records_.
struct LocalDistributor::Record {
    enum class State { Registered, Queued, Running, Done };
    RequestID id;
    std::shared_ptr<CommandRequest> request;
    std::shared_ptr<CompletionDelegate> delegate;
    HostRunOptions options;
    State state = State::Registered;
};

namespace {

// Refers to the distributor weakly, so a tracking handle that is kept for long does not keep the
// distributor alive.
class LocalTracking : public RequestTrackingState {
  public:
    LocalTracking(std::weak_ptr<LocalDistributor> distributor, const RequestID& id)
        : distributor_(std::move(distributor)), id_(id) {}
    // Ends the object's life, so it must not be touched afterwards. If the distributor is gone
    // already, there is no record left to drop.
    void release() noexcept override {
        if (std::shared_ptr<LocalDistributor> distributor = distributor_.lock()) {
            try {
                distributor->dropIfRegistered(id_);
            } catch (...) {
                // Dropping only erases a map entry; nothing to report from a deleter.
            }
        }
        delete this;
    }
    const RequestID& id() const { return id_; }

  private:
    std::weak_ptr<LocalDistributor> distributor_;
    RequestID id_;
};

// Installed on the promise of every synchronous request. The waiter claims the
// delegate, then, if it is an interpreter thread, keeps executing the requests
// queued to its own interpreter until the delegate is finished: the request
// may be queued to this very interpreter (always so in the shared schedule),
// and requests that the target sends back to the waiter's instance must not
// wait for the waiter.
struct WaitCallback {
    std::weak_ptr<CompletionDelegate> delegate;

    void operator()() const {
        if (std::shared_ptr<CompletionDelegate> target = delegate.lock()) {
            try {
                target->claim();
            } catch (...) {
                // A replayed failure is in the promise already; the wait raises it.
            }
        }
        // A thread without an interpreter has no queue to serve, so the callback returns after
        // claiming and does no waiting of its own.
        Interpreter* here = threadContext().interpreter;
        if (!here) return;
        const std::weak_ptr<CompletionDelegate>& watched = delegate;
        // A delegate that no longer exists counts as finished, since otherwise the loop could
        // never end. The test runs again after each job served and after each wake-up.
        here->serveRequestsUntil([&watched] {
            std::shared_ptr<CompletionDelegate> target = watched.lock();
            return !target || target->isPromiseFulfilled();
        });
    }
};

}  // namespace

// Interpreters are held weakly, so the hooks do not prolong their lives; wakeWaiters() skips those
// that are gone.
void SessionHooks::addInterpreter(const std::shared_ptr<Interpreter>& interpreter) {
    std::lock_guard<std::mutex> lock(mutex_);
    interpreters_.push_back(interpreter);
}

void SessionHooks::wakeWaiters() {
    // Works on a copy so that the hooks' mutex is not held while wake() takes each interpreter's
    // own mutex. All of them are woken because nothing records which one waits for the finished
    // delegate.
    std::vector<std::weak_ptr<Interpreter>> interpreters;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        interpreters = interpreters_;
    }
    for (const std::weak_ptr<Interpreter>& weak : interpreters) {
        if (std::shared_ptr<Interpreter> interpreter = weak.lock()) interpreter->wake();
    }
}

void SessionHooks::setObserver(std::function<void(const RequestRegistration&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

void SessionHooks::observe(const RequestRegistration& registration) {
    // The observer is called on a copy outside the lock, so it may itself call setObserver()
    // without deadlocking.
    std::function<void(const RequestRegistration&)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        observer = observer_;
    }
    if (observer) observer(registration);
}

std::string instanceShutDownMessage(WexID wexID) {
    return "runtime instance " + std::to_string(wexID.value()) + " has shut down";
}

LocalDistributor::LocalDistributor(WexID wexID, ZelID zelID, std::shared_ptr<Interpreter> interpreter,
                                   std::shared_ptr<SessionHooks> hooks)
    : wexID_(wexID), zelID_(zelID), interpreter_(std::move(interpreter)), hooks_(std::move(hooks)) {}

HostRuntimeFailure LocalDistributor::shutDownFailure() const {
    return HostRuntimeFailure(kExecutionShutDown, instanceShutDownMessage(wexID_), "", "", {}, {}, false, {});
}

RequestTracking LocalDistributor::registerRequest(std::shared_ptr<CommandRequest> request,
                                                  std::unique_ptr<CompletionDelegate>&& delegate,
                                                  const HostRunOptions& options, const RequestID& id, bool synchronous,
                                                  std::function<void()> completionStep) {
    if (!request) throw std::invalid_argument("a request to register cannot be empty");
    if (!delegate) throw std::invalid_argument("a request needs a completion delegate");
    const bool hasCompletionStep = static_cast<bool>(completionStep);
    RequestTracking tracking(new LocalTracking(weak_from_this(), id));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked under the same lock that shutDown() sets the flag under: a request is either
        // refused here or already in records_ when shutDown() collects what has not started.
        if (shutDown_) throw shutDownFailure();
        if (records_.count(id)) throw std::invalid_argument("the request identifier is registered already");
        auto record = std::make_shared<Record>();
        record->id = id;
        record->request = request;
        // Ownership becomes shared because the wait callback needs a weak pointer to the delegate,
        // and because the delegate is still used after its record has left the map.
        record->delegate = std::shared_ptr<CompletionDelegate>(std::move(delegate));
        record->options = options;
        std::weak_ptr<SessionHooks> hooks = hooks_;
        // The caller's step runs before the waiters are woken, so a waiter released by this
        // wake-up finds the step's effects in place. The hooks are captured weakly so that a
        // delegate does not keep them alive.
        record->delegate->setPendingCompletion([hooks, step = std::move(completionStep)] {
            if (step) step();
            if (std::shared_ptr<SessionHooks> session = hooks.lock()) session->wakeWaiters();
        });
        // The callback is stored in the delegate it refers to, so a strong pointer here would make
        // the delegate own itself and never be freed.
        if (synchronous) record->delegate->installWaitCallback(WaitCallback{record->delegate});
        records_.emplace(id, std::move(record));
    }
    // Runs only for accepted registrations and without mutex_, so the observer may call back into
    // this distributor. The request was copied into the record rather than moved, which keeps it
    // usable here.
    hooks_->observe(RequestRegistration{wexID_, *request, id, synchronous, hasCompletionStep});
    return tracking;
}

// Moves a request from Registered to Queued, which can happen once: a second call for the same
// identifier finds another state, or no record, and throws. The options given here replace those
// from registration.
void LocalDistributor::queueRequest(RequestTracking& tracking, const RequestID& id, HostRunOptions options,
                                    int priority) {
    auto* local = dynamic_cast<LocalTracking*>(tracking.get());
    if (!local || local->id() != id) throw std::invalid_argument("the request is not tracked by this distributor");
    std::shared_ptr<Record> record;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shutDown_) throw shutDownFailure();
        auto found = records_.find(id);
        if (found == records_.end() || found->second->state != Record::State::Registered)
            throw std::invalid_argument("the request is not registered for queueing");
        record = found->second;
        // Must be set before the job is enqueued. The interpreter may pick the job up at once, and
        // execute() ignores a record that is not Queued.
        record->state = Record::State::Queued;
        record->options = std::move(options);
    }
    std::shared_ptr<LocalDistributor> self = shared_from_this();
    Interpreter::Job job;
    job.kind = Interpreter::Kind::Request;
    job.wexID = wexID_;
    job.zelID = zelID_;
    job.priority = priority;
    // Both closures own the distributor, which therefore lives until the job has been run, aborted
    // or discarded.
    job.run = [self, record] { self->execute(record); };
    job.abort = [self, record] { self->abortQueued(record); };
    // A refused job was not taken, so the interpreter will not call its abort function and the
    // request has to be failed here. If shutDown() has settled the record meanwhile, abortQueued()
    // does nothing.
    if (!interpreter_->enqueue(std::move(job))) abortQueued(record);
}

void LocalDistributor::execute(const std::shared_ptr<Record>& record) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (record->state != Record::State::Queued) return;  // withdrawn or failed meanwhile
        record->state = Record::State::Running;
    }
    auto result = std::make_unique<RequestResult>();
    try {
        std::shared_ptr<RequestPayload> payload = record->request->getPayload();
        // Thrown inside the try block so that a missing payload reaches the waiter in the same way
        // as a payload that fails.
        if (!payload)
            throw HostRuntimeFailure(kExecutionFailed, "the request carries no payload", "", "", {}, {}, true, {});
        boost::any value = payload->execute();
        // Packaged work hands back its future, done; it holds what the work left.
        if (PayloadDoneFuture* done = boost::any_cast<PayloadDoneFuture>(&value)) {
            if (*done && (*done)->valid()) (*done)->get();
        }
    } catch (...) {
        result->status = kExecutionFailed;
        result->failure = std::current_exception();
    }
    // Delivery happens while the record is still Running and without mutex_. Completion steps can
    // therefore register or queue further requests here, and a concurrent shutDown() leaves this
    // request alone.
    std::shared_ptr<CompletionDelegate> delegate = record->delegate;
    try {
        delegate->deliverResult(std::move(result));
        delegate->claim();
    } catch (const std::exception& failure) {
        // The outcome is in the promise whenever a claim replays it; anything else
        // is the delegate's own fault, reported where the instance's errors go.
        if (errorSink_) errorSink_->write(std::string("request outcome not delivered: ") + failure.what() + "\n");
    } catch (...) {
        if (errorSink_) errorSink_->write("request outcome not delivered\n");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    record->state = Record::State::Done;
    // The identifier stays taken until this point, so it cannot be registered again while its
    // outcome is being delivered.
    records_.erase(record->id);
}

// To be called without mutex_, since finishing the delegate may run a completion step that enters
// the distributor again.
void LocalDistributor::failWithShutDown(const std::shared_ptr<CompletionDelegate>& delegate) {
    try {
        delegate->deliverFailure(captureException(std::make_exception_ptr(shutDownFailure())));
        delegate->claim();
    } catch (...) {
        // claim rethrows only the failure it replays, which is in the promise now.
    }
}

void LocalDistributor::abortQueued(const std::shared_ptr<Record>& record) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (record->state != Record::State::Queued) return;
        record->state = Record::State::Done;
        records_.erase(record->id);
    }
    failWithShutDown(record->delegate);
}

// Succeeds only between queueing and execution; a request that is merely registered, running or
// finished gives false. The job itself stays in the interpreter's queue, and execute() later finds
// the record Done and returns.
bool LocalDistributor::withdraw(const RequestID& id) {
    std::shared_ptr<Record> record;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = records_.find(id);
        if (found == records_.end() || found->second->state != Record::State::Queued) return false;
        record = found->second;
        record->state = Record::State::Done;
        records_.erase(found);
    }
    record->delegate->abandonPromise();
    return true;
}

// With one request registered, one queued and one running, the first two fail and the third
// completes normally. Jobs of failed requests may remain in the interpreter's queue, where they do
// nothing when their turn comes.
void LocalDistributor::shutDown() {
    std::vector<std::shared_ptr<Record>> unstarted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutDown_ = true;
        for (auto it = records_.begin(); it != records_.end();) {
            Record::State state = it->second->state;
            if (state == Record::State::Registered || state == Record::State::Queued) {
                it->second->state = Record::State::Done;
                unstarted.push_back(it->second);
                // The vector keeps the record alive after the erase, and erase() returns the next
                // entry, so the loop must not advance the iterator again.
                it = records_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::shared_ptr<Record>& record : unstarted) failWithShutDown(record->delegate);
}

// Once a request is queued, letting go of its handle has no effect on it; only a record still in
// Registered is removed.
void LocalDistributor::dropIfRegistered(const RequestID& id) {
    std::shared_ptr<Record> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = records_.find(id);
    if (found != records_.end() && found->second->state == Record::State::Registered) {
        dropped = found->second;
        records_.erase(found);
    }
    // `dropped` dies after the lock is released (declared before the guard).
}

}  // namespace host
