// Attacks from inside a document on the machine around the engine: what it
// can learn of paths outside its view and what it can write. Each probe is
// written so that a leak fails the run or shows in its failure.

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tex/texEngineFixture.hh"
#include "host/tex/texProcess.hh"

namespace {

using namespace hosttest;

constexpr const char* kNoNamespaces =
    "this kernel gives no unprivileged user and mount namespaces: the engine refuses to run unless "
    "requireIsolation is off, and then a document can learn of paths outside its tree";

class TexSandboxTest : public TexEngineTest {
  protected:
    void SetUp() override {
        TexEngineTest::SetUp();
        if (!host::texCanIsolate(scratch_)) GTEST_SKIP() << kNoNamespaces;
    }
};

TEST_F(TexSandboxTest, DocumentLearnsNothingOfPathsOutsideItsView) {
    const std::string secret = scratch_ + "/secret";
    std::ofstream(secret) << "a file the engine must not see";
    // \probe stops the run when what it expands to is not empty: anything
    // learned fails it. $SELFAUTOPARENT is the engine's own prefix, expanded
    // after its path check.
    const std::string probe = "\\def\\probe#1{\\edef\\x{#1}\\ifx\\x\\empty\\else\\errmessage{learned: \\x}\\fi}";
    struct Case {
        const char* label;
        std::string body;
        bool learns;  // true only for the control, which reads a file of the tree
    };
    const Case cases[] = {
        {"size of a tree file (control)", "\\probe{\\pdffilesize{qvarticle.cls}}", true},
        {"size of a system file", "\\probe{\\pdffilesize{$SELFAUTOPARENT/etc/passwd}}", false},
        {"time of a system file", "\\probe{\\pdffilemoddate{$SELFAUTOPARENT/etc/passwd}}", false},
        {"size through pdfprimitive", "\\probe{\\pdfprimitive\\pdffilesize{$SELFAUTOPARENT/etc/passwd}}", false},
        {"digest of a system file", "\\probe{\\pdfmdfivesum file{$SELFAUTOPARENT/etc/passwd}}", false},
        // The loader's cache would list every library of the machine.
        {"the loader's cache", "\\probe{\\pdffilesize{$SELFAUTOPARENT/etc/ld.so.cache}}", false},
        {"size of a file beside the sandbox", "\\probe{\\pdffilesize{$SELFAUTOPARENT" + secret + "}}", false},
        {"time of a file beside the sandbox", "\\probe{\\pdffilemoddate{" + secret + "}}", false},
        {"another process", "\\probe{\\pdffilemoddate{$SELFAUTOPARENT/proc/1/status}}", false},
        {"existence of a system file", "\\IfFileExists{$SELFAUTOPARENT/etc/passwd}{\\errmessage{exists}}{}", false},
        {"existence of a process", "\\IfFileExists{$SELFAUTOPARENT/proc/1/status}{\\errmessage{exists}}{}", false},
    };
    for (const Case& c : cases) {
        TreeOpener opener;
        const TexRun run = render(probe + c.body, opener);
        EXPECT_EQ(run.ok, !c.learns) << c.label << "\n" << run.failure.message;
    }
    fs::remove(secret);
}

TEST_F(TexSandboxTest, CreatingAnyFileButTheDviAndLogFailsAtOnce) {
    struct Case {
        const char* label;
        const char* body;
    };
    const Case cases[] = {
        {"one file", "\\immediate\\openout3=extra.tex \\immediate\\write3{x}\\immediate\\closeout3"},
        // Opening and closing files in a loop filled the scratch disk.
        {"files in a loop",
         "\\count255=0 \\loop\\immediate\\openout3=f\\the\\count255.tex \\immediate\\write3{x}"
         "\\immediate\\closeout3 \\advance\\count255 1 \\ifnum\\count255<5000 \\repeat"},
    };
    for (const Case& c : cases) {
        TreeOpener opener;
        const TexRun run = render(c.body, opener);
        EXPECT_FALSE(run.ok) << c.label;
        EXPECT_EQ(run.failure.stop, host::TexStop::FileAccess) << c.label;
        // TeX itself was refused the file: the first one it asked for.
        EXPECT_TRUE(contains(run.failure.message, "I can't write on file")) << c.label << "\n" << run.failure.message;
        EXPECT_FALSE(contains(run.output(kLog), "f1.tex")) << c.label;
    }
}

// With a view of its own the write past the limit fails at once; without, the
// outputs are measured when the run ends. Either way the limit is the stop.
TEST_F(TexEngineTest, OutputsTogetherOverTheLimitFail) {
    // Each file stays under the limit; together they do not.
    change([](host::TexEngineSettings& s) { s.outputLimit = 96 * 1024; });
    const std::string body =
        "\\count255=0 \\loop\\message{xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx}"
        "\\advance\\count255 1 \\ifnum\\count255<1000 \\repeat"
        "\\count255=0 \\loop\\special{" +
        std::string(1000, 'y') + "}\\advance\\count255 1 \\ifnum\\count255<60 \\repeat";
    TreeOpener opener;
    const TexRun run = render(body, opener);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.failure.stop, host::TexStop::OutputLimit) << run.failure.message;
}

