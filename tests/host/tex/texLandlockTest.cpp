/*
 * Checks that a ruleset made from TexFileRules confines a process to the listed directories. The
 * parent builds the ruleset and forks; the child applies it to itself, tries the opens and reports
 * through its exit status. A child is needed because a process cannot lift its own Landlock
 * restrictions, which would hold for the rest of the test program.
 */
#include "host/tex/texLandlock.hh"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

#ifndef SYS_landlock_restrict_self
constexpr long SYS_landlock_restrict_self = 446;
#endif

class TexLandlockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (host::texRulesetVersion() == 0) GTEST_SKIP() << "this kernel has no Landlock";
        char pattern[] = "/tmp/qvtexrules-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* dir : {"/read", "/write", "/outside"}) fs::create_directory(root_ + dir);
        for (const char* file : {"/read/file", "/write/file", "/outside/file"}) std::ofstream(root_ + file) << "x";
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped the test; the path is then still empty and there
        // is nothing to remove.
        if (!root_.empty()) fs::remove_all(root_);
    }

    std::string root_;
};

TEST_F(TexLandlockTest, ConfinedProcessReadsAndWritesOnlyWhereTheRulesSay) {
    host::TexFileRules rules;
    // The second path shows that a directory that does not exist does not stop the ruleset from
    // being made.
    rules.read = {root_ + "/read", "/nonexistent/is/skipped"};
    rules.write = {root_ + "/write"};
    const int ruleset = host::makeTexRuleset(rules);
    ASSERT_GE(ruleset, 0);
    struct Case {
        const char* label;
        std::string path;
        int flags;
        bool allowed;
    };
    const Case cases[] = {
        {"read in a read directory", root_ + "/read/file", O_RDONLY, true},
        {"write in a read directory", root_ + "/read/file", O_WRONLY, false},
        {"create in a read directory", root_ + "/read/new", O_WRONLY | O_CREAT, false},
        {"read in the write directory", root_ + "/write/file", O_RDONLY, true},
        {"create in the write directory", root_ + "/write/new", O_WRONLY | O_CREAT, true},
        {"read beside the rules", root_ + "/outside/file", O_RDONLY, false},
        {"read a system file", "/etc/passwd", O_RDONLY, false},
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Bit i set: case i did what the rules say.
        int agreed = 0;
        // Without new privileges ruled out first, the kernel refuses the ruleset to an ordinary
        // process. 255 is free to mean failure: seven cases fill bits 0 to 6, at most 127. An
        // eighth would make full agreement 255 as well, and an exit status holds no more than 8
        // bits.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
            ::_exit(255);
        for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            const int fd = ::open(cases[i].path.c_str(), cases[i].flags | O_CLOEXEC, 0600);
            // A refused open counts only with EACCES, so that a missing file, for example, is not
            // taken for the rules at work.
            if ((fd >= 0) == cases[i].allowed && (fd >= 0 || errno == EACCES)) agreed |= 1 << i;
        }
        ::_exit(agreed);
    }
    ::close(ruleset);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int agreed = WEXITSTATUS(status);
    ASSERT_NE(agreed, 255) << "could not apply the rules";
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_TRUE(agreed & (1 << i)) << cases[i].label;
}

}  // namespace
