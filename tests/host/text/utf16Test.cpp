// The UTF-16 string primitives and the conversion from the local code page.

#include "host/utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/codePage.h"

namespace host {
namespace {

// Reduces a comparison result to -1, 0 or 1, so that the tests depend on its sign and not on its
// magnitude.
int sign(int v) { return (v > 0) - (v < 0); }

// Restores the process's code page after a test that selects one.
class LocalCodePage : public ::testing::Test {
  protected:
    void TearDown() override { ASSERT_TRUE(setLocalCodePage(saved_)); }

  private:
    // Read while the fixture is constructed, before the test body can select another page.
    // TearDown runs even when an ASSERT in the body fails.
    std::string saved_ = localCodePage();
};

TEST(Utf16, LengthCountsCodeUnits) {
    struct Case {
        const char16_t* text;
        int32_t length;
    };
    const Case cases[] = {
        {u"", 0}, {u"abc", 3}, {u"\u00e9\u4e2d", 2}, {u"a\U0001D400b", 4},  // a surrogate pair is two units
    };
    for (const Case& c : cases) EXPECT_EQ(utf16Length(c.text), c.length) << std::u16string(c.text).size();
}

TEST(Utf16, CopyTerminates) {
    char16_t dst[8];
    std::fill(std::begin(dst), std::end(dst), u'#');
    EXPECT_EQ(utf16Copy(dst, u"ab\U0001D400"), dst);
    EXPECT_EQ(std::u16string(dst), u"ab\U0001D400");
    // Two letters and a surrogate pair fill indexes 0 to 3 and the terminator takes index 4, so
    // index 5 shows whether the copy went too far.
    EXPECT_EQ(dst[5], u'#');
}

TEST(Utf16, BoundedCopyTerminatesOnlyWhenSourceIsShorter) {
    struct Case {
        const char16_t* src;
        int32_t n;
        const char16_t* expected;  // dst afterwards, 6 units, '#' untouched
    };
    // With n at 5, a single terminator is written and index 4 keeps its '#': unlike strncpy, the
    // copy does not pad up to n.
    const Case cases[] = {
        {u"abc", 5, u"abc\0##"},
        {u"abc", 3, u"abc###"},  // exactly n units: no terminator
        {u"abcdef", 2, u"ab####"},
        {u"abc", 0, u"######"},
    };
    for (const Case& c : cases) {
        char16_t dst[6];
        std::fill(std::begin(dst), std::end(dst), u'#');
        EXPECT_EQ(utf16CopyN(dst, c.src, c.n), dst);
        // Both strings are built with an explicit length, since building them from a bare pointer
        // would stop at the terminator and hide the units behind it.
        EXPECT_EQ(std::u16string(dst, 6), std::u16string(c.expected, 6)) << c.n;
    }
}

TEST(Utf16, BoundedAppendAlwaysTerminates) {
    struct Case {
        const char16_t* src;
        int32_t n;
        const char16_t* expected;
    };
    // Here n limits the units taken from src; it is not the size of dst, and the terminator comes
    // on top of it.
    const Case cases[] = {
        {u"cd", 5, u"abcd"},
        {u"cdef", 2, u"abcd"},
        {u"cd", 0, u"ab"},
        {u"\n", 1, u"ab\n"},
    };
    for (const Case& c : cases) {
        char16_t dst[8] = u"ab";
        // The initialiser zeroes the rest of dst, which would hide a missing terminator. Filling
        // from index 3 leaves only the one that ends "ab".
        std::fill(dst + 3, std::end(dst), u'#');
        EXPECT_EQ(utf16AppendN(dst, c.src, c.n), dst);
        EXPECT_EQ(std::u16string(dst), c.expected) << c.n;
    }
}

TEST(Utf16, ComparisonsOrderByCodeUnit) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int32_t n;
        int whole;    // sign of utf16Compare
        int bounded;  // sign of utf16CompareN over n
    };
    const Case cases[] = {
        {u"serif", u"serif", 5, 0, 0},
        {u"alpha", u"alphabet", 5, -1, 0},  // the command table's prefix rule
        {u"omega", u"o", 1, 1, 0},
        {u"a", u"b", 1, -1, -1},
        {u"\uffff", u"a", 1, 1, 1},
        {u"x", u"y", 0, -1, 0},
        // Code-unit order, not code-point order: a surrogate sorts below U+E000.
        {u"\U0001D400", u"\ue000", 1, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(utf16Compare(c.a, c.b)), c.whole) << std::u16string(c.a).size();
        EXPECT_EQ(sign(utf16CompareN(c.a, c.b, c.n)), c.bounded) << c.n;
    }
}

