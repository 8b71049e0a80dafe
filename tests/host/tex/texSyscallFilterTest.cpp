/*
 * Tries a fixed table of system calls under the filter and compares each outcome with what the
 * filter should allow. This happens in a forked child, because a loaded seccomp filter stays with
 * its process for good. The child packs one bit per case into an int, sends it through a pipe and
 * then executes the permitted program. The parent reads the bits, checks the exit status and names
 * each case whose bit is missing.
 */
#include "host/tex/texSyscallFilter.hh"

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(TexSyscallFilterTest, RefusesNetworkProcessesAndAnyOtherProgram) {
    static const char kProgram[] = "/bin/true";
    // A seccomp filter sees the pointer given to execve but cannot read the path behind it. A
    // forked child keeps its parent's addresses, so kProgram still matches there while this array
    // does not.
    static const char kOther[] = "/bin/true";  // the same file at another address
    std::vector<unsigned char> filter = host::texSyscallFilter(kProgram);
    ASSERT_EQ(filter.size() % sizeof(struct sock_filter), 0u);
    struct Case {
        const char* label;
        long (*call)();
        bool allowed;
    };
    // An allowed call must return zero or more, so the write to descriptor -1 turns its expected
    // EBADF into 0.
    static const Case cases[] = {
        {"own pid", [] { return static_cast<long>(::getpid()); }, true},
        {"write", [] { return static_cast<long>(::write(-1, "", 0) < 0 && errno == EBADF ? 0 : -1); }, true},
        {"internet socket", [] { return static_cast<long>(::socket(AF_INET, SOCK_STREAM, 0)); }, false},
        {"local socket", [] { return static_cast<long>(::socket(AF_UNIX, SOCK_STREAM, 0)); }, false},
        {"fork", [] { return ::syscall(SYS_fork); }, false},
        {"clone", [] { return ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0); }, false},
        {"trace", [] { return ::syscall(SYS_ptrace, 0, ::getppid(), 0, 0); }, false},
        {"signal the parent", [] { return static_cast<long>(::kill(::getppid(), 0)); }, false},
        {"new namespace", [] { return static_cast<long>(::syscall(SYS_unshare, 0)); }, false},
        {"another program", [] { return ::syscall(SYS_execve, kOther, nullptr, nullptr); }, false},
    };
    constexpr std::size_t kCount = sizeof cases / sizeof cases[0];
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        struct sock_fprog program;
        // The length counts instructions, not bytes.
        program.len = static_cast<unsigned short>(filter.size() / sizeof(struct sock_filter));
        program.filter = reinterpret_cast<struct sock_filter*>(filter.data());
        // Without no_new_privs, an unprivileged process may not load a filter.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
            ::_exit(255);
        // Bit i set: case i did what the filter says.
        int agreed = 0;
        for (std::size_t i = 0; i < kCount; ++i) {
            errno = 0;
            const long result = cases[i].call();
            // Failure with another errno does not count as a refusal. When all ten cases agree,
            // the value is 1023.
            if (cases[i].allowed ? result >= 0 : (result < 0 && errno == EPERM)) agreed |= 1 << i;
        }
        if (::write(report[1], &agreed, sizeof agreed) != sizeof agreed) ::_exit(253);
        // The one program the filter lets run ends the child with status 0.
        char* const argv[] = {const_cast<char*>(kProgram), nullptr};
        ::syscall(SYS_execve, kProgram, argv, nullptr);
        ::_exit(254);
    }
    ::close(report[1]);
    int agreed = 0;
    // With the parent's write end closed, this returns 0 instead of blocking if the child ends
    // without reporting.
    const ssize_t got = ::read(report[0], &agreed, sizeof agreed);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 255) << "could not load the filter";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the allowed program did not run";
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof agreed));
    for (std::size_t i = 0; i < kCount; ++i) EXPECT_TRUE(agreed & (1 << i)) << cases[i].label;
}

}  // namespace
