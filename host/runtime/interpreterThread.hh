#pragma once
// An interpreter of this machine's runtime: a queue of jobs and the thread
// that executes them, each in the runtime context of the instance it is for.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "host/runtime.h"

namespace host {

class Interpreter {
  public:
    // Commands are the application's own top-level work; requests come through
    // a distributor. A thread that waits for a request serves requests only, so
    // that queued commands never pile up on its stack.
    enum class Kind { Command, Request };

    struct Job {
        Kind kind = Kind::Request;
        WexID wexID = BlessedWexID;
        ZelID zelID;
        int priority = 0;
        std::function<void()> run;    // must not throw
        std::function<void()> abort;  // runs instead when the interpreter stops first
    };

    Interpreter() = default;
    ~Interpreter();  // stops and joins
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    void start();
    // False once the interpreter is stopping; the job was not taken.
    bool enqueue(Job job);
    // Executes queued requests on the calling thread, which must be this
    // interpreter's, until `done` holds. `done` is evaluated under the queue's
    // lock, so it must not take locks that are held while calling wake().
    void serveRequestsUntil(const std::function<bool()>& done);
    // Makes every pumping frame evaluate its condition again.
    void wake();
    // Refuses new jobs, aborts the queued ones and lets the thread finish the
    // job it runs.
    void requestStop();
    void join();
    std::thread::id threadID() const { return thread_.get_id(); }

  private:
    void pump(const std::function<bool()>& done, bool requestsOnly);
    void runJob(Job& job);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> requests_;  // by priority, then in order of queueing
    std::deque<Job> commands_;  // in order of queueing
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace host