TEST(Utf16, CaseInsensitiveComparisonFoldsCase) {
    struct Case {
        const char16_t* text;
        const char16_t* name;
        int32_t n;
        int expected;  // sign
    };
    // Only the first n units count, so "redwood}" equals "red" over 3 units: a match does not show
    // that the word ends there. An n of 0 compares nothing and gives equality.
    const Case cases[] = {
        {u"LIGHTBLUE}", u"lightBlue", 9, 0}, {u"Red}", u"red", 3, 0},
        {u"redwood}", u"red", 3, 0},         {u"re}", u"red", 3, 1},  // "}" folds above "d"
        {u"purple}", u"red", 3, -1},         {u"DarkGreen", u"darkgreen", 9, 0},
        {u"\u0393", u"\u03b3", 1, 0},     // Greek capital and small gamma
        {u"blac\u212a", u"black", 5, 0},  // KELVIN SIGN folds to k
        {u"blue", u"black", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(utf16CompareNoCaseN(c.text, c.name, c.n, 0)), c.expected) << std::u16string(c.name).size();
    }
}

struct Conversion {
    const char* page;
    std::string bytes;
    int flags;
    // 0 when all the bytes were converted, -1 when the conversion stopped early.
    int result;
    std::u16string text;  // what was written
};

// Without the substitute flag, an incomplete or ill-formed sequence ends the conversion with -1,
// and the units before it are kept. With the flag the result is 0 and a replacement is written:
// U+001A in the windows-932 case, U+FFFD in the UTF-8 one.
std::vector<Conversion> conversionCases() {
    return {
        {"windows-1252", "lightBlue", 0, 0, u"lightBlue"},
        {"windows-1252", "caf\xe9 \x80", 0, 0, u"caf\u00e9 \u20ac"},
        {"windows-932", "\x82\xa0z", 0, 0, u"\u3042z"},
        {"windows-932", "\x93\xfa\x96{", 0, 0, u"\u65e5\u672c"},  // trail byte equal to "{"
        {"windows-932", "a\x82", 0, -1, u"a"},                    // lead byte at the end
        {"windows-932", "a\x82", kLocalToUtf16Substitute, 0, u"a\x1a"},
        {"windows-936", "\xc4\xe3", 0, 0, u"\u4f60"},
        {"windows-949", "\xc7\xd1", 0, 0, u"\ud55c"},
        {"windows-950", "\xa4\xa4", 0, 0, u"\u4e2d"},
        {"UTF-8", "\xc3\xa9", 0, 0, u"\u00e9"},
        {"UTF-8", "a\xff", 0, -1, u"a"},
        {"UTF-8", "a\xff", kLocalToUtf16Substitute, 0, u"a\ufffd"},
        {"UTF-8", "", 0, 0, u""},
    };
}

TEST_F(LocalCodePage, LocalToUtf16ConvertsFromTheCurrentPage) {
    for (const Conversion& c : conversionCases()) {
        ASSERT_TRUE(setLocalCodePage(c.page)) << c.page;
        char16_t dst[16];
        std::fill(std::begin(dst), std::end(dst), u'#');
        // Holds the capacity of dst in units before the call and the number of units written after
        // it.
        int32_t length = 16;
        const int result = localToUtf16(dst, &length, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.flags);
        EXPECT_EQ(result, c.result) << c.page << " " << c.bytes;
        EXPECT_EQ(std::u16string(dst, static_cast<size_t>(length)), c.text) << c.page << " " << c.bytes;
        // The returned length leaves out the terminator. Each case fits in 16 units with room to
        // spare, so a terminator is expected even after a failed conversion.
        EXPECT_EQ(dst[length], 0) << c.page << " " << c.bytes;
    }
}

// The engine widens its ASCII literals through the local page: they must come
// out the same under every page it may run with.
TEST_F(LocalCodePage, AsciiLiteralsWidenAlikeUnderEveryPage) {
    // Backslash and tilde matter most here, because some Japanese tables map 0x5C to the yen sign
    // and 0x7E to an overline.
    const std::string ascii = "\\fontsize{12}[rgb]^_ lightBlue~\n";
    for (const char* page :
         {"windows-1252", "windows-932", "windows-936", "windows-949", "windows-950", "UTF-8", "US-ASCII"}) {
        ASSERT_TRUE(setLocalCodePage(page)) << page;
        char16_t dst[64];
        int32_t length = 64;
        ASSERT_EQ(localToUtf16(dst, &length, ascii.data(), static_cast<int32_t>(ascii.size()), 1), 0) << page;
        EXPECT_EQ(std::u16string(dst, static_cast<size_t>(length)), std::u16string(ascii.begin(), ascii.end())) << page;
    }
}

