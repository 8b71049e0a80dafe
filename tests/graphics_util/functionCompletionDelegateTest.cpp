/*
 * Exercises the delegate that turns the outcome of a host request into the state of a boost
 * future. Two events have to meet, the claim and the delivery of a result or failure, and
 * whichever comes second applies the outcome. The first tests run tables of outcomes through both
 * orders and through different extraction functions, comparing the text that outcomeOf makes of
 * each return or exception. The rest cover the completion step, the wait callback, promises left
 * unfulfilled and a delivery without a record.
 */
#include "graphics/ui/graphics_util/functionCompletionDelegate.hh"

#include <stdexcept>

#include <boost/optional/optional_io.hpp>

#include "runtimeFixture.hh"

namespace qvtest {
namespace {

using graphics_util::FunctionCompletionDelegate;

// Status and failure are set independently, so a record can carry a failing status with no
// exception, which the extraction cases rely on.
std::unique_ptr<host::RequestResult> result(host::ExecutionStatus status, std::exception_ptr failure = nullptr) {
    auto record = std::make_unique<host::RequestResult>();
    record->status = status;
    record->failure = std::move(failure);
    return record;
}

// deliverFailure is given a boost::exception_ptr, while the cases build theirs with
// std::make_exception_ptr, so the host converts between the two.
boost::exception_ptr captured(std::exception_ptr failure) { return host::captureException(std::move(failure)); }

host::HostRuntimeFailure hostFailure(host::ExecutionStatus status, const char* message) {
    return host::HostRuntimeFailure(status, message, "", "", {}, {}, false, {});
}

// Looks at the state without waiting, so an outcome that was not applied shows as a failed
// expectation and not as a hang.
bool isReady(boost::future<void>& future) { return future.get_state() == boost::future_state::ready; }

class FunctionCompletionDelegateTest : public RuntimeTest {};

// An outcome delivered before the claim is kept, and the claim applies it; one
// delivered after the claim is applied at once.
TEST_F(FunctionCompletionDelegateTest, DeliveryAndClaimInEitherOrder) {
    struct Case {
        const char* label;
        bool claimFirst;
        std::function<bool(FunctionCompletionDelegate&)> deliver;
        const char* claimOutcome;  // what the claim that replays (or finds nothing) gives
        const char* waitOutcome;
    };
    // A replayed host failure comes back from the claim as its status, such as 7, and its
    // exception reaches only the future. A foreign failure has no status to give, so the claim
    // throws it and the future reports the same exception again.
    const Case cases[] = {
        {"result, delivered first", false, [](auto& d) { return d.deliverResult(result(host::kExecutionCompleted)); },
         "status 0", "returned"},
        {"result, claimed first", true, [](auto& d) { return d.deliverResult(result(host::kExecutionCompleted)); },
         "no status", "returned"},
        {"failed result, delivered first", false,
         [](auto& d) {
             return d.deliverResult(
                 result(host::kExecutionFailed, std::make_exception_ptr(CallbackFailure("from the callback"))));
         },
         "status 1", "qvtest::CallbackFailure: from the callback"},
        {"host failure, delivered first", false,
         [](auto& d) { return d.deliverFailure(captured(std::make_exception_ptr(hostFailure(7, "host says no")))); },
         "status 7", "HostRuntimeFailure 7: host says no"},
        {"host failure, claimed first", true,
         [](auto& d) { return d.deliverFailure(captured(std::make_exception_ptr(hostFailure(7, "host says no")))); },
         "no status", "HostRuntimeFailure 7: host says no"},
        {"foreign failure, delivered first", false,
         [](auto& d) { return d.deliverFailure(captured(std::make_exception_ptr(std::out_of_range("elsewhere")))); },
         "std::out_of_range: elsewhere", "std::out_of_range: elsewhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FunctionCompletionDelegate delegate;
        boost::future<void> future = delegate.getFuture();
        auto claim = [&] {
            std::string text;
            std::string thrown = outcomeOf([&] {
                boost::optional<host::ExecutionStatus> status = delegate.claim();
                text = status ? "status " + std::to_string(*status) : "no status";
            });
            // outcomeOf answers "returned" when nothing was thrown, and only then does text hold
            // what the claim gave.
            return thrown == "returned" ? text : thrown;
        };
        std::string claimed;
        if (c.claimFirst) claimed = claim();
        // The delivery returns true when it applied the outcome at once, which needs an earlier
        // claim. Otherwise it returns false and the future stays unready until the claim below.
        EXPECT_EQ(c.deliver(delegate), c.claimFirst);
        EXPECT_EQ(isReady(future), c.claimFirst);
        if (!c.claimFirst) claimed = claim();
        EXPECT_EQ(claimed, c.claimOutcome);
        // This has to be an ASSERT: with an unready future, the get() further down would block the
        // test.
        ASSERT_TRUE(isReady(future)) << "the outcome was not applied";
        EXPECT_TRUE(delegate.isPromiseFulfilled());
        EXPECT_EQ(delegate.claim(), boost::none) << "only the first claim replays";
        EXPECT_EQ(outcomeOf([&] { future.get(); }), c.waitOutcome);
    }
}

TEST_F(FunctionCompletionDelegateTest, ExtractionDecidesTheOutcome) {
    struct Case {
        const char* label;
        FunctionCompletionDelegate::Extraction extraction;
        host::ExecutionStatus status;
        const char* waitOutcome;
    };
    // The first and last rows deliver the same status 5 without an exception. The host's
    // extraction makes a failure of it, while an empty extraction never looks at the status, so
    // the wait simply returns.
    const Case cases[] = {
        {"host extraction, status without exception",
         FunctionCompletionDelegate::Extraction(&host::extractRequestResult), 5,
         "HostRuntimeFailure 5: the request did not complete"},
        {"extraction that throws", [](host::RequestResult&) { throw std::length_error("extraction failed"); },
         host::kExecutionCompleted, "std::length_error: extraction failed"},
        {"no extraction: every result is success", FunctionCompletionDelegate::Extraction(), 5, "returned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FunctionCompletionDelegate delegate(c.extraction);
        boost::future<void> future = delegate.getFuture();
        // Claiming first makes the delivery apply its outcome at once, so get() has something to
        // return.
        delegate.claim();
        delegate.deliverResult(result(c.status));
        EXPECT_EQ(outcomeOf([&] { future.get(); }), c.waitOutcome);
    }
}

TEST_F(FunctionCompletionDelegateTest, CompletionStepRunsOnceWhenTheOutcomeIsApplied) {
    FunctionCompletionDelegate delegate;
    int steps = 0;
    delegate.setPendingCompletion([&] { ++steps; });
    delegate.deliverResult(result(host::kExecutionCompleted));
    EXPECT_EQ(steps, 0) << "kept, not applied";
    // This claim replays the kept result and so triggers the step. The second claim finds nothing
    // left to replay, and the count stays at 1.
    delegate.claim();
    EXPECT_EQ(steps, 1);
    delegate.claim();
    EXPECT_EQ(steps, 1);
}

TEST_F(FunctionCompletionDelegateTest, WaitCallbackRunsBeforeTheWaiterBlocks) {
    FunctionCompletionDelegate delegate;
    boost::future<void> future = delegate.getFuture();
    // The waiter itself brings the outcome in, as a shared interpreter does.
    delegate.installWaitCallback([&] {
        delegate.claim();
        delegate.deliverResult(result(host::kExecutionCompleted));
    });
    // No other thread delivers anything here, so get() can return only because the wait callback
    // runs first and supplies the outcome.
    future.get();
    EXPECT_TRUE(delegate.isPromiseFulfilled());
}

TEST_F(FunctionCompletionDelegateTest, AbandonedPromiseNeverReportsABrokenPromise) {
    boost::future<void> abandoned, dropped;
    {
        FunctionCompletionDelegate delegate;
        abandoned = delegate.getFuture();
        delegate.abandonPromise();
        // Abandoning counts as fulfilled although no value or exception was set, and the future
        // stays in the waiting state even after the delegate is gone.
        EXPECT_TRUE(delegate.isPromiseFulfilled());
    }
    {
        FunctionCompletionDelegate delegate;
        dropped = delegate.getFuture();
    }
    // The state is inspected because get() on this future would never return.
    EXPECT_EQ(abandoned.get_state(), boost::future_state::waiting);
    // What abandoning avoids: a delegate destroyed unfulfilled breaks its promise.
    EXPECT_THROW(dropped.get(), boost::broken_promise);
}

TEST_F(FunctionCompletionDelegateTest, MissingResultRecord) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The delegate is claimed first, so the missing record is met during the delivery itself. The
    // child process ends there, and this process goes on to the second half.
    EXPECT_DEATH(
        {
            FunctionCompletionDelegate delegate;
            delegate.claim();
            delegate.deliverResult(nullptr);
        },
        "Internal check failed: \"a delivered request outcome must be present\"");

    // With termination off, the missing record becomes a std::logic_error for the waiter, and the
    // claim has no status to report.
    host::setDiagnosticTerminateEnabled(false);
    FunctionCompletionDelegate delegate;
    boost::future<void> future = delegate.getFuture();
    delegate.deliverResult(nullptr);
    EXPECT_EQ(delegate.claim(), boost::none);
    EXPECT_EQ(outcomeOf([&] { future.get(); }), "std::logic_error: the request completed without an outcome");
}

}  // namespace
}  // namespace qvtest
