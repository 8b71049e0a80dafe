#include "render/TfmFile.hh"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "render/TexFontFiles.hh"

namespace qvrender {
namespace {

// Widths as TeX itself moved h by them (dvitype listings of tests/data).
TEST(TfmFileTest, ScalesWidthsExactlyAsTex) {
    struct Case {
        const char* font;
        int32_t size;
        uint32_t c;
        int32_t width;
    };
    const Case cases[] = {
        {"cmr10", 655360, 'a', 327681},
        {"cmr10", 655360, 'b', 364090},
        {"cmr10", 655360, 'c', 291271},
        {"cmr10", 655360, '+', 509726},
        {"cmr10", 655360, 'l', 182045},
        {"cmr10", 655360, 'r', 256683},
        {"cmmi10", 655360, 'x', 374556},
        {"cmmi10", 655360, 'y', 321311},
        {"cmr7", 458752, '+', 402320},
        {"cmmi7", 458752, 'a', 284272},
        {"cmmi7", 458752, 'b', 230468},
        // Where the product halves the size first, up to the largest size TeX
        // makes (2047.99998pt): dvitype's widths of fonts loaded "at" them.
        {"cmr10", 8388607, 'a', 4194319},
        {"cmr10", 8388608, 'a', 4194320},
        {"cmmi10", 67108864, 'x', 38354624},
        {"cmr10", 134217727, 'a', 67109111},
        {"cmr10", 134217727, 'W', 137946351},
    };
    TexFontFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " '" + char(c.c) + "'");
        TfmFile tfm;
        ASSERT_TRUE(tfm.load(files.metrics(c.font)));
        EXPECT_EQ(tfm.scaledWidth(c.c, c.size), c.width);
    }
}

TEST(TfmFileTest, CharactersOutsideTheFontAndBadSizesHaveNoWidth) {
    TexFontFiles files;
    TfmFile tfm;
    ASSERT_TRUE(tfm.load(files.metrics("cmr10")));
    EXPECT_TRUE(tfm.hasChar('a'));
    EXPECT_FALSE(tfm.hasChar(200));  // cmr10 ends at 127
    EXPECT_EQ(tfm.scaledWidth(200, 655360), 0);
    // Sizes TeX cannot make, where its product would divide by zero.
    for (int32_t size : {0, -655360, INT32_MIN, int32_t(1) << 27, INT32_MAX}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(tfm.scaledWidth('a', size), 0);
    }
}

TEST(TfmFileTest, DamagedFilesAreRefused) {
    TexFontFiles files;
    std::vector<uint8_t> good;
    {
        std::ifstream in(files.metrics("cmr10"), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The cases below cut at byte 24 and change bytes 1 and 6, so an unreadable or tiny file has
    // to stop the test here.
    ASSERT_GT(good.size(), 100u);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 24)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 4)},
    };
    std::vector<uint8_t> badLength = good;
    badLength[1] ^= 0x01;  // lf no longer matches the table sizes
    cases.push_back({"length mismatch", badLength});
    // Header numbers are 16 bits, high byte first, so byte 6 is the upper half of the last
    // character code: 127 becomes 256 + 127 = 383.
    std::vector<uint8_t> badRange = good;
    badRange[6] = 0x01;  // ec = 256 + ...
    cases.push_back({"last char above 255", badRange});
    for (const Case& c : cases) {
        TfmFile tfm;
        EXPECT_FALSE(tfm.parse(c.bytes)) << c.what;
        // A refused file must not leave a half-filled font that still answers for its characters.
        EXPECT_FALSE(tfm.hasChar('a')) << c.what;
    }
    TfmFile tfm;
    EXPECT_FALSE(tfm.load("/nonexistent/cmr10.tfm"));
}

}  // namespace
}  // namespace qvrender
