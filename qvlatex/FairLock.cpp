#include "qvlatex/FairLock.hh"

#include <algorithm>

namespace qvlatex {

bool FairLock::lockUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    queue_.push_back(ticket);
    if (!turn_.wait_until(lock, deadline, [&] { return !held_ && queue_.front() == ticket; })) {
        queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
        // The caller behind this one may be first now.
        turn_.notify_all();
        return false;
    }
    queue_.pop_front();
    held_ = true;
    return true;
}

void FairLock::unlock() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    // Every waiter looks whether it is first; only the first takes it.
    turn_.notify_all();
}

std::size_t FairLock::waiting() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

}  // namespace qvlatex
