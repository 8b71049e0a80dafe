// The preloaded format: a formula document runs on it and writes the DVI the
// plain latex format writes; any other document runs on the plain format.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tex/texEngineFixture.hh"
#include "host/tex/texPool.hh"

namespace {

namespace fs = std::filesystem;
using namespace hosttest;

const char* const kPreloaded = "latex-preloaded.fmt";
const char* const kOnPlain = "format=latex ";

// Formulas that load fonts of other sizes, shapes and encodings after the
// ones the format holds, use AMS and text-companion symbols, and stack lines.
const std::vector<std::string> kBodies = {
    " $x$",
    " \\bf x $y^{2}$ \\it z",
    " $\\mathbb{R}^n \\xrightarrow{f} \\mathfrak{g}$ \\S\\textcelsius",
    " \\Large $\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}$",
    " \\vbox{\\halign{\\hfil#\\cr\\hbox{$\\displaystyle \\sum_{i=1}^n i$}\\cr\\hbox{\\tiny \\pounds}\\cr}}",
};

TEST_F(TexTreeCopyTest, PreloadedAndPlainFormatsWriteTheSameDvi) {
    std::vector<std::string> preloaded;
    for (const std::string& body : kBodies) {
        TreeOpener opener;
        const TexRun run = render(body, opener);
        ASSERT_TRUE(run.ok) << body << "\n" << run.output(kLog);
        EXPECT_TRUE(contains(run.output(kLog), "format=latex-preloaded ")) << body;
        preloaded.push_back(run.output(kDvi));
    }
    host::shutdownTexEngine();
    fs::remove(fs::path(copy_) / "sys/tex/format/smallendian" / kPreloaded);
    for (std::size_t i = 0; i < kBodies.size(); ++i) {
        TreeOpener opener;
        const TexRun run = render(kBodies[i], opener);
        ASSERT_TRUE(run.ok) << kBodies[i];
        EXPECT_TRUE(contains(run.output(kLog), kOnPlain)) << kBodies[i];
        // Byte for byte, the bounds special (the extents) included.
        EXPECT_EQ(withoutStartTime(run.output(kDvi)), withoutStartTime(preloaded[i])) << kBodies[i];
        EXPECT_TRUE(contains(run.output(kDvi), "bounds: ")) << kBodies[i];
    }
}

TEST_F(TexEngineTest, DocumentWithAnotherHeadRunsOnThePlainFormat) {
    struct Case {
        const char* source;
        bool ok;  // as the plain format typesets it
    };
    const Case cases[] = {
        {"%&latex \\documentclass{qvarticle} \\begin{document}x\\end{document}", false},  // writes its .aux
        {"%&latex \\nofiles \\documentclass{article} \\begin{document}x\\end{document}", true},
        {"%&latex \\nofiles \\documentclass{qvarticle} \\makeatletter\\begin{document}x\\end{document}", true},
        {"%&latex \\nofiles \\documentclass{qvarticle} \\begin{center}x\\end{center}", false},
        {"%&latex \\relax", false},
    };
    for (const Case& c : cases) {
        TreeOpener opener;
        const TexRun run = runSource(c.source, opener);
        EXPECT_EQ(run.ok, c.ok) << c.source << "\n" << run.output(kLog);
        EXPECT_TRUE(contains(run.output(kLog), kOnPlain)) << c.source << "\n" << run.output(kLog);
        EXPECT_FALSE(contains(run.output(kLog), "PreloadedHead")) << c.source;
    }
}

TEST_F(TexEngineTest, FormulaAfterThePreloadedHeadFailsOnce) {
    TreeOpener opener;
    const unsigned long before = host::TexEngine::runCount();
    const TexRun run = render(" $\\undefined$", opener);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(host::TexEngine::runCount(), before + 1);
    // TeX's own error, from the one run on the preloaded format.
    EXPECT_EQ(opener.asked, std::vector<std::string>{kPreloaded});
    EXPECT_TRUE(contains(run.output(kLog), "! Undefined control sequence.")) << run.output(kLog);
}

TEST_F(TexEngineTest, InstallationsFormatIsReadInPlace) {
    for (const char* body : {" $x$", " $y$"}) {
        InstallationOpener opener;
        const TexRun run = render(body, opener);
        EXPECT_TRUE(run.ok) << body;
        EXPECT_TRUE(contains(run.output(kLog), "format=latex-preloaded ")) << body;
        EXPECT_EQ(opener.asked, std::vector<std::string>{}) << body;
    }
    // No copy of the format was kept.
    for (const auto& entry : fs::directory_iterator(scratch_))
        EXPECT_NE(entry.path().filename().string().rfind("qvtexfmt-", 0), 0u) << entry.path();
}

TEST_F(TexEngineTest, PoolStartsAtTheSecondRunUnlessAskedEarlier) {
    struct Case {
        bool fromFirstRun;
        std::size_t waitingAfterFirst;
    };
    const Case cases[] = {{false, 0}, {true, 2}};
    for (const Case& c : cases) {
        // Changing the settings shuts the pool down: the runs are counted anew.
        change([&](host::TexEngineSettings& s) {
            s.poolSize = 2;
            s.poolFromFirstRun = c.fromFirstRun;
        });
        TreeOpener opener;
        ASSERT_TRUE(render(" $a$", opener).ok);
        EXPECT_EQ(host::TexEnginePool::instance().waitingPids().size(), c.waitingAfterFirst) << c.fromFirstRun;
        ASSERT_TRUE(render(" $b$", opener).ok);
        EXPECT_EQ(host::TexEnginePool::instance().waitingPids().size(), 2u) << c.fromFirstRun;
        EXPECT_TRUE(render(" $c$", opener).pooled) << c.fromFirstRun;
    }
}

}  // namespace
