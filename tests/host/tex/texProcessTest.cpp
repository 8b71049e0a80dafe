#include "host/tex/texProcess.hh"

#include "host/tex/texSyscallFilter.hh"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/WaitFor.hh"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qvgraphics::test::kPatience;
using qvgraphics::test::waitFor;

// TexProcess knows nothing of TeX: a shell stands in for the engine.
class TexProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qvtexproc-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    host::TexLaunch shell(const std::string& script) const {
        host::TexLaunch launch;
        launch.program = "/bin/sh";
        launch.arguments = {"-c", script};
        launch.environment = {"PATH=/usr/bin:/bin"};
        launch.workDir = dir_;
        launch.cpuSeconds = 10;
        launch.fileSizeLimit = std::uint64_t{1} << 30;
        launch.addressSpaceLimit = std::uint64_t{4} << 30;
        return launch;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static Clock::time_point in(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }
    // The deadline of a process that ends by itself: it is answered when it
    // ends, and a loaded machine never comes near it.
    static Clock::time_point patiently() { return Clock::now() + kPatience; }

    std::string dir_;
};

// A process state from /proc: 'Z' for a zombie, 0 when the process is gone.
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // last one is sought. In "42 (sh) S 1" it is at index 6 and the state at 8.
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

TEST_F(TexProcessTest, DocumentArrivesOnDescriptorThreeAndNothingElseLeaksIn) {
    ::setenv("QVTEST_SECRET", "leak", 1);
    host::TexProcess process(shell("cat <&3 > doc; cat > stdin; env > env"));
    const host::TexOutcome outcome = process.finish("the document\n", patiently());
    ::unsetenv("QVTEST_SECRET");
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(read("doc"), "the document\n");
    EXPECT_EQ(read("stdin"), "");
    const std::string env = read("env");
    EXPECT_NE(env.find("PATH=/usr/bin:/bin"), std::string::npos);
    EXPECT_EQ(env.find("QVTEST_SECRET"), std::string::npos);
}

// Standard error is kept up to its limit; a child that writes far more than
// the pipe holds neither waits on it nor loses its exit.
TEST_F(TexProcessTest, StandardErrorIsKeptBoundedAndNeverBlocks) {
    struct Case {
        const char* label;
        const char* script;
        int code;
        std::string kept;
    };
    const Case cases[] = {
        {"nothing", "exit 0", 0, ""},
        {"one line", "echo 'engine: /etc/x: Permission denied' >&2; exit 1", 1, "engine: /etc/x: Permission denied\n"},
        {"standard output stays out", "echo out; exit 0", 0, ""},
        {"past the pipe", "head -c 1000000 /dev/zero | tr '\\0' e >&2; exit 2", 2,
         std::string(host::kTexErrorOutputLimit, 'e')},
    };
    for (const Case& c : cases) {
        host::TexProcess process(shell(c.script));
        const host::TexOutcome outcome = process.finish("", patiently());
        EXPECT_EQ(outcome.end, host::TexEnd::Exited) << c.label;
        EXPECT_EQ(outcome.code, c.code) << c.label;
        EXPECT_EQ(process.errorOutput(), c.kept) << c.label;
    }
}

// An exit is answered from its notice, before the process is torn down, and
// reads as the reaped exit would; every other end is the reaped one. The
// process waits in its exit until it is destroyed.
TEST_F(TexProcessTest, OutcomesOfExitsSignalsAndLimits) {
    struct Case {
        const char* label;
        const char* script;
        std::uint64_t fileSizeLimit;
        host::TexEnd end;
        int code;
        bool announced;
    };
    const Case cases[] = {
        {"success", "exit 0", 0, host::TexEnd::Exited, 0, true},
        {"failure status", "exit 3", 0, host::TexEnd::Exited, 3, true},
        {"status past a byte", "exit 257", 0, host::TexEnd::Exited, 1, true},
        {"crash", "kill -SEGV $$", 0, host::TexEnd::Signalled, SIGSEGV, false},
        {"killed", "kill -KILL $$", 0, host::TexEnd::Signalled, SIGKILL, false},
        {"file size limit", "exec head -c 100000 /dev/zero > big", 1000, host::TexEnd::Signalled, SIGXFSZ, false},
    };
    const bool kernelAnnounces = !host::texExitNoticeFilter().empty();
    for (const Case& c : cases) {
        host::TexLaunch launch = shell(c.script);
        if (c.fileSizeLimit != 0) launch.fileSizeLimit = c.fileSizeLimit;
        const bool announced = c.announced && kernelAnnounces;
        const unsigned long notices = host::texExitNotices();
        pid_t pid;
        {
            host::TexProcess process(launch);
            pid = process.pid();
            const host::TexOutcome outcome = process.finish("", patiently());
            EXPECT_EQ(outcome.end, c.end) << c.label;
            EXPECT_EQ(outcome.code, c.code) << c.label;
            EXPECT_EQ(host::texExitNotices() - notices, announced ? 1u : 0u) << c.label;
            // Announced: held in its exit, neither torn down nor reaped.
            siginfo_t info;
            EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0, announced)
                << c.label;
            // It sleeps there (it may take a moment to go to sleep after
            // sending the notice); a process let go would end as a zombie.
            if (announced) {
                EXPECT_TRUE(waitFor([&] { return processState(pid) == 'S'; }, "the child to wait in its exit"))
                    << c.label;
            }
        }
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << c.label;
        EXPECT_EQ(processState(pid), 0) << c.label;
    }
}

