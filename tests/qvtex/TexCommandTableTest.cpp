// The command and symbol table: its rows, the prefix lookup in both engines,
// and the choice of TeX-font glyphs.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/codePage.h"
#include "host/utf16.h"
#include "qvtex/TexCommandTable.hh"
#include "qvtex/support/TexHarness.hh"

namespace qvtex {
namespace {

// Checks the command table as data and through the two functions that read it. The rows must keep
// commands ahead of symbols, end with a special row, and carry consistent codes. findCommandRow is
// then tried with narrow and wide text, under several code pages and from several threads, and its
// result is compared by row address. Finally chooseTexGlyph is given the packed word from texWord
// and must name the font, position and depth. The exact-name search here is separate from the
// prefix lookup, so symbol tests do not depend on it.
const TexCommandEntry* rowNamed(const char* name) {
    for (int i = 0; i < kTexCommandRows; ++i) {
        if (std::strcmp(texCommandTable[i].name, name) == 0) return &texCommandTable[i];
    }
    return nullptr;
}

TEST(TexCommandTable, CommandRowsComeFirstInTheirOrder) {
    struct Case {
        const char* name;
        TexCommandKind kind;
        int32_t symbolCode;
    };
    // The single-character commands carry their own character code, such as 94 for "^", while the
    // commands spelled with letters carry 0.
    const Case cases[] = {
        {"^", TexCmdCaret, 94},          {"_", TexCmdUnderscore, 95},     {"{", TexCmdOpenBrace, 123},
        {"}", TexCmdCloseBrace, 125},    {"\\", TexCmdBackslash, 92},     {"rm", TexCmdRoman, 0},
        {"bf", TexCmdBold, 0},           {"it", TexCmdItalic, 0},         {"sl", TexCmdSlanted, 0},
        {"fontname", TexCmdFontName, 0}, {"fontsize", TexCmdFontSize, 0}, {"newline", TexCmdNewline, 0},
        {"color", TexCmdColor, 0},
    };
    int row = 0;
    for (const Case& c : cases) {
        const TexCommandEntry& e = texCommandTable[row++];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(e.name, c.name);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.symbolCode, c.symbolCode);
        EXPECT_EQ(e.unicode, 0);
        EXPECT_EQ(texWord(e), 0);
    }
    // The counter continues from where the command rows stopped, so a command placed among the
    // symbols fails here.
    for (; row < kTexCommandRows; ++row) EXPECT_EQ(texCommandTable[row].kind, TexCmdSymbol) << row;
}

TEST(TexCommandTable, EndRowIsTheOnlyRowWithCode255) {
    // The end row sits at index kTexCommandRows, one past the counted rows, so loops that use "<"
    // do not visit it.
    const TexCommandEntry& end = texCommandTable[kTexCommandRows];
    EXPECT_EQ(end.kind, TexCmdSymbol);
    EXPECT_STREQ(end.name, "");
    EXPECT_EQ(end.symbolCode, kTexCommandEndCode);
    for (int i = 0; i < kTexCommandRows; ++i) {
        EXPECT_NE(texCommandTable[i].symbolCode, kTexCommandEndCode) << texCommandTable[i].name;
        // An empty name would be a prefix of every text, so only the end row may have one.
        EXPECT_GT(std::strlen(texCommandTable[i].name), 0u);
    }
}

TEST(TexCommandTable, SymbolRowsCarryAllThreeEncodings) {
    struct Case {
        const char* name;
        int32_t symbolCode;
        int32_t unicode;
        uint16_t texGlyph;
        uint16_t depth;
    };
    const Case cases[] = {
        {"alpha", 97, 0x03B1, 0x010B, 0},        {"vartheta", 74, 0x03D1, 0x0123, 0},
        {"Gamma", 71, 0x0393, 0x0300, 0},        {"Upsilon", 161, 0x03A5, 0x0307, 0},
        {"forall", 34, 0x2200, 0x0238, 100},     {"cong", 64, 0x2245, 0, 0},
        {"sim", 126, 0x007E, 0x0218, 100},       {"diamondsuit", 168, 0x2666, 0x027D, 350},
        {"spadesuit", 170, 0x2660, 0x027F, 277}, {"uparrow", 173, 0x2191, 0x0222, 420},
        {"partial", 182, 0x2202, 0x0140, 0},     {"wp", 195, 0x2118, 0x017D, 0},
        {"otimes", 196, 0x2297, 0x020A, 200},    {"int", 242, 0x222B, 0x0273, 450},
        {"0", 198, 0x00D8, 0x023B, 200},         {"copyright", 211, 0x00A9, 0, 0},
        {"mid", 189, 0x007C, 0x026A, 520},       {"rangle", 241, 0x27E9, 0x0269, 520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TexCommandEntry* e = rowNamed(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, TexCmdSymbol);
        EXPECT_EQ(e->symbolCode, c.symbolCode);
        EXPECT_EQ(e->unicode, c.unicode);
        EXPECT_EQ(e->texGlyph, c.texGlyph);
        EXPECT_EQ(e->depth, c.depth);
        // The depth fills the upper 16 bits and the glyph the lower 16. For uparrow, depth 420 is
        // 0x01A4 and the glyph is 0x0222, which gives 0x01A40222. A symbol with neither, such as
        // cong, gives 0.
        EXPECT_EQ(texWord(*e), static_cast<int32_t>((c.depth << 16) | c.texGlyph));
    }
}

TEST(TexCommandTable, EightSymbolsHaveNoTexGlyph) {
    std::string without;
    for (int i = 0; i < kTexCommandRows; ++i) {
        const TexCommandEntry& e = texCommandTable[i];
        if (e.kind == TexCmdSymbol && texWord(e) <= 0) without += std::string(e.name) + " ";
    }
    // The names are collected in row order, so this string also fixes the order of these symbols
    // within the table.
    EXPECT_EQ(without, "cong circ neq o copyright ldots surd angle ");
}

// Every name finds its own row: wherever one name is a prefix of another,
// the longer one comes first.
TEST(TexCommandTable, EveryNameFindsItsOwnRow) {
    for (int i = 0; i < kTexCommandRows; ++i) {
        const TexCommandEntry& e = texCommandTable[i];
        // Comparing addresses rather than names proves that the lookup did not stop at an earlier
        // row whose name is a shorter prefix, such as "in" for "int".
        EXPECT_EQ(findCommandRow(e.name), &e) << e.name;
        EXPECT_EQ(findCommandRow(test::lit<char16_t>(e.name).c_str()), &e) << e.name;
    }
}

TEST(TexCommandTable, LookupMatchesNamesAsPrefixes) {
    struct Case {
        const char* text;      // what follows the backslash
        const char* expected;  // row name, or null for no match
    };
    // Text after the name is ignored, so "alphabet" finds alpha. "inf" finds "in" because neither
    // "int" nor "infty" is a prefix of it, and "Alpha" finds nothing because case counts.
    const Case cases[] = {
        {"alpha", "alpha"},   {"alphabet", "alpha"},
        {"alphax", "alpha"},  {"Alpha", nullptr},
        {"inf", "in"},        {"in", "in"},
        {"int", "int"},       {"infty", "infty"},
        {"o", "o"},           {"omega", "omega"},
        {"oslash", "oslash"}, {"oplus x", "oplus"},
        {"supset", "supset"}, {"supseteqq", "supseteq"},
        {"subset", "subset"}, {"bfseries", "bf"},
        {"\\", "\\"},         {"{x", "{"},
        {"}", "}"},           {"^", "^"},
        {"_", "_"},           {"0", "0"},
        {"", nullptr},        {" alpha", nullptr},
        {"foo", nullptr},     {"fontsize{1}", "fontsize"},
        {"colour", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TexCommandEntry* narrow = findCommandRow(c.text);
        const TexCommandEntry* wide = findCommandRow(test::lit<char16_t>(c.text).c_str());
        // Both engines must answer with the very same row, or both with null, so the checks below
        // need only the narrow result.
        EXPECT_EQ(narrow, wide);
        if (c.expected == nullptr) {
            EXPECT_EQ(narrow, nullptr);
        } else {
            ASSERT_NE(narrow, nullptr);
            EXPECT_STREQ(narrow->name, c.expected);
        }
    }
}

// The wide lookup compares against the names converted through the local code
// page, whichever page is selected at the time of the lookup.
TEST(TexCommandTable, WideLookupFollowsTheLocalCodePage) {
    // The selected code page is shared state outside this test, so it is remembered here and put
    // back at the end.
    const std::string saved = host::localCodePage();
    // The first page comes round again last, so switching back to a page used earlier is covered
    // too.
    for (const char* page : {"windows-1252", "windows-932", "windows-936", "windows-1252"}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(host::setLocalCodePage(std::string(page)));
        for (int i = 0; i < kTexCommandRows; ++i) {
            const TexCommandEntry& e = texCommandTable[i];
            char16_t converted[32] = {};
            // One unit fewer than the buffer holds is offered, so the zero-filled last element
            // remains as terminator for the lookup.
            int32_t units = 31;
            ASSERT_EQ(host::localToUtf16(converted, &units, e.name, static_cast<int32_t>(std::strlen(e.name)), 1), 0);
            EXPECT_EQ(findCommandRow(converted), &e) << e.name;
        }
    }
    host::setLocalCodePage(saved);
}

TEST(TexCommandTable, WideLookupFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<int> misses(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while threads
        // run. Each thread counts in its own element, so no lock is needed, and the counts are
        // read only after all threads have joined.
        threads.emplace_back([t, &misses] {
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < kTexCommandRows; ++i) {
                    if (findCommandRow(test::lit<char16_t>(texCommandTable[i].name).c_str()) != &texCommandTable[i])
                        ++misses[t];
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int m : misses) EXPECT_EQ(m, 0);
}

TEST(TexCommandTable, GlyphChoiceUsesSetBForLowPositionsAnd127) {
    struct Case {
        const char* symbol;
        int set;
        int position;
        const char* fontName;
        int32_t depth;
    };
    // The high byte of the glyph word picks the font: 1 is cmmi10, 2 is cmsy10 and 3 is cmr10. In
    // set A the position is the low byte itself, as 0x73 for int. In set B it is moved up by 33:
    // alpha has 0x010B, so 11 becomes 44, and sim has 0x0218, so 24 becomes 57. Spadesuit, with
    // low byte 127, goes to 66 instead.
    const Case cases[] = {
        {"alpha", kTexFontSetB, 44, "qvb_cmmi10", 0},        {"infty", kTexFontSetA, 49, "qva_cmsy10", 100},
        {"spadesuit", kTexFontSetB, 66, "qvb_cmsy10", 277},  {"Gamma", kTexFontSetB, 33, "qvb_cmr10", 0},
        {"clubsuit", kTexFontSetA, 0x7C, "qva_cmsy10", 277}, {"pm", kTexFontSetB, 39, "qvb_cmsy10", 100},
        {"wp", kTexFontSetA, 0x7D, "qva_cmmi10", 0},         {"Omega", kTexFontSetB, 43, "qvb_cmr10", 0},
        {"sim", kTexFontSetB, 57, "qvb_cmsy10", 100},        {"propto", kTexFontSetA, 0x2F, "qva_cmsy10", 100},
        {"int", kTexFontSetA, 0x73, "qva_cmsy10", 450},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const TexCommandEntry* e = rowNamed(c.symbol);
        ASSERT_NE(e, nullptr);
        const TexGlyphChoice g = chooseTexGlyph(texWord(*e));
        EXPECT_EQ(g.set, c.set);
        EXPECT_EQ(g.position, c.position);
        ASSERT_NE(g.fontName, nullptr);
        EXPECT_STREQ(g.fontName, c.fontName);
        EXPECT_EQ(g.depth, c.depth);
    }
}

TEST(TexCommandTable, FixedFontNames) {
    EXPECT_STREQ(kSymbolFontName, "Symbol");
    EXPECT_STREQ(kSerifFontName, "serif");
    // The first index selects the set and the second the font, in the same order as the glyph
    // word's high byte counts from 1.
    const char* expected[2][3] = {{"qva_cmmi10", "qva_cmsy10", "qva_cmr10"}, {"qvb_cmmi10", "qvb_cmsy10", "qvb_cmr10"}};
    for (int set = 0; set < 2; ++set) {
        for (int font = 0; font < 3; ++font) EXPECT_STREQ(texFontNames[set][font], expected[set][font]);
    }
}

}  // namespace
}  // namespace qvtex
