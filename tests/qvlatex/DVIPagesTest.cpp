#include "qvlatex/DVIPages.hh"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "qvlatex/DVIParser.h"
#include "qvlatex/support/DviWriter.hh"
#include "qvlatex/support/RecordingCallbacks.hh"

namespace qvlatex {
namespace {

using test::DviWriter;
using test::RecordingCallbacks;

// Pages as TeX writes them: each bop points back at the one before, and the
// postamble, the fonts and the trailer close the file.
class PagedWriter {
  public:
    PagedWriter() { w.pre(); }
    DviWriter& bop(uint32_t count1) {
        const int32_t back = bops_.empty() ? -1 : static_cast<int32_t>(bops_.back());
        bops_.push_back(w.size());
        w.byte(139);
        for (int i = 0; i < 10; ++i) w.operand(i == 1 ? count1 : 1, 4);
        return w.operand(static_cast<uint32_t>(back), 4);
    }
    // The postamble with the fonts given (number, size, name) and the rest.
    std::vector<unsigned char> finish(const std::vector<std::tuple<uint32_t, int32_t, std::string>>& fonts,
                                      uint16_t depth = 1) {
        const size_t post = w.size();
        w.post().operand(bops_.empty() ? 0xFFFFFFFF : static_cast<uint32_t>(bops_.back()), 4);
        w.operand(25400000, 4).operand(473628672, 4).operand(1000, 4).operand(0, 4).operand(0, 4);
        w.operand(depth, 2).operand(static_cast<uint32_t>(bops_.size()), 2);
        for (const auto& [k, size, name] : fonts) w.fntDef(1, k, size, size, "", name);
        w.postPost().operand(static_cast<uint32_t>(post), 4).byte(2);
        for (int trailer = 0; trailer < 4 || w.size() % 4 != 0; ++trailer) w.byte(223);
        return w.bytes();
    }
    DviWriter w;