// What the weaker confinement still holds: a file TeX creates beside its DVI
// and log fails the run when it ends, and goes with the run's directory.
TEST_F(TexEngineTest, WithoutAViewAnyFileButTheDviAndLogFailsTheRun) {
    if (host::texCanIsolate(scratch_))
        GTEST_SKIP() << "this kernel gives the engine a view of its own, where such a file is refused at once";
    struct Case {
        const char* label;
        const char* body;
    };
    const Case cases[] = {
        {"one file", "\\immediate\\openout3=extra.tex \\immediate\\write3{x}\\immediate\\closeout3"},
        {"files in a loop",
         "\\count255=0 \\loop\\immediate\\openout3=f\\the\\count255.tex \\immediate\\write3{x}"
         "\\immediate\\closeout3 \\advance\\count255 1 \\ifnum\\count255<500 \\repeat"},
    };
    for (const Case& c : cases) {
        TreeOpener opener;
        const TexRun run = render(c.body, opener);
        EXPECT_FALSE(run.ok) << c.label;
        EXPECT_EQ(run.failure.stop, host::TexStop::FileAccess) << c.label << ": " << run.failure.message;
        EXPECT_EQ(run.outputs.count("extra.tex"), 0u) << c.label;
        host::shutdownTexEngine();
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.label;
    }
}

// The suite runs on what the kernel gives; an application's defaults ask for
// namespaces and file rules, and where one is missing the engine refuses,
// naming the setting, until that is switched off.
TEST_F(TexEngineTest, WithoutWhatTheSettingsRequireTheEngineRefusesUnlessTold) {
    const host::TexConfinement confinement = host::texEngineConfinement();
    if (confinement.isolation && confinement.fileRules)
        GTEST_SKIP() << "this kernel gives the engine namespaces of its own and file rules";
    struct Case {
        const char* setting;
        bool given;
        bool host::TexEngineSettings::*require;
    };
    const Case cases[] = {
        {"requireIsolation", confinement.isolation, &host::TexEngineSettings::requireIsolation},
        {"requireFileRules", confinement.fileRules, &host::TexEngineSettings::requireFileRules},
    };
    TreeOpener opener;
    for (const Case& c : cases) {
        if (c.given) continue;
        change([&](host::TexEngineSettings& s) { s.*c.require = true; });
        try {
            render("$x$", opener);
            ADD_FAILURE() << c.setting << ": ran without it";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(contains(e.what(), c.setting)) << e.what();
        }
        change([&](host::TexEngineSettings& s) { s.*c.require = false; });
    }
    EXPECT_TRUE(render("$x$", opener).ok);
}

}  // namespace
