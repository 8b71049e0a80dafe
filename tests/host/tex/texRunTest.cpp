// How a failed run is judged when the log holds no error of TeX's own and
// the engine's standard error says why it stopped.
#include "host/tex/texRun.hh"

#include <string>

#include <gtest/gtest.h>

namespace {

// Runs a table of log and standard error pairs through host::texFailureOf and checks both the stop
// it picks and the text of its message. A refusal line yields FileAccess, while other standard
// error text, or none, yields MemoryLimit.
TEST(TexRunTest, StandardErrorTellsARefusedOpenFromOutOfMemory) {
    const std::string refused = "pdftex: /usr/etc/hostname: Permission denied";
    // 5028 characters in all, far over the 1100 allowed below, so a message that quoted this line
    // whole would fail.
    const std::string longName = "pdftex: /" + std::string(5000, 'd') + ": Permission denied";
    const std::string quietLog = "This is the engine\n(./job.tex\n";
    // Adds just the error line to quietLog, so the last case differs from the first only in its
    // log.
    const std::string capacityLog = quietLog + "! TeX capacity exceeded, sorry [main memory size=5000000].\nl.1 x\n";
    struct Case {
        const char* label;
        std::string log;
        std::string errorOutput;
        host::TexStop stop;
        std::string quoted;    // in the message; empty for none
        std::string withheld;  // never in the message; empty for none
    };
    const Case cases[] = {
        {"refused open, quiet log", quietLog, refused + "\n", host::TexStop::FileAccess, refused, ""},
        {"refused open without a newline", quietLog, refused, host::TexStop::FileAccess, refused, ""},
        {"only the refusal is quoted", quietLog, "line of a file\n" + refused + "\nmore\n", host::TexStop::FileAccess,
         refused, "line of a file"},
        {"long name cut", quietLog, longName + "\n", host::TexStop::FileAccess, "pdftex: /ddd", ": Permission denied"},
        {"memory exhausted", quietLog, "fatal: memory exhausted (xmalloc of 4096 bytes).\n", host::TexStop::MemoryLimit,
         "", "xmalloc"},
        {"nothing on standard error", quietLog, "", host::TexStop::MemoryLimit, "", ""},
        {"the bare words are no refusal", quietLog, ": Permission denied\n", host::TexStop::MemoryLimit, "", ""},
        {"TeX's own error wins", capacityLog, refused + "\n", host::TexStop::MemoryLimit, "TeX capacity exceeded",
         refused},
    };
    // Every case shares this exit with code 1, the empty outputs and the default settings, so only
    // the two texts can change the verdict.
    host::TexOutcome outcome;
    outcome.end = host::TexEnd::Exited;
    outcome.code = 1;
    const host::TexOutputFiles outputs;
    const host::TexEngineSettings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const host::TexFailure failure = host::texFailureOf(outcome, outputs, c.log, c.errorOutput, settings);
        EXPECT_EQ(failure.stop, c.stop) << failure.message;
        if (!c.quoted.empty()) {
            EXPECT_NE(failure.message.find(c.quoted), std::string::npos) << failure.message;
        }
        // The guard is needed because find("") returns 0, not npos, so an empty withheld would
        // fail every case that has nothing to hide.
        if (!c.withheld.empty()) {
            EXPECT_EQ(failure.message.find(c.withheld), std::string::npos) << failure.message;
        }
        EXPECT_LE(failure.message.size(), 1100u);
    }
}

}  // namespace
