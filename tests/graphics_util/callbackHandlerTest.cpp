/*
 * Checks how callbackHandler runs a callback for a target runtime instance: directly on the
 * calling thread, or as a request sent to the target and waited for. The fixture's observer
 * records the requests the session registers, and ran_ counts callback runs, so a test can compare
 * what the caller saw with what was sent. runOn puts a test body into an instance's context; that,
 * together with production and standalone mode, decides which path is taken. The tests run under
 * both interpreter schedules.
 */
#include "graphics/ui/graphics_util/callbackHandler.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/ui/graphics_util/contextManager.h"
#include "graphics/ui/graphics_util/dispatchFuture.hh"
#include "graphics/ui/graphics_util/functionCommandRequest.hh"
#include "graphics/ui/graphics_util/packagedTaskPayload.hh"
#include "graphics/ui/graphics_util/requestSubmission.hh"
#include "runtimeFixture.hh"

namespace qvtest {
namespace {

using graphics_util::callbackHandler;

// A request that lost its payload, for the submission guard.
class PayloadlessRequest : public graphics_util::FunctionCommandRequest {
  public:
    // The base gets a callable that is not empty, so the null from getPayload is what the
    // submission has to object to.
    PayloadlessRequest()
        : FunctionCommandRequest(
              nullptr, nullptr, [] {}, "test") {}
    std::shared_ptr<host::RequestPayload> getPayload() const override { return nullptr; }
};

// What the observer copies out of a registration, so that a test can examine it after the request
// has finished. Holding the sinks as shared pointers lets them be compared by identity with the
// target's own.
struct Registration {
    WexID target;
    host::RequestStreamID requestStream;
    host::RequestStreamID payloadStream;
    std::string payloadName;
    std::string label;
    std::string typeName;
    std::shared_ptr<host::OutputSink> output;
    std::shared_ptr<host::OutputSink> error;
    bool synchronous;
    bool hasCompletionStep;
};

class CallbackHandlerTest : public ScheduleTest {
  protected:
    // The base set-up goes first because the observer is attached to session_. The observer uses
    // the payload directly, so it relies on a request without one being refused before it is
    // registered.
    void SetUp() override {
        ScheduleTest::SetUp();
        session_->setRequestObserver([this](const host::RequestRegistration& seen) {
            std::shared_ptr<host::RequestPayload> payload = seen.request.getPayload();
            std::lock_guard<std::mutex> lock(mutex_);
            registrations_.push_back({seen.target, seen.request.streamID(), payload->streamID(), payload->name(),
                                      payload->label(), payload->typeName(), seen.request.outputSink(),
                                      seen.request.errorSink(), seen.synchronous, seen.hasCompletionStep});
        });
    }

    // Returns a copy made under the lock, so a test can index the result without holding mutex_.
    std::vector<Registration> registrations() {
        std::lock_guard<std::mutex> lock(mutex_);
        return registrations_;
    }

    // The callback refers to the fixture, so it must have run or been dropped before the test
    // ends.
    std::function<void()> counted() {
        return [this] { ++ran_; };
    }

