// This machine's runtime, where its behaviour goes beyond what callbackHandler
// shows: withdrawal, shutdown, queue order, the tracking handle, contexts and
// the diagnostic report.
#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "graphics/ui/graphics_util/dispatchFuture.hh"
#include "graphics/ui/graphics_util/functionCommandRequest.hh"
#include "graphics/ui/graphics_util/functionCompletionDelegate.hh"
#include "graphics/ui/graphics_util/requestSubmission.hh"
#include "runtimeFixture.hh"

namespace qvtest {
namespace {

using graphics_util::DispatchFuture;
using graphics_util::RequestTarget;

// Adds a way to hold requests in Y's queue. The gate is a one-shot promise, so a test can call
// blockY() once and must pair it with release().
class HostRuntimeTest : public ScheduleTest {
  protected:
    // Keeps Y's interpreter (in the shared schedule: the only one) busy until
    // release(), so that requests stay queued.
    void blockY() {
        std::promise<void> started;
        blocker_ = session_->runOnInterpreter(kY, [this, &started] {
            started.set_value();
            gate_.get_future().wait();
        });
        // Returns only when the blocker is already running, so whatever is submitted afterwards
        // has to queue behind it.
        started.get_future().wait();
    }
    void release() {
        // The gate must open before the wait, since the blocking command cannot finish until then.
        gate_.set_value();
        awaitBounded(blocker_, "the blocking command");
    }

    // Returns without waiting for the callback. Each call uses a fresh request ID, and the
    // returned future also carries the task handle used for withdrawing.
    DispatchFuture submitToY(std::function<void()> callback) {
        return graphics_util::submitFunctionRequest(RequestTarget(y_), std::move(callback), host::HostRunOptions(),
                                                    host::createRequestID());
    }

    std::promise<void> gate_;
    std::future<void> blocker_;
    // Atomic because callbacks increment it on an interpreter thread while the test thread reads
    // it.
    std::atomic<int> ran_{0};
};

TEST_P(HostRuntimeTest, WithdrawnRequestNeverRunsAndItsFutureStaysWaiting) {
    blockY();
    DispatchFuture future = submitToY([this] { ++ran_; });
    EXPECT_TRUE(future.taskHandle()->withdraw());
    EXPECT_FALSE(future.taskHandle()->withdraw()) << "only once";
    release();
    runOn(kY, [] {});  // everything queued before has been dealt with
    EXPECT_EQ(ran_.load(), 0);
    // Checks the state and not get(), which would block: withdrawing neither fulfils the promise
    // nor breaks it.
    EXPECT_EQ(future.get_state(), boost::future_state::waiting);
}

TEST_P(HostRuntimeTest, RequestThatRanCannotBeWithdrawn) {
    DispatchFuture future = submitToY([this] { ++ran_; });
    // Waiting here guarantees that the callback has run, so the withdrawal comes too late and
    // returns false.
    future.get();
    EXPECT_FALSE(future.taskHandle()->withdraw());
    EXPECT_EQ(ran_.load(), 1);
}

TEST_P(HostRuntimeTest, ShutDownFailsQueuedRequestsAndRefusesNewOnes) {
    blockY();
    DispatchFuture queued = submitToY([this] { ++ran_; });
    // The blocker still occupies the interpreter, so the queued request must be failed by the
    // shutdown itself, before release().
    session_->shutDownInstance(kY);
    EXPECT_EQ(outcomeOf([&] { queued.get(); }), "HostRuntimeFailure 3: runtime instance 2 has shut down");
    // Submitting to the stopped instance does not throw. The refusal arrives through the future,
    // with status 2 where the queued request got 3.
    DispatchFuture late = submitToY([this] { ++ran_; });
    EXPECT_EQ(outcomeOf([&] { late.get(); }), "HostRuntimeFailure 2: No CmdDistributor available");
    release();
    EXPECT_EQ(ran_.load(), 0);
    EXPECT_EQ(outcomeOf([&] { host::ZelFactory::getLocalZel(kY); }),
              "std::runtime_error: runtime instance 2 has shut down");
}

TEST_P(HostRuntimeTest, HigherPriorityRunsFirstEqualOnesInOrder) {
    blockY();
    std::mutex mutex;
    std::vector<int> order;
    std::vector<boost::future<void>> futures;
    const std::shared_ptr<host::CommandDistributor> distributor = y_->commandDistributor();
    // Positions 0 to 3 get priorities 0, 1, 1, 0. The two with priority 1 go first in queueing
    // order, then the two with 0, giving 1, 2, 0, 3.
    for (int priority : {0, 1, 1, 0}) {
        const int position = static_cast<int>(futures.size());
        auto request = std::make_shared<graphics_util::FunctionCommandRequest>(
            nullptr, nullptr,
            [&, position] {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(position);
            },
            "test");
        auto delegate = std::make_unique<graphics_util::FunctionCompletionDelegate>();
        // The future has to be taken before the delegate moves to the distributor, because the
        // pointer is empty afterwards.
        futures.push_back(delegate->getFuture());
        const host::RequestID id = host::createRequestID();
        host::RequestTracking tracking =
            distributor->registerRequest(request, std::unique_ptr<host::CompletionDelegate>(std::move(delegate)),
                                         host::HostRunOptions(), id, false, {});
        // Registering hands over the request and its delegate, but the request is put in line only
        // here, which is where the priority counts.
        distributor->queueRequest(tracking, id, host::HostRunOptions(), priority);
    }
    release();
    // Once all futures are done no callback can still be writing, so order is read below without
    // the mutex. get() would also rethrow a callback's failure.
    for (boost::future<void>& future : futures) future.get();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 3}));
}

