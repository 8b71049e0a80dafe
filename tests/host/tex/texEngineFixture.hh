#pragma once
// What the engine tests share: the renderer's document around a body, a run
// with its outputs and time, openers that have nothing or the wrong format,
// and a fixture that gives each test a scratch directory of its own and checks
// at the end that no file and no process of the engine is left.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/installation.h"
#include "host/tex/treeOpener.hh"
#include "host/texEngine.h"

namespace hosttest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The renderer's document around a body, as the renderer writes it.
inline const std::string kHead =
    "%&latex \\nofiles \\documentclass{qvarticle} \\begin{document}\\setbox0=\\hbox{\\strut ";
inline const std::string kTail =
    "}\\topskip 0pt \\copy0\\special{bounds: \\the\\wd0 \\the\\ht0 \\the\\dp0} \\end{document}";
inline const std::string kDvi = host::kTexDviOutput;
inline const std::string kLog = host::kTexLogOutput;

// The time limit of tests that run an endless loop: every other run meets it
// with room to spare under sanitizers on two busy cores, and the loop pays it
// once.
inline constexpr std::chrono::milliseconds kLoopTimeLimit{5000};
// How late after its time limit a stopped run may answer on such a machine;
// far less than a run that nothing stopped would take.
inline constexpr std::chrono::seconds kLateStop{30};

struct TexRun {
    bool ok = false;
    bool pooled = false;
    host::TexFailure failure;
    std::map<std::string, std::string> outputs;
    Clock::duration took{};

    std::string output(const std::string& name) const {
        const auto it = outputs.find(name);
        return it == outputs.end() ? std::string() : it->second;
    }
};

inline TexRun runSource(const std::string& source, host::TexFileOpener& opener) {
    std::istringstream in(source);
    host::TexEngine engine(in, false, opener);
    TexRun run;
    const auto start = Clock::now();
    run.ok = engine.run();
    run.took = Clock::now() - start;
    run.pooled = engine.servedByPool();
    run.failure = engine.failure();
    for (const host::TexNamedStream* output : engine.outputs()) {
        std::ostringstream bytes;
        if (output->stream != nullptr) bytes << output->stream->rdbuf();
        run.outputs[output->name] = bytes.str();
    }
    return run;
}

inline TexRun render(const std::string& body, host::TexFileOpener& opener) {
    return runSource(kHead + body + kTail, opener);
}

// The DVI without its preamble comment, which holds the time TeX started:
// a pre-started process started earlier than a fresh one.
inline std::string withoutStartTime(const std::string& dvi) {
    constexpr std::size_t kCommentLengthAt = 14;  // pre, i, num, den, mag
    if (dvi.size() <= kCommentLengthAt) return dvi;
    const std::size_t comment = static_cast<unsigned char>(dvi[kCommentLengthAt]);
    return dvi.substr(kCommentLengthAt + 1 + comment);
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class NoFilesOpener : public host::TexFileOpener {
  public:
    std::iostream* open(const std::string&, std::ios_base::openmode) override { return nullptr; }
};

class GarbageFormatOpener : public host::TexFileOpener {
  public:
    std::iostream* open(const std::string&, std::ios_base::openmode mode) override {
        return new std::stringstream("this is not a format", mode | std::ios::in | std::ios::out);
    }
};

inline constexpr const char* kNoWall =
    "this kernel gives the engine neither a view of its own nor file rules: a document reads any file";

// Every test gets a scratch directory of its own, so that "nothing left
// behind" is checked on what this test made and nothing else. Runs are fresh
// unless a test turns the pool on.
class TexEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = host::texEngineSettings();
        root_ = host::getInstallPath();
        char pattern[] = "/tmp/qvtexengine-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        change([&](host::TexEngineSettings& s) {
            s.scratchDirectory = scratch_;
            s.poolSize = 0;
        });
    }
    void TearDown() override {
        host::shutdownTexEngine();
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        EXPECT_TRUE(noChildLeft());
        host::setTexEngineSettings(saved_);
        host::setInstallPath(root_);
        fs::remove_all(scratch_);
    }

    template <typename F>
    void change(F edit) {
        host::TexEngineSettings s = host::texEngineSettings();
        edit(s);
        host::setTexEngineSettings(s);
    }
    // What the scratch directory holds apart from the kept format.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch_)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("qvtexfmt-" + std::to_string(::getpid()) + "-", 0) != 0) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static bool noChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }
    // Where the kernel gives neither a view nor file rules, pdfTeX's own file
    // primitives read any file the application can.
    static bool filesWalledOff() {
        const host::TexConfinement confinement = host::texEngineConfinement();
        return confinement.isolation || confinement.fileRules;
    }

    host::TexEngineSettings saved_;
    std::u16string root_;
    std::string scratch_;
};

// A copy of the installation tree that a test may change.
class TexTreeCopyTest : public TexEngineTest {
  protected:
    void SetUp() override {
        TexEngineTest::SetUp();
        char pattern[] = "/tmp/qvtexengine-tree-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        copy_ = pattern;
        const fs::path from = host::toNativePath(root_);
        fs::copy(from / "sys", fs::path(copy_) / "sys", fs::copy_options::recursive);
        host::setInstallPath(std::u16string(copy_.begin(), copy_.end()));
    }
    void TearDown() override {
        TexEngineTest::TearDown();
        fs::remove_all(copy_);
    }
    void write(const std::string& relative, const std::string& text) const {
        std::ofstream(copy_ + "/sys/tex/" + relative) << text;
    }

    std::string copy_;
};

}  // namespace hosttest