    std::mutex mutex_;
    std::vector<Registration> registrations_;
    // Atomic because a dispatched callback may count on an interpreter's thread while the test
    // reads on its own.
    std::atomic<int> ran_{0};
};

// Each situation of the failure table, with what the caller sees.
TEST_P(CallbackHandlerTest, FailureTable) {
    // One row of the table: the two modes to set, the action, the text outcomeOf has to give for
    // it, and how often the callback must have run. The text "returned" stands for an action that
    // threw nothing.
    struct Case {
        const char* situation;
        bool production;
        bool standalone;
        std::function<void()> act;
        const char* outcome;
        int callbackRuns;
    };
    // The rows capture this by reference, so it is declared outside the table and lives until the
    // loop below is done.
    const std::function<void()> empty;
    // An empty callback fails differently by path: a direct call raises std::bad_function_call,
    // while dispatch refuses it with a std::runtime_error. For kUnknown, standalone mode swallows
    // the lookup's logic error and returns without running the callback; otherwise the
    // std::invalid_argument reaches the caller. The runtime error for kShutDown gets through even
    // in standalone mode.
    const Case cases[] = {
        {"empty callback, production mode off", false, false, [&] { callbackHandler(kY, empty); },
         "std::bad_function_call: bad_function_call", 0},
        {"empty callback, already in the target's context", true, false,
         [&] { runOn(kX, [&] { callbackHandler(kX, empty); }); }, "std::bad_function_call: bad_function_call", 0},
        {"empty callback, dispatch path", true, false, [&] { runOn(kX, [&] { callbackHandler(kY, empty); }); },
         "std::runtime_error: got passed an uninitialized std function ", 0},
        {"standalone, lookup raises a logic error, worker thread", true, true,
         [&] { callbackHandler(kUnknown, counted()); }, "returned", 0},
        {"standalone, lookup raises a logic error, interpreter thread", true, true,
         [&] { runOn(kX, [&] { callbackHandler(kUnknown, counted()); }); }, "returned", 0},
        {"standalone, lookup raises a runtime error", true, true,
         [&] { runOn(kX, [&] { callbackHandler(kShutDown, counted()); }); },
         "std::runtime_error: runtime instance 4 has shut down", 0},
        {"not standalone, lookup raises a logic error", true, false,
         [&] { runOn(kX, [&] { callbackHandler(kUnknown, counted()); }); },
         "std::invalid_argument: no runtime instance 99", 0},
        {"not on the interpreter thread", true, false, [&] { callbackHandler(kY, counted()); },
         "std::runtime_error: Must call synchronousFunctorEvalDefaultStreams from the interpreter thread", 0},
        {"target without command distributor", true, false,
         [&] { runOn(kX, [&] { callbackHandler(kNoDistributor, counted()); }); },
         "HostRuntimeFailure 2: No CmdDistributor available", 0},
        {"callback throws while dispatched", true, false,
         [&] {
             runOn(kX, [&] {
                 callbackHandler(kY, [&] {
                     // Counted before the throw, so the row's 1 proves the callback was entered;
                     // the exception must then reach the caller with its own type and message.
                     ++ran_;
                     throw CallbackFailure("thrown by the callback");
                 });
             });
         },
         "qvtest::CallbackFailure: thrown by the callback", 1},
        {"future without shared state", true, false, [&] { graphics_util::DispatchFuture().get(); },
         "boost::future_uninitialized", 0},
        {"future already consumed", true, false,
         [&] {
             graphics_util::DispatchFuture future = graphics_util::submitFunctionRequest(
                 graphics_util::RequestTarget(y_), counted(), host::HostRunOptions(), host::createRequestID());
             future.get();
             // The first wait uses up the shared state, so this one throws. The row still expects
             // one run: waiting again does not run the callback again.
             future.get();
         },
         "boost::future_uninitialized", 1},
        {"request without payload", true, false,
         [&] {
             // y_ has a distributor, so this row tests the missing payload and not the missing
             // distributor.
             graphics_util::submitRequest(y_->commandDistributor(), std::make_shared<PayloadlessRequest>(),
                                          host::HostRunOptions(), host::createRequestID());
         },
         "std::invalid_argument: request must contain an IIP.", 0},
        {"empty request handle", true, false,
         [&] {
             graphics_util::submitRequest(y_->commandDistributor(), nullptr, host::HostRunOptions(),
                                          host::createRequestID());
         },
         "std::invalid_argument: request cannot be null.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        // Modes and counter are set afresh for each row, so no row depends on the one before it.
        // The EXPECT checks let later rows run after a mismatch.
        host::setGraphicsProductionMode(c.production);
        host::setStandaloneMode(c.standalone);
        ran_ = 0;
        EXPECT_EQ(outcomeOf([&] { c.act(); }), c.outcome);
        EXPECT_EQ(ran_.load(), c.callbackRuns);
    }
}

// The submission to a target without distributor sends nothing: it hands back
// a future that is done already, beside a null task handle, and the failure it
// holds carries nothing beyond its status and message.
TEST_P(CallbackHandlerTest, MissingDistributorGivesADoneFutureHoldingABareHostFailure) {
    graphics_util::DispatchFuture future =
        graphics_util::submitFunctionRequest(graphics_util::RequestTarget(session_->lookUp(kNoDistributor)), counted(),
                                             host::HostRunOptions(), host::createRequestID());
    EXPECT_NE(dynamic_cast<host::NullTaskHandle*>(future.taskHandle().get()), nullptr);
    // Asked before get, because get uses the future up.
    EXPECT_TRUE(future.is_ready());
    try {
        future.get();
        // Without this, a get that returned normally would pass unnoticed, since the checks below
        // sit in the handler.
        ADD_FAILURE() << "the wait returned";
    } catch (const host::HostRuntimeFailure& failure) {
        EXPECT_EQ(failure.status(), 2);
        EXPECT_STREQ(failure.what(), "No CmdDistributor available");
        EXPECT_EQ(failure.identifier(), "");
        EXPECT_EQ(failure.detail(), "");
        EXPECT_TRUE(failure.stack().empty());
        EXPECT_TRUE(failure.nested().empty());
        EXPECT_FALSE(failure.internal());
        EXPECT_TRUE(failure.arguments().empty());
    }
    EXPECT_EQ(ran_.load(), 0);
    EXPECT_TRUE(registrations().empty());

    // With a distributor the task handle names the distributor's request.
    const host::RequestID id = host::createRequestID();
    graphics_util::DispatchFuture sent =
        graphics_util::submitFunctionRequest(graphics_util::RequestTarget(y_), counted(), host::HostRunOptions(), id);
    auto* task = dynamic_cast<host::DistributorTaskHandle*>(sent.taskHandle().get());
    // ASSERT rather than EXPECT, because the next line dereferences the handle.
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->id(), id);
    // The wait ends after the callback has run; ran_ was still 0 above, so the count must now be
    // 1.
    sent.get();
    EXPECT_EQ(ran_.load(), 1);
}

TEST_P(CallbackHandlerTest, ProductionModeOffRunsOnTheCallingThreadAndAsksNothingElse) {
    const host::ServiceCallCounts before = host::serviceCallCounts();
    std::thread::id ranOn;
    // kUnknown makes a lookup fail, as the failure table shows, so a callback that runs here shows
    // that the target was not looked up. The test sets no mode itself and relies on production
    // mode being off at the start.
    std::thread worker([&] { callbackHandler(kUnknown, [&] { ranOn = std::this_thread::get_id(); }); });
    // Read before join, after which the thread object no longer has the worker's id.
    const std::thread::id workerID = worker.get_id();
    worker.join();
    EXPECT_EQ(ranOn, workerID);
    // The counts from before plus one production mode query: comparing the whole set catches a
    // call to any other counted service.
    host::ServiceCallCounts expected = before;
    ++expected[static_cast<std::size_t>(host::HostService::ProductionModeQuery)];
    EXPECT_EQ(host::serviceCallCounts(), expected);
}

TEST_P(CallbackHandlerTest, InTheTargetsContextRunsDirectlyWithoutARequest) {
    host::setGraphicsProductionMode(true);
    std::thread::id commandThread, callbackThread;
    std::uint64_t requestIDsMade = 0;
    runOn(kX, [&] {
        commandThread = std::this_thread::get_id();
        // Taken inside the command, right around the call, so that request IDs made by runOn
        // itself do not enter the difference.
        const auto before = host::serviceCallCounts();
        callbackHandler(kX, [&] { callbackThread = std::this_thread::get_id(); });
        const std::size_t made = static_cast<std::size_t>(host::HostService::RequestIDCreation);
        requestIDsMade = host::serviceCallCounts()[made] - before[made];
    });
    EXPECT_EQ(callbackThread, commandThread);
    EXPECT_EQ(requestIDsMade, 0u);
    EXPECT_TRUE(registrations().empty());
}

TEST_P(CallbackHandlerTest, AnotherContextSendsOneRequestAndReturnsAfterTheCallbackRan) {
    host::setGraphicsProductionMode(true);
    std::thread::id commandThread, callbackThread, yThread;
    // Learns which thread serves kY, for comparison with the callback's thread below.
    runOn(kY, [&] { yThread = std::this_thread::get_id(); });
    bool ranBeforeReturn = false;
    // Starts at a value other than kY, so a callback that never set it fails the check.
    WexID contextInCallback{-1};
    runOn(kX, [&] {
        commandThread = std::this_thread::get_id();
        bool ran = false;
        callbackHandler(kY, [&] {
            ran = true;
            callbackThread = std::this_thread::get_id();
            contextInCallback = graphics_util::getContextWEXID();
        });
        // Copied as soon as callbackHandler returns, so a call that came back before the callback
        // had finished would leave this false.
        ranBeforeReturn = ran;
    });
    EXPECT_TRUE(ranBeforeReturn);
    EXPECT_EQ(contextInCallback, kY);
    // The target's interpreter runs it; in the shared schedule that is the
    // waiting thread itself.
    EXPECT_EQ(callbackThread, GetParam() == host::InterpreterSchedule::SharedThread ? commandThread : yThread);

    const std::vector<Registration> seen = registrations();
    // ASSERT, because seen[0] is read next. The count of one also shows that the runOn commands
    // are not registered as requests.
    ASSERT_EQ(seen.size(), 1u);
    const Registration& request = seen[0];
    EXPECT_EQ(request.target, kY);
    EXPECT_EQ(static_cast<int>(request.requestStream), -2);
    EXPECT_EQ(static_cast<int>(request.payloadStream), -2);
    EXPECT_EQ(request.payloadName, "packaged_task");
    EXPECT_EQ(request.label, "callbackHandler");
    EXPECT_EQ(request.typeName, "std::function<void ()>");
    // The request has to write to the sinks of the target, not those of the calling instance.
    EXPECT_EQ(request.output, y_->outputSink());
    EXPECT_EQ(request.error, y_->errorSink());
    EXPECT_TRUE(request.synchronous);
    EXPECT_FALSE(request.hasCompletionStep);
}

TEST_P(CallbackHandlerTest, InactiveVirtualMachineContextDispatchesEvenToTheOwnInstance) {
    host::setGraphicsProductionMode(true);
    bool activeInCallback = false;
    runOn(kX, [&] {
        // Lasts until the command ends and so covers the call. With an active context the same
        // call from kX to kX would run directly, without a request.
        host::InactiveZelContextScope inactive;
        callbackHandler(kX, [&] { activeInCallback = host::isRequiredZelContextActive(); });
    });
    // The dispatched callback must find the context active again, although the caller had it
    // inactive.
    EXPECT_TRUE(activeInCallback);
    const std::vector<Registration> seen = registrations();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, kX);
}

TEST_P(CallbackHandlerTest, CallbackMayDispatchBackToTheWaitingInstance) {
    host::setGraphicsProductionMode(true);
    std::vector<std::string> steps;
    runOn(kX, [&] {
        callbackHandler(kY, [&] {
            steps.push_back("on Y");
            // kX is still waiting for the outer callback here, so it has to serve this request
            // during its wait; otherwise the two instances would block each other for good.
            callbackHandler(kX, [&] { steps.push_back("back on X"); });
            steps.push_back("Y again");
        });
        steps.push_back("X done");
    });
    // The order shows that both waits nest: "Y again" follows the inner callback and "X done"
    // comes last. The two dispatches account for the two registrations.
    EXPECT_EQ(steps, (std::vector<std::string>{"on Y", "back on X", "Y again", "X done"}));
    EXPECT_EQ(registrations().size(), 2u);
}

QVTEST_BOTH_SCHEDULES(CallbackHandlerTest);

}  // namespace
}  // namespace qvtest
