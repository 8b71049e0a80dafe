// The engine under the limits of the process that starts it: a limit lower
// than the engine's own settings is the one the engine gets, never a refusal.
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/tex/texEngineFixture.hh"
#include "support/Sanitizers.hh"

namespace {

using namespace hosttest;

TEST_F(TexEngineTest, HardLimitsBelowTheSettingsAreTheEnginesOwn) {
    if (qvgraphics::test::kSanitized)
        GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
    struct Case {
        const char* label;
        int resource;
        rlim_t limit;
    };
    // Each under the engine's default: 1 GiB of memory, 16 MiB of output,
    // eleven seconds of processor time.
    const Case cases[] = {
        {"address space", RLIMIT_AS, rlim_t(900) << 20},
        {"file size", RLIMIT_FSIZE, rlim_t(8) << 20},
        {"processor time", RLIMIT_CPU, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            const struct rlimit limit = {c.limit, c.limit};
            std::string found;
            if (::setrlimit(c.resource, &limit) != 0) {
                found = "cannot set the limit";
            } else {
                try {
                    InstallationOpener opener;
                    const TexRun run = render("$x^2$", opener);
                    if (!run.ok) found = "the run failed: " + run.failure.message;
                } catch (const std::exception& e) {
                    found = e.what();
                }
                host::shutdownTexEngine();
            }
            (void)!::write(fds[1], found.data(), found.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string found;
        char buffer[512];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) found.append(buffer, size_t(n));
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(found, "");
    }
}

}  // namespace
