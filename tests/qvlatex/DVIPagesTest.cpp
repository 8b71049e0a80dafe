#include "qvlatex/DVIPages.hh"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvlatex/DVIParser.h"
#include "qvlatex/support/DviWriter.hh"
#include "qvlatex/support/RecordingCallbacks.hh"

namespace qvlatex {
namespace {

using test::DviWriter;
using test::RecordingCallbacks;

DviWriter& bopWithCount1(DviWriter& w, uint32_t count1) {
    w.byte(139);
    for (int i = 0; i < 10; ++i) w.operand(i == 1 ? count1 : 1, 4);
    return w.operand(0xFFFFFFFF, 4);
}

// Three pages of labels 1, 2 and 1, each font defined only where the whole
// file first uses it, as TeX writes them.
DviWriter threePages() {
    DviWriter w;
    w.pre();
    bopWithCount1(w, 1).fntDef(1, 5, 655360, 655360, "", "cmr10").fntNum(5).setChar('a').eop();
    bopWithCount1(w, 2).fntNum(5).setChar('b').push().fntDef(1, 6, 458752, 458752, "", "cmr7").fntNum(6);
    w.setChar('c').pop().eop();
    bopWithCount1(w, 1).fnt(1, 6).setChar('d').eop();
    w.post();
    return w;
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
    const std::vector<unsigned char> bytes = threePages().bytes();
    const auto split = splitDVIByCount1(bytes.data(), bytes.size());
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(eventsOf(split.at(1)),
              (std::vector<std::string>{"page 0", "def 5", "font 5", "char 0", "page 0", "def 6", "font 6", "char 0"}));
    // Font 5 came from an earlier page of the file: defined before its use.
    EXPECT_EQ(eventsOf(split.at(2)),
              (std::vector<std::string>{"page 0", "def 5", "font 5", "char 0", "def 6", "font 6", "char 0"}));
    for (const auto& [label, dvi] : split) {
        // A whole file: preamble as the original's, postamble, trailer to a
        // multiple of four; \count1 of every page back to 0.
        EXPECT_EQ(std::vector<unsigned char>(dvi.begin(), dvi.begin() + 14),
                  std::vector<unsigned char>(bytes.begin(), bytes.begin() + 14));
        EXPECT_EQ(dvi.size() % 4, 0u) << label;
        EXPECT_EQ(dvi.back(), 223) << label;
        const size_t bop = 15 + bytes[14];
        EXPECT_EQ(dvi[bop], 139) << label;
        EXPECT_EQ(std::vector<unsigned char>(dvi.begin() + bop + 5, dvi.begin() + bop + 9),
                  std::vector<unsigned char>(4, 0))
            << label;
    }
}

TEST(DVIPagesTest, CutShortFileGivesItsCompletePagesOnly) {
    const std::vector<unsigned char> bytes = threePages().bytes();
    size_t lastPages = 0;
    for (size_t length = 0; length <= bytes.size(); ++length) {
        const auto split = splitDVIByCount1(bytes.data(), length);
        size_t pages = 0;
        for (const auto& entry : split) {
            const std::vector<std::string> events = eventsOf(entry.second);
            pages += static_cast<size_t>(std::count(events.begin(), events.end(), "page 0"));
        }
        EXPECT_GE(pages, lastPages) << length;
        EXPECT_LE(pages, 3u) << length;
        lastPages = pages;
    }
    EXPECT_EQ(lastPages, 3u);
    // Anything but a DVI gives nothing; garbage after a page ends the reading.
    std::vector<unsigned char> garbage = bytes;
    garbage.insert(garbage.begin() + static_cast<long>(15 + bytes[14]), 250);
    EXPECT_TRUE(splitDVIByCount1(garbage.data(), garbage.size()).empty());
    EXPECT_TRUE(splitDVIByCount1(nullptr, 0).empty());
    const unsigned char notDvi[] = "not a DVI file at all";
    EXPECT_TRUE(splitDVIByCount1(notDvi, sizeof notDvi).empty());
}

}  // namespace
}  // namespace qvlatex
