/*
 * Owns the runtime's instances and interpreter threads from start() to end(). Adding an instance
 * ties it to a distributor and to an interpreter, either its own or the shared one, and commands
 * reach that interpreter through runOnInterpreter(). The state's mutex guards the tables, while
 * shutdown and queued work proceed on copies taken from them. Stopping happens once: instances are
 * marked and their requests failed first, then the interpreters are stopped, and finally their
 * threads are joined.
 */
#include "host/runtime/processSession.hh"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/runtime/interpreterThread.hh"
#include "host/runtime/localDistributor.hh"
#include "host/runtime/runtimeInternals.hh"

namespace host {

struct ProcessSession::State {
    struct Instance {
        std::shared_ptr<ZelInstance> zel;
        std::shared_ptr<LocalDistributor> distributor;  // empty: takes no requests
        std::shared_ptr<Interpreter> interpreter;
    };

    explicit State(InterpreterSchedule s) : schedule(s), hooks(std::make_shared<SessionHooks>()) {}

    const InterpreterSchedule schedule;
    const std::shared_ptr<SessionHooks> hooks;
    mutable std::mutex mutex;
    bool ended = false;
    std::shared_ptr<Interpreter> sharedInterpreter;
    std::vector<std::shared_ptr<Interpreter>> interpreters;
    std::map<WexID, Instance> instances;

    // Returns a copy, so the caller can go on without the mutex and its pointers stay valid even
    // if stopRuntime() empties the map. After the session has ended, each identifier is unknown
    // here.
    Instance find(WexID wexID) const {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = instances.find(wexID);
        if (found == instances.end())
            throw std::invalid_argument("no runtime instance " + std::to_string(wexID.value()));
        return found->second;
    }
};

namespace {

std::mutex startMutex;

// The caller must hold the state's mutex, because the interpreter list is changed here. Adding the
// interpreter to the hooks is what lets a finished delegate wake a wait on this thread.
std::shared_ptr<Interpreter> startInterpreter(ProcessSession::State& state) {
    auto interpreter = std::make_shared<Interpreter>();
    interpreter->start();
    state.interpreters.push_back(interpreter);
    state.hooks->addInterpreter(interpreter);
    return interpreter;
}

// Distinct per instance; nobody but the host reads it.
ZelID zelIDFor(WexID wexID) {
    // The fixed part fills the bits from 40 up and the identifier the low 32, so they cannot
    // overlap: identifier 1 gives 0x5a454c0000000001.
    return ZelID((std::uint64_t{0x5a454c} << 40) | static_cast<std::uint32_t>(wexID.value()));
}

}  // namespace

std::shared_ptr<ProcessSession> ProcessSession::start(InterpreterSchedule schedule) {
    // Makes the test and the store below one step, so two concurrent calls cannot both find the
    // slot empty.
    std::lock_guard<std::mutex> lock(startMutex);
    if (currentSessionUncounted()) throw std::logic_error("a process session is running already");
    std::shared_ptr<ProcessSession> session(new ProcessSession(schedule));
    setCurrentSession(session);
    return session;
}

ProcessSession::ProcessSession(InterpreterSchedule schedule) : state_(std::make_shared<State>(schedule)) {
    // With a thread per instance nothing is started yet; add() then starts an interpreter for each
    // instance that takes requests.
    if (schedule == InterpreterSchedule::SharedThread) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->sharedInterpreter = startInterpreter(*state_);
    }
}

ProcessSession::~ProcessSession() {
    // The last handle may be the current-session slot itself, at exit: leave the
    // slot alone and only stop the runtime.
    stopRuntime();
}

InterpreterSchedule ProcessSession::schedule() const { return state_->schedule; }

std::shared_ptr<ZelInstance> ProcessSession::addInstance(WexID wexID) { return add(wexID, true); }

std::shared_ptr<ZelInstance> ProcessSession::addInstanceWithoutDistributor(WexID wexID) { return add(wexID, false); }

