/*
 * Executes queued jobs one at a time on a single thread, requests before commands, each in the
 * context of its own instance. enqueue() fills the queues, and pump() takes jobs out and runs them
 * with the mutex released. A job that has to wait can call serveRequestsUntil(), which pumps again
 * deeper on the same stack. Once stopping_ is set, jobs still queued are aborted instead of run.
 */
#include "host/runtime/interpreterThread.hh"

#include <utility>
#include <vector>

#include "host/runtime/runtimeInternals.hh"

namespace host {
namespace {

// Puts the job's instance in place as the thread's context while it runs, and
// restores the enclosing context afterwards (jobs nest when a waiting thread
// serves its queue).
class JobContextScope {
  public:
    JobContextScope(WexID wexID, ZelID zelID) : saved_(threadContext()) {
        ThreadContext& context = threadContext();
        context.hasIDs = true;
        context.wexID = wexID;
        context.zelID = zelID;
        context.zelContextActive = true;
    }
    ~JobContextScope() {
        ThreadContext& context = threadContext();
        // The interpreter pointer belongs to the thread and not to the job, so its current value
        // is carried across the restore.
        Interpreter* interpreter = context.interpreter;
        context = saved_;
        context.interpreter = interpreter;
    }
    JobContextScope(const JobContextScope&) = delete;
    JobContextScope& operator=(const JobContextScope&) = delete;

  private:
    ThreadContext saved_;
};

}  // namespace

Interpreter::~Interpreter() {
    requestStop();
    join();
}

void Interpreter::start() {
    thread_ = std::thread([this] {
        threadContext().interpreter = this;
        pump([this] { return stopping_; }, false);
    });
}

bool Interpreter::enqueue(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested under the lock that requestStop() sets it under, so a job is either refused here
        // or queued in time to be aborted.
        if (stopping_) return false;
        if (job.kind == Kind::Command) {
            commands_.push_back(std::move(job));
        } else {
            // Walks back past strictly lower priorities only, so equals keep their order: a new 3
            // in 5, 3, 1 lands between 3 and 1.
            auto position = requests_.end();
            while (position != requests_.begin() && std::prev(position)->priority < job.priority) --position;
            requests_.insert(position, std::move(job));
        }
    }
    changed_.notify_all();
    return true;
}

void Interpreter::serveRequestsUntil(const std::function<bool()>& done) { pump(done, true); }

void Interpreter::pump(const std::function<bool()>& done, bool requestsOnly) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done()) {
        std::deque<Job>* source = !requests_.empty()                      ? &requests_
                                  : (!requestsOnly && !commands_.empty()) ? &commands_
                                                                          : nullptr;
        if (!source) {
            changed_.wait(lock);
            continue;
        }
        {
            // The job dies before the lock is taken again: its captures may hold the
            // last handles on a distributor or on this interpreter.
            Job job = std::move(source->front());
            source->pop_front();
            lock.unlock();
            runJob(job);
        }
        lock.lock();
    }
}

void Interpreter::runJob(Job& job) {
    JobContextScope scope(job.wexID, job.zelID);
    job.run();
}

// Taking the mutex, even briefly, keeps the notification from falling between a pump's test of its
// condition and its wait, where it would be lost.
void Interpreter::wake() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
}

void Interpreter::requestStop() {
    // Aborts run after the lock is released, because they can lead back to wake(), which takes the
    // same mutex.
    std::deque<Job> abandoned;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        abandoned.swap(requests_);
        for (Job& job : commands_) abandoned.push_back(std::move(job));
        commands_.clear();
    }
    changed_.notify_all();
    for (Job& job : abandoned) {
        if (job.abort) job.abort();
    }
}

void Interpreter::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace host
