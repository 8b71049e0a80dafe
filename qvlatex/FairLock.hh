#pragma once
// A lock that serves its callers in the order they asked, each waiting at
// most as long as it says. A plain mutex lets a thread that has just given it
// up take it again before the ones already waiting wake, so under load a few
// callers wait for ever; here the longest waiting caller is always next, and
// one that gives up leaves the queue without holding up those behind it.
// Not recursive.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace qvlatex {

class FairLock {
  public:
    FairLock() = default;
    FairLock(const FairLock&) = delete;
    FairLock& operator=(const FairLock&) = delete;

    // Takes the lock once every caller that asked before has had it and let
    // it go, or gives up at deadline: true when taken.
    bool lockUntil(std::chrono::steady_clock::time_point deadline);
    void unlock();
    // Callers waiting now, the holder not counted.
    std::size_t waiting();

  private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::deque<std::uint64_t> queue_;  // tickets of the waiting callers, oldest first
    std::uint64_t nextTicket_ = 0;
    bool held_ = false;
};

// Holds a FairLock from a successful lockUntil to the end of its scope.
class FairLockGuard {
  public:
    FairLockGuard(FairLock& lock, std::chrono::steady_clock::time_point deadline)
        : lock_(lock), owns_(lock.lockUntil(deadline)) {}
    ~FairLockGuard() {
        if (owns_) lock_.unlock();
    }
    FairLockGuard(const FairLockGuard&) = delete;
    FairLockGuard& operator=(const FairLockGuard&) = delete;
    bool owns() const { return owns_; }

  private:
    FairLock& lock_;
    bool owns_;
};

}  // namespace qvlatex