std::shared_ptr<ZelInstance> ProcessSession::add(WexID wexID, bool withDistributor) {
    if (wexID < BlessedWexID)
        throw std::invalid_argument("invalid runtime instance identifier " + std::to_string(wexID.value()));
    // Held to the end, so the duplicate check and the insertion are one step and stopRuntime()
    // cannot empty the tables between starting an interpreter and recording its instance.
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->ended) throw std::logic_error("the process session has ended");
    if (state_->instances.count(wexID))
        throw std::invalid_argument("runtime instance " + std::to_string(wexID.value()) + " exists already");
    State::Instance instance;
    const ZelID zelID = zelIDFor(wexID);
    auto output = std::make_shared<OutputSink>();
    auto error = std::make_shared<OutputSink>();
    // Without a distributor the interpreter stays empty too, which is how runOnInterpreter()
    // recognises an instance that takes no work.
    if (withDistributor) {
        instance.interpreter = state_->schedule == InterpreterSchedule::SharedThread ? state_->sharedInterpreter
                                                                                     : startInterpreter(*state_);
        instance.distributor = std::make_shared<LocalDistributor>(wexID, zelID, instance.interpreter, state_->hooks);
        // Set before the instance is published in the map, because execute() reads the sink
        // without a lock.
        instance.distributor->setErrorSink(error);
    }
    instance.zel = std::make_shared<ZelInstance>(wexID, zelID, instance.distributor, output, error);
    state_->instances.emplace(wexID, instance);
    return instance.zel;
}

void ProcessSession::shutDownInstance(WexID wexID) {
    State::Instance instance = state_->find(wexID);
    // Marked first, so that look-ups and new commands are refused before the queued requests start
    // to fail.
    instance.zel->markShutDown();
    if (instance.distributor) instance.distributor->shutDown();
    // A shared interpreter has to keep running for the other instances. Commands already queued to
    // it for this one fail when they are reached, through the check at the start of their run
    // function.
    if (instance.interpreter && state_->schedule == InterpreterSchedule::ThreadPerInstance)
        instance.interpreter->requestStop();
}

std::future<void> ProcessSession::runOnInterpreter(WexID wexID, std::function<void()> work) {
    State::Instance instance = state_->find(wexID);
    if (!instance.interpreter)
        throw std::invalid_argument("runtime instance " + std::to_string(wexID.value()) + " takes no work");
    if (instance.zel->isShutDown()) throw std::runtime_error(instanceShutDownMessage(wexID));
    // Shared because std::function needs copyable closures and a promise can only be moved; the
    // run and abort closures also both refer to it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    auto shutDown = [done, wexID] {
        done->set_exception(std::make_exception_ptr(
            HostRuntimeFailure(kExecutionShutDown, instanceShutDownMessage(wexID), "", "", {}, {}, false, {})));
    };
    Interpreter::Job job;
    job.kind = Interpreter::Kind::Command;
    job.wexID = wexID;
    job.zelID = instance.zel->zelID();
    job.run = [done, work = std::move(work), zel = instance.zel, shutDown] {
        if (zel->isShutDown()) return shutDown();
        // Catching everything here keeps the rule that a job's run function does not throw, and
        // hands the exception to the future.
        try {
            work();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    };
    job.abort = shutDown;
    // A promise can be set only once. The interpreter either runs or aborts a job it took, and a
    // refused job gets neither, so this call is the only one to settle it.
    if (!instance.interpreter->enqueue(std::move(job))) shutDown();
    return future;
}

void ProcessSession::setRequestObserver(std::function<void(const RequestRegistration&)> observer) {
    state_->hooks->setObserver(std::move(observer));
}

// An unknown identifier raises std::invalid_argument from find(), whereas an instance that was
// shut down is still in the map and raises std::runtime_error.
std::shared_ptr<ZelInstance> ProcessSession::lookUp(WexID wexID) const {
    std::shared_ptr<ZelInstance> zel = state_->find(wexID).zel;
    if (zel->isShutDown()) throw std::runtime_error(instanceShutDownMessage(wexID));
    return zel;
}

void ProcessSession::end() {
    if (threadContext().interpreter)
        throw std::logic_error("a process session cannot end on one of its interpreter threads");
    // Compared first because end() may be called again after another session was started, and that
    // session must stay current.
    if (currentSessionUncounted().get() == this) setCurrentSession(nullptr);
    stopRuntime();
}

void ProcessSession::stopRuntime() {
    std::map<WexID, State::Instance> instances;
    std::vector<std::shared_ptr<Interpreter>> interpreters;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Lets the destructor follow an earlier end() without stopping anything twice.
        if (state_->ended) return;
        state_->ended = true;
        // Taken out under the lock but shut down without it, since failing a request can run
        // completion steps that call back into the session.
        instances.swap(state_->instances);
        interpreters.swap(state_->interpreters);
        state_->sharedInterpreter.reset();
    }
    for (auto& entry : instances) {
        entry.second.zel->markShutDown();
        if (entry.second.distributor) entry.second.distributor->shutDown();
    }
    // All interpreters are told to stop before the first join, so their threads finish their
    // running jobs side by side instead of one after another.
    for (const std::shared_ptr<Interpreter>& interpreter : interpreters) interpreter->requestStop();
    for (const std::shared_ptr<Interpreter>& interpreter : interpreters) interpreter->join();
}

}  // namespace host
