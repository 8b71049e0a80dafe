// Selecting the local code page, and what it answers about two-byte characters.

#include "host/codePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/utf16.h"

namespace host {
namespace {

class CodePage : public ::testing::Test {
  protected:
    void TearDown() override { ASSERT_TRUE(setLocalCodePage(saved_)); }

  private:
    std::string saved_ = localCodePage();
};

struct ByteRange {
    int first;
    int last;
};

// The lead-byte ranges the double-byte pages publish.
struct LeadCase {
    int number;
    std::vector<ByteRange> leads;
};

TEST_F(CodePage, DoubleBytePagesKnowTheirLeadBytes) {
    const LeadCase cases[] = {
        {932, {{0x81, 0x9f}, {0xe0, 0xfc}}},
        {936, {{0x81, 0xfe}}},
        {949, {{0x81, 0xfe}}},
        {950, {{0x81, 0xfe}}},
    };
    for (const LeadCase& c : cases) {
        ASSERT_TRUE(setLocalCodePage(c.number)) << c.number;
        EXPECT_TRUE(codePageIsMultiByte()) << c.number;
        for (int b = 0; b < 256; ++b) {
            bool lead = false;
            for (const ByteRange& r : c.leads) lead = lead || (b >= r.first && b <= r.last);
            EXPECT_EQ(isLeadByte(static_cast<unsigned char>(b)), lead) << c.number << " byte " << b;
        }
    }
}

TEST_F(CodePage, OtherPagesHaveNoLeadBytes) {
    // Single-byte pages, and multi-byte ones without a lead/trail structure.
    for (const char* page : {"windows-1252", "windows-1250", "windows-874", "US-ASCII", "UTF-8", "windows-65001",
                             "EUC-JP", "GB18030", "ibm-037"}) {
        ASSERT_TRUE(setLocalCodePage(page)) << page;
        EXPECT_FALSE(codePageIsMultiByte()) << page;
        for (int b = 0; b < 256; ++b) EXPECT_FALSE(isLeadByte(static_cast<unsigned char>(b))) << page << " byte " << b;
    }
}

TEST_F(CodePage, SelectionReportsItsName) {
    struct Case {
        bool byNumber;
        int number;
        const char* name;
        const char* reported;
    };
    const Case cases[] = {
        {true, 932, nullptr, "windows-932"},     {true, 1252, nullptr, "windows-1252"},
        {true, 65001, nullptr, "windows-65001"}, {true, 437, nullptr, "windows-437"},
        {false, 0, "Shift_JIS", "Shift_JIS"},    {false, 0, "windows-936", "windows-936"},
    };
    for (const Case& c : cases) {
        const bool selected = c.byNumber ? setLocalCodePage(c.number) : setLocalCodePage(std::string(c.name));
        ASSERT_TRUE(selected) << c.reported;
        EXPECT_EQ(localCodePage(), c.reported);
    }
}

TEST_F(CodePage, UnknownPagesKeepThePreviousOne) {
    ASSERT_TRUE(setLocalCodePage(932));
    for (const std::string& name : {std::string(), std::string("no-such-page"), std::string("windows-1252\0x", 14)}) {
        EXPECT_FALSE(setLocalCodePage(name)) << name;
    }
    for (int number : {0, -1, 12345, 2147483647}) EXPECT_FALSE(setLocalCodePage(number)) << number;
    EXPECT_EQ(localCodePage(), "windows-932");
    EXPECT_TRUE(isLeadByte(0x81));
}

// The default comes from the user's locale settings, whatever the process
// locale (which nothing here changes from "C"). Each case runs in a fresh
// process so that the default is made there for the first time.
TEST(CodePageDefault, FollowsTheLocaleCodeSet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* lcAll;
        const char* page;
    };
    const Case cases[] = {
        {"C.UTF-8", "UTF-8"},
        {"C", "ANSI_X3.4-1968"},
        {"POSIX", "ANSI_X3.4-1968"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setenv("LC_ALL", c.lcAll, 1), 0);
        EXPECT_EXIT(
            {
                const bool asExpected = localCodePage() == c.page && !codePageIsMultiByte() &&
                                        std::string(std::setlocale(LC_ALL, nullptr)) == "C";
                std::exit(asExpected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.lcAll;
    }
    unsetenv("LC_ALL");
}

// Readers on other threads see each page whole while it changes: a
// conversion gives the text of one page or the other, never a mixture.
TEST_F(CodePage, ConcurrentChangesAndReads) {
    const std::u16string shiftJis = u"\u3042";
    const std::u16string latin = u"\u201a\u00a0";
    std::vector<std::thread> readers;
    std::atomic<int> bad{0};
    std::atomic<bool> stop{false};
    ASSERT_TRUE(setLocalCodePage(932));
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                char16_t dst[4];
                int32_t length = 4;
                if (localToUtf16(dst, &length, "\x82\xa0", 2, 0) != 0) ++bad;
                const std::u16string text(dst, static_cast<size_t>(length));
                if (text != shiftJis && text != latin) ++bad;
            }
        });
    }
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(i % 2 ? setLocalCodePage(932) : setLocalCodePage(1252));
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace host
