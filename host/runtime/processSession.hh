#pragma once
// This machine's runtime: a process session holding runtime instances, each
// with a command distributor whose requests an interpreter thread executes.
//
// Two schedules: every instance has an interpreter thread of its own, or one
// interpreter thread serves all instances. A thread that waits for a request
// while it runs an interpreter keeps executing the requests queued to that
// interpreter, so a request to the waiting thread's own interpreter (the only
// one, in the shared schedule) is executed by the waiter itself. Commands
// (runOnInterpreter) run only when the interpreter is not waiting.

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "host/interpreter.h"
#include "host/runtime.h"
#include "qvgraphics_export.h"

namespace host {

enum class InterpreterSchedule { ThreadPerInstance, SharedThread };

// What a distributor of the session saw at registration.
struct RequestRegistration {
    WexID target;
    const CommandRequest& request;
    RequestID id;
    bool synchronous;
    bool hasCompletionStep;
};

class QVGRAPHICS_EXPORT ProcessSession {
  public:
    // Starts the process's session; it is current until end(). Throws
    // std::logic_error while another session is current.
    static std::shared_ptr<ProcessSession> start(InterpreterSchedule schedule);
    ~ProcessSession();
    ProcessSession(const ProcessSession&) = delete;
    ProcessSession& operator=(const ProcessSession&) = delete;

    InterpreterSchedule schedule() const;

    // Adds a runtime instance (identifiers at or above BlessedWexID, each once;
    // std::invalid_argument otherwise). The second form takes no requests.
    std::shared_ptr<ZelInstance> addInstance(WexID wexID);
    std::shared_ptr<ZelInstance> addInstanceWithoutDistributor(WexID wexID);

    // Fails the instance's queued requests with kExecutionShutDown, refuses new
    // ones, and stops its own interpreter thread (joined at end()). Afterwards
    // ZelFactory::getLocalZel raises std::runtime_error for it.
    void shutDownInstance(WexID wexID);

    // Runs `work` on the instance's interpreter in the instance's context, as the
    // application's own commands run. The future carries what `work` raised.
    // Do not wait on it from an interpreter thread (that thread would stop
    // serving its queue): there, use the request framework.
    std::future<void> runOnInterpreter(WexID wexID, std::function<void()> work);

    // Called with every registration any distributor of the session accepts, on
    // the registering thread.
    void setRequestObserver(std::function<void(const RequestRegistration&)> observer);

    // Ends the session: shuts every instance down and joins the interpreter
    // threads. Idempotent; std::logic_error on an interpreter thread.
    void end();

    // Looks an instance up (see ZelFactory::getLocalZel).
    std::shared_ptr<ZelInstance> lookUp(WexID wexID) const;

    struct State;

  private:
    explicit ProcessSession(InterpreterSchedule schedule);
    std::shared_ptr<ZelInstance> add(WexID wexID, bool withDistributor);
    void stopRuntime();

    std::shared_ptr<State> state_;
};

}  // namespace host
