// The render lock's turns: arrival order, and a bounded wait that gives up
// without holding up the callers behind it.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qvlatex/FairLock.hh"

namespace qvlatex {
namespace {

using Clock = std::chrono::steady_clock;

// Far enough away that no wait in these tests reaches it unless told to.
Clock::time_point never() { return Clock::now() + std::chrono::hours(1); }

// Waits until the lock has count callers queued; fails the test after a
// minute, saying so.
void waitForQueue(FairLock& lock, std::size_t count) {
    const auto give_up = Clock::now() + std::chrono::minutes(1);
    while (lock.waiting() != count) {
        ASSERT_LT(Clock::now(), give_up) << "waited for " << count << " callers to queue";
        std::this_thread::yield();
    }
}

TEST(FairLockTest, CallersAreServedInTheOrderTheyAsked) {
    FairLock lock;
    ASSERT_TRUE(lock.lockUntil(never()));
    constexpr int kCallers = 12;
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        // Each asks only once the one before it is queued, so the order of
        // asking is known.
        callers.emplace_back([&, i] {
            if (!lock.lockUntil(never())) return;
            {
                const std::lock_guard<std::mutex> guard(orderMutex);
                order.push_back(i);
            }
            lock.unlock();
        });
        waitForQueue(lock, static_cast<std::size_t>(i + 1));
    }
    lock.unlock();
    for (std::thread& t : callers) t.join();
    std::vector<int> expected;
    for (int i = 0; i < kCallers; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST(FairLockTest, AWaitPastItsDeadlineGivesUpAndLetsTheNextThrough) {
    FairLock lock;
    ASSERT_TRUE(lock.lockUntil(never()));
    // First in the queue, with a bound; second without one. The bound must
    // outlast the second caller's start, however busy the machine: a first
    // that gave up before the second queued would leave nobody to let through.
    std::atomic<int> firstResult{-1};
    std::thread first([&] { firstResult = lock.lockUntil(Clock::now() + std::chrono::seconds(2)) ? 1 : 0; });
    waitForQueue(lock, 1);
    std::atomic<bool> secondGot{false};
    std::thread second([&] {
        secondGot = lock.lockUntil(never());
        if (secondGot) lock.unlock();
    });
    waitForQueue(lock, 2);
    // The holder keeps the lock until the first gives up, so its wait cannot
    // have ended any other way.
    first.join();
    EXPECT_EQ(firstResult, 0);
    waitForQueue(lock, 1);
    lock.unlock();
    second.join();
    EXPECT_TRUE(secondGot);
    EXPECT_EQ(lock.waiting(), 0u);
    // Free again: a deadline already past still takes a free lock.
    EXPECT_TRUE(lock.lockUntil(Clock::now() - std::chrono::seconds(1)));
    lock.unlock();
}

TEST(FairLockTest, GuardReleasesOnlyWhatItTook) {
    FairLock lock;
    {
        const FairLockGuard held(lock, never());
        ASSERT_TRUE(held.owns());
        {
            const FairLockGuard refused(lock, Clock::now());
            EXPECT_FALSE(refused.owns());
        }
        // Still held: the refused guard gave back nothing.
        const FairLockGuard stillHeld(lock, Clock::now());
        EXPECT_FALSE(stillHeld.owns());
    }
    const FairLockGuard again(lock, Clock::now());
    EXPECT_TRUE(again.owns());
}

}  // namespace
}  // namespace qvlatex
