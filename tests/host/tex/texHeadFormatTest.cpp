// Formats with a document's head already read: dumped on first use, kept
// within their bound however many heads come, never kept from a head that
// fails, and served by the pool.
#include "host/tex/texFormatStore.hh"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "host/tex/texEngineFixture.hh"

namespace {

namespace fs = std::filesystem;
using namespace hosttest;

// The renderer's document with a preamble, and the head it shares with
// every document of that preamble.
const std::string kClass = " \\nofiles \\documentclass{qvarticle} ";
const std::string kBegin = "\\begin{document}";

std::string headOf(const std::string& preamble) { return kClass + preamble + "\n" + kBegin; }

std::string documentOf(const std::string& preamble, const std::string& body) {
    return "%&latex" + headOf(preamble) + "\\setbox0=\\hbox{\\strut " + body + kTail;
}

struct HeadRun {
    TexRun run;
    bool onHead = false;
};

HeadRun runWithHead(const std::string& preamble, const std::string& body, host::TexFileOpener& opener) {
    std::istringstream in(documentOf(preamble, body));
    host::TexEngine engine(in, false, opener);
    engine.setHead(headOf(preamble));
    HeadRun r;
    r.run.ok = engine.run();
    r.run.pooled = engine.servedByPool();
    r.run.failure = engine.failure();
    r.onHead = engine.servedByHeadFormat();
    for (const host::TexNamedStream* output : engine.outputs()) {
        std::ostringstream bytes;
        if (output->stream != nullptr) bytes << output->stream->rdbuf();
        r.run.outputs[output->name] = bytes.str();
    }
    return r;
}

// Regular files in the store's directories under scratch, and their bytes
// on disk.
struct StoreFiles {
    std::size_t count = 0;
    std::uintmax_t bytes = 0, largest = 0;
};

StoreFiles storeFiles(const std::string& scratch) {
    StoreFiles files;
    for (const auto& dir : fs::directory_iterator(scratch)) {
        if (dir.path().filename().string().rfind("qvtexfmt-", 0) != 0) continue;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            struct stat info;
            if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            const std::uintmax_t bytes = static_cast<std::uintmax_t>(info.st_blocks) * 512;
            ++files.count;
            files.bytes += bytes;
            files.largest = std::max(files.largest, bytes);
        }
    }
    return files;
}

// Heads are dumped at their first use here, as a process that expects many
// formulas asks.
class TexHeadFormatTest : public TexEngineTest {
  protected:
    void SetUp() override {
        TexEngineTest::SetUp();
        change([](host::TexEngineSettings& s) { s.poolFromFirstRun = true; });
    }
};

// By default a head is dumped at its second use: a process that typesets
// one formula of a setting pays no dump.
TEST_F(TexEngineTest, AHeadIsDumpedAtItsSecondUseByDefault) {
    InstallationOpener opener;
    struct Use {
        const char* body;
        bool onHead;
        std::size_t kept;
    };
    const Use uses[] = {{"$x$", false, 0}, {"$y$", true, 1}, {"$z$", true, 1}};
    for (const Use& u : uses) {
        SCOPED_TRACE(u.body);
        const HeadRun r = runWithHead("\\newcommand{\\qv}{q}", u.body, opener);
        ASSERT_TRUE(r.run.ok) << r.run.failure.message;
        EXPECT_EQ(r.onHead, u.onHead);
        EXPECT_EQ(host::TexFormatStore::instance().keptHeadFiles().size(), u.kept);
    }
    // Kept as TeX reads it fastest: not gzip-compressed as TeX dumped it.
    for (const std::string& file : host::TexFormatStore::instance().keptHeadFiles()) {
        std::ifstream in(file, std::ios::binary);
        char magic[2] = {};
        ASSERT_TRUE(in.read(magic, 2)) << file;
        EXPECT_FALSE(static_cast<unsigned char>(magic[0]) == 0x1f && static_cast<unsigned char>(magic[1]) == 0x8b)
            << file;
    }
}

