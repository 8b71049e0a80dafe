#pragma once
// Runs the qvlabel program as a process of its own: arguments, extra
// environment, standard input; what it wrote and how it ended.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/texEngine.h"
#include "support/WaitFor.hh"

namespace qvlabel {

struct ProcessResult {
    int status = -1;  // as waitpid gives it
    std::string out, err;
    // It had not ended within qvgraphics::test::kPatience and was killed.
    bool timedOut = false;
    bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// A started qvlabel; the caller may signal it before finish().
class LabelProcess {
  public:
    // inChild runs in the child before the program starts; it may make
    // system calls only (setrlimit, setresuid and the like).
    LabelProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                 bool keepStdinOpen = false, void (*inChild)() = nullptr) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        // Everything the child needs is made before the fork: it only
        // redirects and executes.
        std::vector<std::string> argv = {QVLABEL_PROGRAM};
        // Where the kernel gives TeX no namespaces (a container), the program
        // runs it as the suite does, on what the kernel gives.
        if (!host::texEngineConfinement().isolation) argv.push_back("--no-require-isolation");
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& extra : environment)
                replaced = replaced || entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> rawArgs, rawEnv;
        for (std::string& a : argv) rawArgs.push_back(a.data());
        rawArgs.push_back(nullptr);
        for (std::string& e : env) rawEnv.push_back(e.data());
        rawEnv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // The program starts with the signals as a terminal's shell would
            // give them, whatever this test process was started with (a
            // background job ignores SIGINT).
            for (const int s : {SIGINT, SIGTERM, SIGPIPE}) ::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (inChild) inChild();
            ::execve(rawArgs[0], rawArgs.data(), rawEnv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_ = in[1];
        out_ = out[0];
        err_ = err[0];
        if (!keepStdinOpen) closeStdin();
    }
    ~LabelProcess() {
        if (pid_ > 0 && !finished_) {
            ::kill(pid_, SIGKILL);
            finish();
        }
        closeStdin();
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    LabelProcess(const LabelProcess&) = delete;
    LabelProcess& operator=(const LabelProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool writeStdin(const std::string& text) {
        return stdin_ >= 0 && ::write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void closeStdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    // Closes the reading end of its standard output: its next write there
    // meets a broken pipe.
    void closeStdout() {
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }
    // Reads standard error until it holds text (or the process ends, or
    // qvgraphics::test::kPatience passes); true when it does.
    bool waitForErr(const std::string& text) {
        const Clock::time_point deadline = Clock::now() + qvgraphics::test::kPatience;
        while (result_.err.find(text) == std::string::npos) {
            const int left = millisecondsUntil(deadline);
            if (left == 0 || !pump(left)) return result_.err.find(text) != std::string::npos;
        }
        return true;
    }
    // Reads its output to the end and reaps it; a process that has not ended
    // within qvgraphics::test::kPatience is killed and said to have timed out.
    ProcessResult finish() {
        closeStdin();
        const Clock::time_point deadline = Clock::now() + qvgraphics::test::kPatience;
        while (out_ >= 0 || err_ >= 0) {
            const int left = millisecondsUntil(deadline);
            if (left == 0 && pid_ > 0 && !finished_) {
                ::kill(pid_, SIGKILL);
                result_.timedOut = true;
                result_.err += "\n(killed by the test: still running after " +
                               std::to_string(qvgraphics::test::kPatience.count()) + " s)\n";
                break;  // what it started may hold the pipes open
            }
            if (!pump(left)) break;
        }
        if (pid_ > 0 && !finished_) {
            while (::waitpid(pid_, &result_.status, 0) < 0 && errno == EINTR) {
            }
            finished_ = true;
        }
        return result_;
    }

  private:
    using Clock = std::chrono::steady_clock;
    static int millisecondsUntil(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 1000000));
    }
    // Reads what is there of standard output and error, waiting at most
    // timeoutMs for either; false once both have ended.
    bool pump(int timeoutMs) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (out_ < 0 && err_ < 0) return false;
        if (::poll(fds, 2, timeoutMs) < 0) return errno == EINTR;
        std::string* into[2] = {&result_.out, &result_.err};
        int* fd[2] = {&out_, &err_};
        for (int i = 0; i < 2; ++i) {
            if (*fd[i] < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(*fd[i], buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(*fd[i]);
                *fd[i] = -1;
            }
        }
        return out_ >= 0 || err_ >= 0;
    }

    pid_t pid_ = -1;
    int stdin_ = -1, out_ = -1, err_ = -1;
    bool finished_ = false;
    ProcessResult result_;
};

inline ProcessResult runLabelProcess(const std::vector<std::string>& args,
                                     const std::vector<std::string>& environment = {}, void (*inChild)() = nullptr) {
    LabelProcess p(args, environment, false, inChild);
    return p.finish();
}

}  // namespace qvlabel