  private:
    std::vector<size_t> bops_;
};

// Three pages of labels 1, 2 and 1, each font defined only where the whole
// file first uses it, as TeX writes them.
std::vector<unsigned char> threePages() {
    PagedWriter p;
    p.bop(1).fntDef(1, 5, 655360, 655360, "", "cmr10").fntNum(5).setChar('a').eop();
    p.bop(2).fntNum(5).setChar('b').push().fntDef(1, 6, 458752, 458752, "", "cmr7").fntNum(6);
    p.w.setChar('c').pop().eop();
    p.bop(1).fnt(1, 6).setChar('d').eop();
    return p.finish({{6, 458752, "cmr7"}, {5, 655360, "cmr10"}});
}

// The events' first two words: what happened, and the font or the position.
std::vector<std::string> eventsOf(const std::vector<unsigned char>& bytes) {
    RecordingCallbacks sink(false);
    std::vector<unsigned char> copy = bytes;
    const DVI dvi(copy.data(), copy.size());
    DVIParser(sink).process(dvi);
    std::vector<std::string> events;
    for (const std::string& e : sink.events) events.push_back(e.substr(0, e.find(' ', e.find(' ') + 1)));
    return events;
}

TEST(DVIPagesTest, EachLabelGetsItsPagesWithTheFontsTheyUse) {
    const std::vector<unsigned char> bytes = threePages();
    ASSERT_TRUE(isWellFormedDVI(bytes.data(), bytes.size()));
    const auto split = splitDVIByCount1(bytes.data(), bytes.size());
    ASSERT_EQ(split.size(), 2u);
    // Fonts numbered from 0 in each file as it first uses them.
    EXPECT_EQ(eventsOf(split.at(1)),
              (std::vector<std::string>{"page 0", "def 0", "font 0", "char 0", "page 0", "def 1", "font 1", "char 0"}));
    // Font 5 came from an earlier page of the file: defined before its use.
    EXPECT_EQ(eventsOf(split.at(2)),
              (std::vector<std::string>{"page 0", "def 0", "font 0", "char 0", "def 1", "font 1", "char 0"}));
    for (const auto& [label, dvi] : split) {
        // A whole file: preamble as the original's, \count1 of every page 0.
        EXPECT_TRUE(isWellFormedDVI(dvi.data(), dvi.size())) << label;
        EXPECT_EQ(std::vector<unsigned char>(dvi.begin(), dvi.begin() + 14),
                  std::vector<unsigned char>(bytes.begin(), bytes.begin() + 14));
        const size_t bop = 15 + bytes[14];
        EXPECT_EQ(dvi[bop], 139) << label;
        EXPECT_EQ(std::vector<unsigned char>(dvi.begin() + bop + 5, dvi.begin() + bop + 9),
                  std::vector<unsigned char>(4, 0))
            << label;
    }
}

// The same page after different fonts were loaded gives the same bytes.
TEST(DVIPagesTest, CanonicalFormDoesNotDependOnFontsLoadedBefore) {
    // One page using two fonts, under the numbers given.
    auto fixed = [&](uint32_t first, uint32_t second) {
        PagedWriter p;
        p.bop(0).fntDef(1, first, 655360, 655360, "", "cmr10").fntNum(first).setChar('a');
        p.w.fntDef(1, second, 458752, 458752, "", "cmmi7").fnt(1, second).setChar('b').fntNum(first).eop();
        std::vector<std::tuple<uint32_t, int32_t, std::string>> fonts = {{first, 655360, "cmr10"},
                                                                         {second, 458752, "cmmi7"}};
        std::sort(fonts.rbegin(), fonts.rend());
        return p.finish(fonts);
    };
    const std::vector<unsigned char> low = fixed(3, 4), high = fixed(40, 12);
    ASSERT_TRUE(isWellFormedDVI(low.data(), low.size()));
    ASSERT_TRUE(isWellFormedDVI(high.data(), high.size()));
    const std::vector<unsigned char> a = canonicalDVI(low.data(), low.size());
    const std::vector<unsigned char> b = canonicalDVI(high.data(), high.size());
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_TRUE(isWellFormedDVI(a.data(), a.size()));
    EXPECT_EQ(canonicalDVI(a.data(), a.size()), a);
}

TEST(DVIPagesTest, FileThatIsNotWellFormedGivesNothing) {
    const std::vector<unsigned char> good = threePages();
    const size_t firstBop = 15 + good[14];
    struct Case {
        const char* label;
        std::vector<unsigned char> bytes;
    };
    auto changed = [&](size_t at, unsigned char value) {
        std::vector<unsigned char> b = good;
        b[at] = value;
        return b;
    };
    auto inserted = [&](size_t at, std::vector<unsigned char> what) {
        std::vector<unsigned char> b = good;
        b.insert(b.begin() + static_cast<long>(at), what.begin(), what.end());
        return b;
    };
    std::vector<Case> cases = {
        {"garbage between pages", inserted(firstBop, {250})},
        {"not DVI version 2", changed(1, 3)},
        {"first back pointer not -1", changed(firstBop + 41, 0x00)},
        {"trailer byte changed", changed(good.size() - 1, 0)},
        {"bytes after the trailer", inserted(good.size(), {223, 223, 223, 223})},
        {"a pop with nothing pushed", inserted(firstBop + 45, {142})},
        {"a push never popped", inserted(firstBop + 45, {141})},
        {"a font selected before its definition", inserted(firstBop + 45, {171 + 9})},
        {"a font defined again otherwise", inserted(firstBop + 45, {243, 5, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0})},
        {"text", std::vector<unsigned char>{'n', 'o', 't', ' ', 'a', ' ', 'D', 'V', 'I', ' ', 'f', 'i', 'l', 'e', '!'}},
        {"nothing", {}},
    };
    // Cut short anywhere.
    for (size_t length = 0; length < good.size(); ++length)
        cases.push_back(
            {"cut short", std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(length))});
    // Any byte of the postamble's page count, pointers or units changed.
    const size_t postAt = [&] {
        size_t at = good.size() - 1;
        while (good[at] == 223) --at;
        return at - 5;  // post_post
    }();
    const size_t postStart = good[postAt + 1] << 24 | good[postAt + 2] << 16 | good[postAt + 3] << 8 | good[postAt + 4];
    for (size_t at : {postStart + 1, postStart + 4, postStart + 5, postStart + 13, postStart + 28, postAt + 4})
        cases.push_back({"postamble field changed", changed(at, static_cast<unsigned char>(good[at] ^ 0x10))});
    for (const Case& c : cases) {
        EXPECT_FALSE(isWellFormedDVI(c.bytes.data(), c.bytes.size())) << c.label << " " << c.bytes.size();
        EXPECT_TRUE(splitDVIByCount1(c.bytes.data(), c.bytes.size()).empty()) << c.label;
        EXPECT_TRUE(canonicalDVI(c.bytes.data(), c.bytes.size()).empty()) << c.label;
    }
    EXPECT_TRUE(splitDVIByCount1(nullptr, 0).empty());
    EXPECT_FALSE(isWellFormedDVI(nullptr, 0));
}

}  // namespace
}  // namespace qvlatex