TEST_P(HostRuntimeTest, TrackingReleasedBeforeQueueingDropsTheRequest) {
    auto request = std::make_shared<graphics_util::FunctionCommandRequest>(
        nullptr, nullptr, [this] { ++ran_; }, "test");
    auto delegate = std::make_unique<graphics_util::FunctionCompletionDelegate>();
    boost::future<void> future = delegate->getFuture();
    const host::RequestID id = host::createRequestID();
    host::RequestTracking tracking = y_->commandDistributor()->registerRequest(
        request, std::unique_ptr<host::CompletionDelegate>(std::move(delegate)), host::HostRunOptions(), id, true, {});
    // queueRequest was never called, so giving up the handle destroys the delegate with its
    // promise unfulfilled. The waiter gets an exception and does not hang.
    tracking.reset();
    EXPECT_THROW(future.get(), boost::broken_promise);
    EXPECT_EQ(ran_.load(), 0);
}

TEST_P(HostRuntimeTest, CommandsRunInTheirInstancesContext) {
    struct Seen {
        bool interpreter;
        bool zelActive;
        // Starts as the invalid identifier -1, so a command that stored nothing cannot pass for
        // one that saw a real context.
        WexID wex{-1};
    } inX, here;
    runOn(kX, [&] {
        inX = {host::isInterpreterThread(), host::isRequiredZelContextActive(),
               host::HostContextRegistry::currentWexID()};
    });
    // The same three queries on the test thread, while the session is running, show that the
    // context belongs to the interpreter thread and does not leak out of the command.
    here = {host::isInterpreterThread(), host::isRequiredZelContextActive(), host::HostContextRegistry::currentWexID()};
    EXPECT_TRUE(inX.interpreter);
    EXPECT_TRUE(inX.zelActive);
    EXPECT_EQ(inX.wex, kX);
    EXPECT_FALSE(here.interpreter);
    EXPECT_FALSE(here.zelActive);
    EXPECT_EQ(here.wex, host::BlessedWexID);
    EXPECT_EQ(outcomeOf([&] { runOn(kNoDistributor, [] {}); }),
              "std::invalid_argument: runtime instance 3 takes no work");
}

TEST_P(HostRuntimeTest, SessionCannotEndOnItsOwnInterpreterThread) {
    // end() throws inside the command, and runOn carries the exception back to the test thread,
    // where outcomeOf turns it into text.
    EXPECT_EQ(outcomeOf([&] { runOn(kX, [&] { session_->end(); }); }),
              "std::logic_error: a process session cannot end on one of its interpreter threads");
}

QVTEST_BOTH_SCHEDULES(HostRuntimeTest);

TEST(DiagnosticTerminate, ReportsMessageFileLineAndFunctionThenAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression, so the dot and the parentheses of the reported
    // location are escaped.
    EXPECT_DEATH(host::diagnosticTerminate("the check", "some/file.cpp", 42, "void f(int)"),
                 "Internal check failed: \"the check\"\n  at some/file\\.cpp:42\n  in void f\\(int\\)");
}

}  // namespace
}  // namespace qvtest