// More heads than are kept, each run on its own format: the store keeps the
// most recent ones, and its disk use is theirs alone.
TEST_F(TexHeadFormatTest, KeptHeadFormatsStayBoundedByCountAndBytes) {
    InstallationOpener opener;
    const std::size_t heads = host::kMaxTexHeadFormats + 3;
    for (std::size_t i = 0; i < heads; ++i) {
        SCOPED_TRACE(i);
        const std::string preamble = "\\newcommand{\\qv}{" + std::to_string(i) + "}";
        const HeadRun r = runWithHead(preamble, "$\\qv$", opener);
        ASSERT_TRUE(r.run.ok) << r.run.failure.message;
        EXPECT_TRUE(r.onHead);
        EXPECT_FALSE(r.run.output(kDvi).empty());
        const StoreFiles files = storeFiles(scratch_);
        EXPECT_EQ(files.count, std::min(i + 1, host::kMaxTexHeadFormats));
        EXPECT_EQ(host::TexFormatStore::instance().keptHeadFiles().size(), files.count);
    }
    const StoreFiles files = storeFiles(scratch_);
    EXPECT_LE(files.bytes, host::kMaxTexHeadFormats * files.largest);
    EXPECT_LE(files.largest, host::kTexFormatOutputLimit);
    // The first head's format was removed to make room: it is dumped again.
    const HeadRun first = runWithHead("\\newcommand{\\qv}{0}", "$\\qv+1$", opener);
    EXPECT_TRUE(first.run.ok) << first.run.failure.message;
    EXPECT_TRUE(first.onHead);
    EXPECT_EQ(storeFiles(scratch_).count, host::kMaxTexHeadFormats);
}

// A thousand distinct heads, as a service with users' preambles meets them:
// the kept formats and the heads remembered as failing stay bounded, the
// most recent kept.
TEST_F(TexHeadFormatTest, AThousandHeadsKeepTheStoreBounded) {
    host::TexFormatStore& store = host::TexFormatStore::instance();
    InstallationOpener opener;
    const host::TexSite site = host::findTexSite("", root_);
    const host::TexFormatKey base = host::texFormatKey(site, "latex", opener, scratch_);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    const std::string format(4096, 'f');
    constexpr int kHeads = 1000;
    for (int i = 0; i < kHeads; ++i) {
        const host::TexFormatKey kept = host::texHeadFormatKey(base, "kept " + std::to_string(i));
        ASSERT_EQ(store.claimHead(kept, deadline), host::TexHeadClaim::Dump);
        store.keepHead(kept, format);
        const host::TexFormatKey failing = host::texHeadFormatKey(base, "failing " + std::to_string(i));
        ASSERT_EQ(store.claimHead(failing, deadline), host::TexHeadClaim::Dump);
        store.dropHead(failing, true);
    }
    const StoreFiles files = storeFiles(scratch_);
    EXPECT_EQ(files.count, host::kMaxTexHeadFormats);
    EXPECT_LE(files.bytes, host::kMaxTexHeadFormats * files.largest);
    EXPECT_LE(files.largest, std::uintmax_t{2} * format.size());
    struct Case {
        const char* prefix;
        int head;
        host::TexHeadClaim claim;
    };
    const Case cases[] = {
        {"kept ", kHeads - 1, host::TexHeadClaim::Kept},
        {"kept ", kHeads - static_cast<int>(host::kMaxTexHeadFormats), host::TexHeadClaim::Kept},
        {"kept ", kHeads - static_cast<int>(host::kMaxTexHeadFormats) - 1, host::TexHeadClaim::Dump},
        {"kept ", 0, host::TexHeadClaim::Dump},
        {"failing ", kHeads - 1, host::TexHeadClaim::Failed},
        {"failing ", kHeads - static_cast<int>(host::kMaxTexFailedHeads), host::TexHeadClaim::Failed},
        {"failing ", kHeads - static_cast<int>(host::kMaxTexFailedHeads) - 1, host::TexHeadClaim::Dump},
        {"failing ", 0, host::TexHeadClaim::Dump},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + std::to_string(c.head));
        const host::TexFormatKey key = host::texHeadFormatKey(base, c.prefix + std::to_string(c.head));
        EXPECT_EQ(store.claimHead(key, deadline), c.claim);
        if (c.claim == host::TexHeadClaim::Dump) store.dropHead(key, false);
    }
}

