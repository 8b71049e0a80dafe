#pragma once
// This machine's command distributor: registers requests, queues them to the
// instance's interpreter, executes them there and delivers their outcome.
//
// Claiming: the waiter's wait callback claims the delegate when it starts
// waiting, and the executing side claims it right after delivering. Whoever
// comes first makes the delegate ready, so an outcome delivered before the
// waiter arrived is kept and applied by the executor's claim, and one
// delivered after is applied at once.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/interpreter.h"
#include "host/runtime/interpreterThread.hh"
#include "host/runtime/processSession.hh"

namespace host {

// What the distributors of one session share.
class SessionHooks {
  public:
    void addInterpreter(const std::shared_ptr<Interpreter>& interpreter);
    // Wakes every interpreter's pumping frames: a delegate finished.
    void wakeWaiters();
    void setObserver(std::function<void(const RequestRegistration&)> observer);
    void observe(const RequestRegistration& registration);

  private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Interpreter>> interpreters_;
    std::function<void(const RequestRegistration&)> observer_;
};

// The failure text for an instance that shut down; also the lookup's message.
std::string instanceShutDownMessage(WexID wexID);

class LocalDistributor : public CommandDistributor, public std::enable_shared_from_this<LocalDistributor> {
  public:
    LocalDistributor(WexID wexID, ZelID zelID, std::shared_ptr<Interpreter> interpreter,
                     std::shared_ptr<SessionHooks> hooks);

    RequestTracking registerRequest(std::shared_ptr<CommandRequest> request,
                                    std::unique_ptr<CompletionDelegate>&& delegate, const HostRunOptions& options,
                                    const RequestID& id, bool synchronous,
                                    std::function<void()> completionStep) override;
    void queueRequest(RequestTracking& tracking, const RequestID& id, HostRunOptions options, int priority) override;
    bool withdraw(const RequestID& id) override;

    // Fails every request that has not started and refuses new ones.
    void shutDown();
    // A tracking handle released before its request was queued drops it.
    void dropIfRegistered(const RequestID& id);

    const std::shared_ptr<OutputSink>& errorSink() const { return errorSink_; }
    void setErrorSink(std::shared_ptr<OutputSink> sink) { errorSink_ = std::move(sink); }

  private:
    struct Record;
    void execute(const std::shared_ptr<Record>& record);
    void abortQueued(const std::shared_ptr<Record>& record);
    void failWithShutDown(const std::shared_ptr<CompletionDelegate>& delegate);
    HostRuntimeFailure shutDownFailure() const;

    WexID wexID_;
    ZelID zelID_;
    std::shared_ptr<Interpreter> interpreter_;
    std::shared_ptr<SessionHooks> hooks_;
    std::shared_ptr<OutputSink> errorSink_;
    std::mutex mutex_;
    bool shutDown_ = false;
    std::map<RequestID, std::shared_ptr<Record>> records_;
};

}  // namespace host
