// The byte-string engine in double-byte code pages: a lead byte takes the
// next byte with it, so a trail byte that equals a markup character is text;
// in a single-byte page the same bytes are two characters and markup acts.
//
// Scripted metrics: every byte 10 units wide, ascent 12, descent 3, line
// spacing 18, 2 units per point, base font "Base" at 10 points.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/codePage.h"
#include "qvtex/support/TexHarness.hh"

namespace qvtex::test {
namespace {

// 0x81 leads a two-byte character in each of these pages.
const int kDoubleBytePages[] = {932, 936, 949, 950};

class MultiByteTest : public ::testing::Test {
  protected:
    void SetUp() override { saved = host::localCodePage(); }
    void TearDown() override { EXPECT_TRUE(host::setLocalCodePage(saved)) << saved; }
    void select(int page) {
        ASSERT_TRUE(host::setLocalCodePage(page)) << page;
        ASSERT_EQ(host::codePageIsMultiByte(), page != 1252);
    }

  private:
    std::string saved;
};

struct Expect {
    std::vector<std::string> texts;  // node texts
    bool warned;
};

struct ByteCase {
    const char* label;
    Expect doubleByte;
    Expect singleByte;
};

const ByteCase kByteCases[] = {
    // trail byte "\": a command in a single-byte page
    {"\x81\\alpha", {{"\x81\\alpha"}, false}, {{"\x81", "a"}, false}},
    // trail byte "{": an unclosed group in a single-byte page
    {"\x81{x", {{"\x81{x"}, false}, {{"\x81{x"}, true}},
    // trail byte "}": closes the outermost group in a single-byte page
    {"\x81}", {{"\x81}"}, false}, {{"\x81}"}, true}},
    // trail byte "^": a superscript in a single-byte page
    {"\x81^2", {{"\x81^2"}, false}, {{"\x81", "2"}, false}},
    // a two-byte character is a script's one token
    {"x^\x81\\", {{"x", "\x81\\"}, false}, {{"x^\x81\\"}, true}},
    // bytes from 128 up are characters (alone or leading a pair), never markup
    {"\xE9t\xE9", {{"\xE9t\xE9"}, false}, {{"\xE9t\xE9"}, false}},
};

TEST_F(MultiByteTest, TrailBytesAreNeverMarkup) {
    for (const auto& c : kByteCases) {
        for (int page : {932, 936, 949, 950, 1252}) {
            SCOPED_TRACE(testing::Message() << c.label << " in " << page);
            select(page);
            const Expect& e = page == 1252 ? c.singleByte : c.doubleByte;
            Tex<char> tex;
            EXPECT_EQ(textsOf(tex.package({c.label}).nodes), e.texts);
            EXPECT_EQ(tex.warner.warnings.empty(), !e.warned);
            Tex<char> check;
            EXPECT_EQ(check.validate({c.label}), e.warned ? -1 : 0);
        }
    }
}

// 0xB0 is a one-byte character in 932 but leads a pair in 936; the script
// then holds one byte or two.
TEST_F(MultiByteTest, LeadBytesFollowThePage) {
    select(932);
    Tex<char> shiftJis;
    EXPECT_EQ(textsOf(shiftJis.package({"x^\xB0t"}).nodes), (std::vector<std::string>{"x", "\xB0", "t"}));
    select(936);
    Tex<char> gbk;
    EXPECT_EQ(textsOf(gbk.package({"x^\xB0t"}).nodes), (std::vector<std::string>{"x", "\xB0t"}));
}

// A two-byte character is measured as one; a lead byte just before the
// terminator stands alone and nothing past the terminator is read.
TEST_F(MultiByteTest, TwoByteCharactersAreMeasuredWhole) {
    for (int page : kDoubleBytePages) {
        SCOPED_TRACE(page);
        select(page);
        Tex<char> tex;
        tex.extent({"\x81\x40\x81\x41"});
        EXPECT_EQ(tex.metrics.measuredTexts(), (std::vector<std::string>{"\x81\x40", "\x81\x41"}));

        const char trailing[] = "a\x81\0{b";
        const char* lines[] = {trailing};
        Tex<char> last;
        const auto result = last.packageOf(lines, 1);
        EXPECT_TRUE(last.warner.warnings.empty());
        ASSERT_EQ(result.nodes.size(), 1u);
        EXPECT_EQ(result.nodes[0].text, "a\x81");
        EXPECT_EQ(last.metrics.measuredTexts(), (std::vector<std::string>{"a", "\x81", "a\x81"}));
    }
}

// Runs are cut before a character could overflow the buffer: 100 two-byte
// characters give runs of 63 and 37 characters (126 and 74 bytes).
TEST_F(MultiByteTest, RunsNeverSplitATwoByteCharacter) {
    select(932);
    std::string line;
    for (int i = 0; i < 100; ++i) line += "\x82\xA0";
    Tex<char> tex;
    const auto result = tex.package({line});
    std::string first, second;
    for (int i = 0; i < 63; ++i) first += "\x82\xA0";
    for (int i = 0; i < 37; ++i) second += "\x82\xA0";
    EXPECT_EQ(textsOf(result.nodes), (std::vector<std::string>{first, second}));
}

}  // namespace
}  // namespace qvtex::test
