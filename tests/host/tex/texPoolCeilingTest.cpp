/*
 * Checks the arithmetic that bounds the pool's size, and the look at a process that tells waiting
 * from working. The first runs over a table of budgets, process sizes and core counts; the second
 * forks a real child and looks at it blocked on a pipe, then once reaped.
 */
#include "host/tex/texPoolCeiling.hh"

#include <csignal>
#include <cstddef>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/WaitFor.hh"

namespace {

using qvgraphics::test::waitFor;

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(TexPoolCeilingTest, CoresAndBudgetBoundThePool) {
    struct Case {
        const char* label;
        std::size_t budget;
        std::size_t processBytes;
        int cores;
        int ceiling;
    };
    // The budget's share rounds down: 100 MiB at 40 MiB each gives 2, below the eight cores; 48
    // MiB at 200 MiB gives 0, raised to 1.
    const Case cases[] = {
        {"cores bind", 1024 * kMiB, 40 * kMiB, 3, 3},
        {"the budget binds", 100 * kMiB, 40 * kMiB, 8, 2},
        {"exactly two fit", 80 * kMiB, 40 * kMiB, 8, 2},
        {"never past the largest pool", 4096 * kMiB, 40 * kMiB, 64, host::kMaxTexPoolSize},
        {"a process larger than the budget still gets one", 48 * kMiB, 200 * kMiB, 8, 1},
        {"no cores counted still gets one", 1024 * kMiB, 40 * kMiB, 0, 1},
        {"a size of zero is not a division by zero", 96 * kMiB, 0, 4, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::texPoolCeiling(c.budget, c.processBytes, c.cores), c.ceiling) << c.label;
}

TEST(TexPoolCeilingTest, ALookTellsAWaitingProcessFromAGoneOne) {
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Waits on a pipe, as a started engine waits for its document.
        ::close(gate[1]);
        // No byte is ever sent: the read returns 0 once the parent closes its write end, which
        // needs the child's own copy closed first.
        char byte;
        const ssize_t got = ::read(gate[0], &byte, 1);
        ::_exit(got < 0 ? 1 : 0);
    }
    ::close(gate[0]);
    // Just after the fork the child may still be running, so its sleep is waited for.
    EXPECT_TRUE(waitFor([&] { return host::lookAtTexProcess(child).state == 'S'; }, "the child to wait on its pipe"));
    const host::TexProcessLook waiting = host::lookAtTexProcess(child);
    EXPECT_TRUE(waiting.found);
    EXPECT_FALSE(host::texStillLoading(waiting));
    EXPECT_GT(waiting.residentBytes, std::size_t{0});
    // This thread, running, is at work.
    EXPECT_TRUE(host::texStillLoading(host::lookAtTexProcess(::getpid())));
    ::close(gate[1]);
    int status = 0;
    // Until reaped, the ended child would remain as a zombie with its process entry.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const host::TexProcessLook gone = host::lookAtTexProcess(child);
    EXPECT_FALSE(gone.found);
    EXPECT_FALSE(host::texStillLoading(gone));
}

}  // namespace
