#include "host/interpreterThread.h"

#include <utility>
#include <vector>

#include "host/runtimeInternals.h"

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
    pumpUntil([this] { return stopping_; });
  });
}

bool Interpreter::enqueue(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    auto position = queue_.end();
    while (position != queue_.begin() && std::prev(position)->priority < job.priority) --position;
    queue_.insert(position, std::move(job));
  }
  changed_.notify_all();
  return true;
}

void Interpreter::pumpUntil(const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done()) {
    if (queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    {
      // The job dies before the lock is taken again: its captures may hold the
      // last handles on a distributor or on this interpreter.
      Job job = std::move(queue_.front());
      queue_.pop_front();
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

void Interpreter::wake() {
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}

void Interpreter::requestStop() {
  std::deque<Job> abandoned;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    abandoned.swap(queue_);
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