// A head that fails to dump gives TeX's own reason, the one the whole
// document gets on the latex format, and no format is kept for it; asked
// again, it is the same. A head whose dump fails but whose document does
// not (a group left open, which \dump refuses) typesets whole.
TEST_F(TexHeadFormatTest, AFailingHeadGivesTexsReasonAndKeepsNothing) {
    InstallationOpener opener;
    struct Case {
        const char* what;
        std::string preamble;
        bool ok;
        host::TexStop stop;
        const char* says;
    };
    const Case cases[] = {
        {"an undefined command", "\\undefinedthing", false, host::TexStop::Error, "! Undefined control sequence."},
        {"a LaTeX error", "\\newcommand{\\alpha}{x}", false, host::TexStop::Error, "Command \\alpha already defined"},
        {"a package not in the tree", "\\usepackage{nosuchpackagehere}", false, host::TexStop::FileAccess,
         "nosuchpackagehere.sty' not found"},
        {"a shell escape", "\\immediate\\write18{touch /tmp/qvtex-head-shell}", false, host::TexStop::ShellEscape,
         "\\write18"},
        {"a shell escape behind category codes",
         "\\catcode`\\|=0 \\catcode`\\<=1 \\catcode`\\>=2 |immediate|write18<touch /tmp/qvtex-head-cc>", false,
         host::TexStop::ShellEscape, "\\write18"},
        {"reading a file outside the tree", "\\input{/etc/passwd}", false, host::TexStop::FileAccess, ""},
        {"writing a file", "\\newwrite\\qvw\\immediate\\openout\\qvw=extra.tex \\immediate\\write\\qvw{x}", false,
         host::TexStop::FileAccess, ""},
        {"a group left open", "\\begingroup", true, host::TexStop::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            const HeadRun r = runWithHead(c.preamble, "$x$", opener);
            EXPECT_EQ(r.run.ok, c.ok) << r.run.failure.message;
            EXPECT_FALSE(r.onHead);
            EXPECT_EQ(r.run.failure.stop, c.stop) << r.run.failure.message;
            EXPECT_TRUE(contains(r.run.failure.message, c.says)) << r.run.failure.message;
            const TexRun whole = runSource(documentOf(c.preamble, "$x$"), opener);
            EXPECT_EQ(whole.failure.stop, r.run.failure.stop);
            EXPECT_EQ(whole.failure.message, r.run.failure.message);
            EXPECT_EQ(withoutStartTime(whole.output(kDvi)), withoutStartTime(r.run.output(kDvi)));
        }
        EXPECT_EQ(host::TexFormatStore::instance().keptHeadFiles(), std::vector<std::string>{});
    }
    for (const char* made : {"/tmp/qvtex-head-shell", "/tmp/qvtex-head-cc"}) EXPECT_FALSE(fs::exists(made)) << made;
}

// Pre-started processes wait with the format of the head used last, and
// turn to another head's when that is used.
TEST_F(TexHeadFormatTest, ThePoolServesTheHeadUsedLast) {
    change([](host::TexEngineSettings& s) {
        s.poolSize = 1;
        s.poolFromFirstRun = true;
    });
    InstallationOpener opener;
    struct Step {
        const char* preamble;
        const char* body;
        bool pooled;
    };
    const Step steps[] = {
        {"\\newcommand{\\qv}{a}", "$\\qv$", false},   // dumped, run fresh, then the pool starts
        {"\\newcommand{\\qv}{a}", "$\\qv+1$", true},  // the pool serves it
        {"\\newcommand{\\qv}{b}", "$\\qv$", false},   // another head: fresh, and the pool turns to it
        {"\\newcommand{\\qv}{b}", "$\\qv+2$", true},
        {"\\newcommand{\\qv}{a}", "$\\qv+3$", false},  // still kept: not dumped, run fresh
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.preamble) + " " + s.body);
        const HeadRun r = runWithHead(s.preamble, s.body, opener);
        ASSERT_TRUE(r.run.ok) << r.run.failure.message;
        EXPECT_TRUE(r.onHead);
        EXPECT_EQ(r.run.pooled, s.pooled);
        const TexRun whole = runSource(documentOf(s.preamble, s.body), opener);
        // Run whole, it leaves the pool to the head: only a format that
        // typeset something starts it.
        EXPECT_FALSE(whole.pooled);
        EXPECT_EQ(withoutStartTime(whole.output(kDvi)), withoutStartTime(r.run.output(kDvi)));
    }
}

}  // namespace