// Each thread keeps a converter; a page change must reach it.
TEST_F(LocalCodePage, ConversionFollowsAPageChange) {
    const char bytes[] = "\x82\xa0";
    // The same two bytes are one character on page 932 and two on page 1252, so a stale converter
    // would give visibly different text. The third step returns to a page that was already used.
    for (auto [page, expected] : {std::pair{"windows-932", u"\u3042"}, std::pair{"windows-1252", u"\u201a\u00a0"},
                                  std::pair{"windows-932", u"\u3042"}}) {
        ASSERT_TRUE(setLocalCodePage(page));
        char16_t dst[4];
        int32_t length = 4;
        ASSERT_EQ(localToUtf16(dst, &length, bytes, 2, 0), 0) << page;
        EXPECT_EQ(std::u16string(dst, static_cast<size_t>(length)), expected) << page;
    }
}

TEST_F(LocalCodePage, LocalToUtf16RespectsTheCapacity) {
    ASSERT_TRUE(setLocalCodePage("windows-1252"));
    struct Case {
        int32_t capacity;
        int result;
        int32_t length;
        const char16_t* expected;  // all 6 units of dst afterwards
    };
    // A result of 0 does not promise a terminator: with capacity 3, "red" fills dst exactly, so
    // the text can only be delimited by the returned length. With capacity 2 the call fails but
    // keeps "re" and reports 2.
    const Case cases[] = {
        {6, 0, 3, u"red\0##"},
        {3, 0, 3, u"red###"},  // no room for the terminator: not written
        {2, -1, 2, u"re####"},
        {0, -1, 0, u"######"},
    };
    for (const Case& c : cases) {
        char16_t dst[6];
        std::fill(std::begin(dst), std::end(dst), u'#');
        int32_t length = c.capacity;
        EXPECT_EQ(localToUtf16(dst, &length, "red", 3, 0), c.result) << c.capacity;
        EXPECT_EQ(length, c.length) << c.capacity;
        EXPECT_EQ(std::u16string(dst, 6), std::u16string(c.expected, 6)) << c.capacity;
    }
}

TEST(Utf16, LocalToUtf16RejectsInvalidArguments) {
    char16_t dst[4] = u"##";
    struct Case {
        const char* label;
        char16_t* dst;
        int32_t capacity;
        const char* src;
        int32_t srcLength;
    };
    const Case cases[] = {
        {"null destination", nullptr, 4, "a", 1},
        {"negative capacity", dst, -1, "a", 1},
        {"negative source length", dst, 4, "a", -1},
        {"null source", dst, 4, nullptr, 1},
    };
    for (const Case& c : cases) {
        int32_t length = c.capacity;
        EXPECT_EQ(localToUtf16(c.dst, &length, c.src, c.srcLength, 1), -1) << c.label;
        // A rejected call still sets the length to 0, so even the capacity of -1 does not survive
        // as a length.
        EXPECT_EQ(length, 0) << c.label;
    }
    EXPECT_EQ(localToUtf16(dst, nullptr, "a", 1, 1), -1);
    // The calls above share dst, so an intact first unit shows that none of them wrote text or a
    // terminator at its start.
    EXPECT_EQ(dst[0], u'#');
}

}  // namespace
}  // namespace host

TEST(Utf16, Utf8ConversionsRoundTripAndReplaceIllFormedSequences) {
    struct Case {
        const char* label;
        std::string utf8;
        std::u16string utf16;
        // Differs from utf8 for ill-formed input, because the replacement character is then
        // encoded as EF BF BD and the original bytes are lost.
        std::string back;  // what the UTF-16 text converts back to
    };
    // The truncated sequence E2 82 gives one U+FFFD for both bytes, not one for each. U+1D6FC
    // takes four bytes in UTF-8 and a surrogate pair in UTF-16.
    const Case cases[] = {
        {"empty", "", u"", ""},
        {"ascii", "x^2", u"x^2", "x^2"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x9B\xBC", u"\u00E9\u20AC\U0001D6FC",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x9B\xBC"},
        {"truncated sequence", "a\xE2\x82", u"a\uFFFD", "a\xEF\xBF\xBD"},
        {"stray continuation byte", "\x80z", u"\uFFFDz", "\xEF\xBF\xBDz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(host::utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(host::utf16ToUtf8(c.utf16), c.back);
    }
    // A lone surrogate has no UTF-8 form.
    EXPECT_EQ(host::utf16ToUtf8(std::u16string(1, u'\xD800') + u"q"), "\xEF\xBF\xBDq");
}
