#include "render/DviFontFiles.hh"

#include <string>

#include <gtest/gtest.h>

#include "render/FontSystem.hh"

namespace qvrender {
namespace {

class DviFontFilesTest : public ::testing::Test {
  protected:
    std::shared_ptr<const DviFontFiles> find(const std::string& name) {
        return fonts.dviFonts.find(name, fonts.texFonts, fonts.texMap, fonts.glyphs);
    }

    FontSystem fonts{{}, "windows-1252", {}};
};

// Every formula a renderer lays out meets the same fonts: the second asks
// for them, and the same files answer, read as a fresh read reads them.
TEST_F(DviFontFilesTest, AFontIsReadOnceAndAnswersAsAFreshRead) {
    struct Case {
        const char* name;
        bool metrics, outlines, reencoded;
    };
    const Case cases[] = {
        {"cmr10", true, true, false},
        {"cmsy10", true, true, false},
        {"cmex10", true, true, false},
        {"nosuchfont", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<const DviFontFiles> first = find(c.name);
        ASSERT_TRUE(first);
        EXPECT_EQ(find(c.name), first);
        EXPECT_EQ(first->hasMetrics, c.metrics);
        EXPECT_EQ(first->hasOutlines, c.outlines);
        if (!c.metrics) continue;
        TfmFile fresh;
        ASSERT_TRUE(fresh.load(fonts.texFonts.metrics(c.name)));
        for (uint32_t code = 0; code < 128; ++code)
            EXPECT_EQ(first->tfm.scaledWidth(code, 655360), fresh.scaledWidth(code, 655360)) << code;
    }
}

// A damaged DVI may name any number of fonts: past the bound a name is read
// each time and kept nowhere, and the names kept before still answer.
TEST_F(DviFontFilesTest, NamesPastTheBoundAreReadButNotKept) {
    const std::shared_ptr<const DviFontFiles> kept = find("cmr10");
    for (size_t i = 1; i < DviFontFileCache::kMaxNames; ++i) find("nosuch" + std::to_string(i));
    const std::shared_ptr<const DviFontFiles> past = find("cmmi10");
    ASSERT_TRUE(past);
    EXPECT_TRUE(past->hasMetrics);
    EXPECT_NE(find("cmmi10"), past);
    EXPECT_EQ(find("cmr10"), kept);
}

}  // namespace
}  // namespace qvrender