TEST_F(TexProcessTest, DeadlineKillsTheWholeProcessGroup) {
    // TeX exits at the interrupt, as the second does: still a time-out.
    const char* const scripts[] = {
        "sleep 30 & echo $! > background; wait",
        "trap 'exit 7' INT; sleep 30 & echo $! > background; wait",
    };
    for (const char* script : scripts) {
        const unsigned long notices = host::texExitNotices();
        // The last script's file would answer before this shell has written.
        std::filesystem::remove(dir_ + "/background");
        host::TexProcess process(shell(script));
        // The deadline counts from when the group is complete, so that it
        // falls while the background process sleeps however slowly the shell
        // started it.
        std::string written;
        ASSERT_TRUE(waitFor(
            [&] {
                written = read("background");
                return written.find('\n') != std::string::npos;
            },
            "the shell to start its background process"))
            << script;
        const pid_t background = std::atoi(written.c_str());
        ASSERT_GT(background, 0) << script;
        const auto start = Clock::now();
        const host::TexOutcome outcome = process.finish("", in(500));
        EXPECT_EQ(outcome.end, host::TexEnd::TimedOut) << script;
        // Well before the background sleep would end by itself.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << script;
        EXPECT_EQ(host::texExitNotices(), notices) << script;
        // Killed with the group; at most a zombie waiting for its new parent.
        EXPECT_TRUE(waitFor(
            [&] {
                const char state = processState(background);
                return state == 0 || state == 'Z';
            },
            "the background process to be killed"))
            << script;
    }
}

// The kernel gives a process one listener: under an application that holds
// one already, the child gets none and its reaped end is the answer.
TEST_F(TexProcessTest, WithoutAnExitNoticeTheReapedEndAnswers) {
    if (host::texExitNoticeFilter().empty()) GTEST_SKIP() << "this kernel has no user notifications";
    const pid_t application = ::fork();
    ASSERT_GE(application, 0);
    if (application == 0) {
        struct sock_filter allowAll[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
        struct sock_fprog program = {1, allowAll};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program) < 0)
            ::_exit(2);
        const unsigned long notices = host::texExitNotices();
        host::TexProcess process(shell("exit 3"));
        const host::TexOutcome outcome = process.finish("", patiently());
        const bool reaped = ::waitpid(process.pid(), nullptr, WNOHANG) == -1 && errno == ECHILD;
        ::_exit(outcome.end == host::TexEnd::Exited && outcome.code == 3 && host::texExitNotices() == notices && reaped
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(application, &status, 0), application);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not take a listener";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TexProcessTest, ChildThatNeverReadsNeitherHangsNorSignalsTheCaller) {
    host::TexProcess process(shell("exec 3<&-; sleep 0.2"));
    const std::string big(std::size_t{4} << 20, 'x');
    const host::TexOutcome outcome = process.finish(big, patiently());
    // A writer stuck on the full pipe would last until the deadline.
    EXPECT_TRUE(outcome.succeeded());
}

TEST_F(TexProcessTest, MissingProgramIsNamed) {
    host::TexLaunch launch = shell("exit 0");
    launch.program = "/nonexistent/engine";
    // The failure must come from the constructor, before any call to finish.
    try {
        host::TexProcess process(launch);
        FAIL() << "started a missing program";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/engine"), std::string::npos) << e.what();
    }
}

TEST_F(TexProcessTest, DestroyingAnUnfinishedProcessKillsAndReapsIt) {
    pid_t pid;
    {
        host::TexProcess process(shell("sleep 30"));
        pid = process.pid();
        EXPECT_FALSE(process.hasEnded());
    }
    // ECHILD shows that the destructor left neither a running child nor a zombie.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(processState(pid), 0);
}

TEST_F(TexProcessTest, HasEndedSeesAnExitWithoutReaping) {
    host::TexProcess process(shell("exit 5"));
    EXPECT_TRUE(waitFor([&] { return process.hasEnded(); }, "the shell to exit"));
    const host::TexOutcome outcome = process.finish("", patiently());
    EXPECT_EQ(outcome.end, host::TexEnd::Exited);
    EXPECT_EQ(outcome.code, 5);
}

}  // namespace
