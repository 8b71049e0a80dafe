#pragma once
// The fixture of tests that run the TeX engine: each test gets a scratch
// directory of its own and a time limit, and the engine's settings as they
// were before it when it ends.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "host/texEngine.h"
#include "support/EngineSettings.hh"

namespace qvlatex::test {

class EngineScratchTest : public ::testing::Test {
  protected:
    struct Options {
        const char* name;  // in the directory's name, to tell whose a directory left in /tmp is
        std::chrono::milliseconds timeLimit;
        // Once the engine is shut down the directory must be empty: nothing
        // of a run outlives it.
        bool expectEmptyAfter = false;
    };
    explicit EngineScratchTest(Options options) : options_(options) {}

    void SetUp() override {
        std::string pattern = std::string("/tmp/qvlatex-") + options_.name + "-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
        scratch_ = pattern;
        settings_.emplace([&](host::TexEngineSettings& s) {
            s.scratchDirectory = scratch_;
            s.timeLimit = options_.timeLimit;
        });
    }
    void TearDown() override {
        host::shutdownTexEngine();
        if (options_.expectEmptyAfter && !scratch_.empty()) {
            std::vector<std::string> left;
            for (const auto& entry : std::filesystem::directory_iterator(scratch_))
                left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{}) << "left behind";
        }
        settings_.reset();
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }

    const Options options_;
    std::string scratch_;
    std::optional<qvgraphics::test::EngineSettingsScope> settings_;
};

}  // namespace qvlatex::test
