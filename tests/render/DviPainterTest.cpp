#include "render/DviPainter.hh"

#include <cairo.h>
#include <malloc.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include "qvlatex/LaTeXParser.h"
#include "qvlatex/support/DviWriter.hh"
#include "render/Renderer.h"

namespace qvrender {
namespace {

using qvlatex::test::DviWriter;

// A file that cannot be opened gives an empty string rather than an error, so a caller has to
// check for emptiness to notice it.
std::string dataFile(const std::string& name) {
    std::ifstream in(std::string(QVRENDER_TEST_DATA) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Listed {
    uint32_t code;
    int32_t h, width;
};

// Every character dvitype reports, with the h it stood at and how far TeX
// moved on.
std::vector<Listed> listedChars(const std::string& listing) {
    std::vector<Listed> out;
    // Captures code, starting h and signed movement. A line holding ": setchar97 h:=0+327681="
    // gives code 97, h 0 and width 327681; std::stoi accepts the leading plus sign.
    const std::regex line(R"(: set(?:char|1 )(\d+) h:=(-?\d+)([+-]\d+)=)");
    std::istringstream in(listing);
    std::string text;
    std::smatch m;
    // A search, not a full match, because the pattern covers only the middle of a line. Lines
    // without it are skipped. The matches point into text, so they are converted before the next
    // line is read.
    while (std::getline(in, text))
        if (std::regex_search(text, m, line))
            out.push_back({static_cast<uint32_t>(std::stoul(m[1])), std::stoi(m[2]), std::stoi(m[3])});
    return out;
}

class DviPainterTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so no font state carries over from one test
    // to the next.
    FontSystem fonts{{}, "windows-1252", {}};
};

// The painter moves h by each character's TFM width, so every character of
// a real formula lands where TeX put it.
TEST_F(DviPainterTest, PlacesEveryCharacterOfRealFormulasWhereTexDid) {
    for (const char* sample : {"fraction", "integral", "centerstack", "sqrt", "vrule", "accent", "letter"}) {
        SCOPED_TRACE(sample);
        const std::string bytes = dataFile(std::string(sample) + ".dvi");
        const std::vector<Listed> listed = listedChars(dataFile(std::string(sample) + ".typ"));
        ASSERT_FALSE(bytes.empty());
        ASSERT_FALSE(listed.empty());
        qvlatex::DVI dvi(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size());
        DviPainter painter(fonts);
        painter.collect(dvi);
        ASSERT_EQ(painter.glyphs().size(), listed.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(painter.glyphs()[i].code, listed[i].code) << "character " << i;
            EXPECT_EQ(painter.glyphs()[i].h, listed[i].h) << "character " << i;
            EXPECT_EQ(painter.glyphs()[i].width, listed[i].width) << "character " << i;
        }
    }
}

TEST_F(DviPainterTest, ReferencePointFollowsFromTheBoundsSpecial) {
    const std::string bytes = dataFile("fraction.dvi");
    qvlatex::DVI dvi(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size());
    DviPainter painter(fonts);
    painter.collect(dvi);
    // dvitype: the special stands at h 4063232, v 4285953, one depth (235932)
    // below the baseline the box's contents were set on (v 4050021).
    int32_t h = 0, v = 0;
    // h and v start at 0, so the two checks below can pass only if this call wrote to them.
    ASSERT_TRUE(painter.referencePoint({-576613, 0, 235932, 1074346}, h, v));
    EXPECT_EQ(h, 4063232);
    EXPECT_EQ(v, 4050021);
    EXPECT_EQ(painter.rules().size(), 1u);  // the fraction bar
    EXPECT_TRUE(painter.fontsWithoutOutlines().empty());
    EXPECT_TRUE(painter.fontsWithoutMetrics().empty());
}

TEST_F(DviPainterTest, CollectsWrittenStreams) {
    DviWriter w;
    // The sizes are in scaled points: 655360 is 10 times 65536, that is 10pt. The number 3 given
    // in the definition is what fntNum selects afterwards.
    w.pre().bop().fntDef(1, 3, 655360, 655360, "", "cmr10").fntNum(3);
    // Setting a rule moves h by its width, putting one does not. The first rule therefore stands
    // 1000 after b, and the second 300 further on.
    w.setChar('a').setChar('b').right(2, 1000).setRule(200, 300).putRule(50, 60);
    w.fntDef(1, 9, 655360, 655360, "", "nosuchfont").fntNum(9).setChar('a').setChar('b');
    w.fntNum(40).setChar('z');  // never defined
    w.eop().post();
    DviPainter painter(fonts);
    painter.collect(*w.dvi());

    const auto& g = painter.glyphs();
    // Two characters of cmr10, two of nosuchfont and the z of undefined font 40: characters that
    // cannot be drawn are still collected.
    ASSERT_EQ(g.size(), 5u);
    EXPECT_EQ(g[0].h, 0);
    EXPECT_EQ(g[1].h, 327681);  // after cmr10's a
    // The second number is the width of cmr10's b at this size, which puts h at 691771 after both
    // letters.
    const int32_t afterB = 327681 + 364090;
    const auto& r = painter.rules();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].h, afterB + 1000);
    EXPECT_EQ(r[0].height, 200);
    EXPECT_EQ(r[0].width, 300);
    EXPECT_EQ(r[1].h, afterB + 1300);
    // A font with neither outlines nor metrics, and an undefined one, do not
    // move h.
    EXPECT_EQ(g[3].h, g[2].h);
    EXPECT_EQ(g[4].h, g[2].h);
    EXPECT_EQ(g[4].width, 0);
    // The name is listed once although two characters use it, and font 40, having no name, is not
    // listed at all.
    EXPECT_EQ(painter.fontsWithoutOutlines(), std::vector<std::string>{"nosuchfont"});
    EXPECT_EQ(painter.fontsWithoutMetrics(), std::vector<std::string>{"nosuchfont"});
    int32_t h = 0, v = 0;
    // This stream carries no special, so there is nothing to derive a reference point from.
    EXPECT_FALSE(painter.referencePoint({-10, 0, 5, 20}, h, v));
}

// Each code of a font the map re-encodes draws the glyph its encoding names,
// at the DVI's size from outlines of another design size; fonts in their
// own encoding keep it.
TEST_F(DviPainterTest, DrawsTheGlyphTheFontMapsEncodingNames) {
    struct Case {
        const char* font;
        unsigned code;
        const char* glyph;
    } cases[] = {
        {"tcrm0700", 0xB0, "degree"},
        {"tcrm0700", 0x97, "trademark"},
        {"tcrm0700", 0xB5, "mu"},
        {"tcrm0700", 0x89, "uni2103"},
        {"tcrm0700", 0xA9, "copyright"},
        {"tcrm0700", 0xA3, "sterling"},
        {"tcrm0700", 0x88, "bullet"},
        {"tcrm0700", 0xA7, "section"},
        {"tcrm0700", 0xB6, "paragraph"},
        {"tcrm1000", 0x84, "dagger"},
        {"tcrm1000", 0x24, "dollar"},
        {"tcbx1000", 0xB0, "degree"},
        {"cmr10", 'a', "a"},
        {"msbm10", 'R', "R"},
    };
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.code));
        DviWriter w;
        // 458752 is 7 times 65536, so tcrm0700 is set at 7pt and the others at 10pt. The
        // std::string makes this compare text instead of pointers.
        const int32_t size = c.font == std::string("tcrm0700") ? 458752 : 655360;
        // Uses the set command with a one-byte operand, since the short setchar form ends at 127
        // and many of these codes lie above it.
        w.pre().bop().fntDef(1, 0, size, size, "", c.font).fntNum(0).set(1, c.code).eop().post();
        DviPainter painter(fonts);
        painter.collect(*w.dvi());
        ASSERT_EQ(painter.glyphs().size(), 1u);
        EXPECT_TRUE(painter.fontsWithoutOutlines().empty());
        EXPECT_GT(painter.glyphs()[0].width, 0);
        FT_Face face = nullptr;
        // Opens the outline file a second time, apart from the painter's own face. Glyph indices
        // belong to the font file, so the painter's index is valid here as long as both read the
        // same file.
        ASSERT_EQ(FT_New_Face(library, fonts.texMap.outline(c.font).file.c_str(), 0, &face), 0);
        // Starts empty so that a failed name lookup shows up as a mismatch below.
        char name[64] = "";
        FT_Get_Glyph_Name(face, painter.glyphIndex(painter.glyphs()[0]), name, sizeof name);
        EXPECT_STREQ(name, c.glyph);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

TEST_F(DviPainterTest, OnlyTheFirstPageIsCollected) {
    DviWriter w;
    w.pre().bop().fntDef(1, 0, 655360, 655360, "", "cmr10").fntNum(0).setChar('a').eop();
    // If the second page were read too, its b and its rule would add to both lists checked below.
    w.bop().fntNum(0).setChar('b').setRule(10, 10).eop().post();
    DviPainter painter(fonts);
    painter.collect(*w.dvi());
    ASSERT_EQ(painter.glyphs().size(), 1u);
    EXPECT_EQ(painter.glyphs()[0].code, 'a');
    EXPECT_TRUE(painter.rules().empty());

    // Characters before any page have no position cell to move.
    DviWriter loose;
    // There is no bop in this stream, yet both characters are expected to be collected.
    loose.pre().fntDef(1, 0, 655360, 655360, "", "cmr10").fntNum(0).setChar('a').setChar('b').post();
    DviPainter other(fonts);
    other.collect(*loose.dvi());
    ASSERT_EQ(other.glyphs().size(), 2u);
    // Inside a page, b would stand at 327681, the width of cmr10's a.
    EXPECT_EQ(other.glyphs()[1].h, 0);
}

// A rule snapped to pixels keeps a size of whole pixels, at least one, and
// stays inside the pixels its exact edges touch.
TEST(SnapRuleTest, RoundsTheSizeAndStaysInsideTheTouchedPixels) {
    struct Case {
        double x0, x1;
        double want0, want1;
    };
    const Case cases[] = {
        {10.3, 11.96, 10, 12},                        // 1.66 pixels: two, whichever the phase
        {10.6, 12.26, 10, 12}, {10.0, 11.0, 10, 11},  // already whole
        {9.1, 9.3, 9, 10},                            // thinner than half a pixel: the pixel it is in
        {9.9, 10.45, 9, 10},                          // straddling a boundary, rounded to one pixel
        {9.5, 10.5, 10, 11},                          // half-way edges round away from zero
        {-2.7, -0.2, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        double a = c.x0, b = c.x1;
        snapRuleToPixels(a, b);
        EXPECT_EQ(a, c.want0);
        EXPECT_EQ(b, c.want1);
        EXPECT_GE(b - a, 1.0);
        EXPECT_GE(a, std::floor(c.x0));
        EXPECT_LE(b, std::ceil(c.x1));
    }
}

// Rows of a rule drawn into an image: how many hold ink, and how many of
// those are not fully covered.
struct RuleRows {
    int inked = 0, grey = 0;
};

RuleRows ruleRows(const DviPainter& painter, bool snap) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 32);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    DviPainter::PaintOptions options;
    options.snapRules = snap;
    painter.paint(cr, 0, 0, 300 / 72.27 / 65536, options);  // 300 dpi, 1 pt = 4.15 pixels
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    RuleRows rows;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < 32; ++y) {
        // A column inside the rule, away from its ends.
        const uint32_t pixel = reinterpret_cast<const uint32_t*>(data + y * stride)[20];
        const unsigned alpha = pixel >> 24;
        if (alpha == 0) continue;
        ++rows.inked;
        if (alpha != 255) ++rows.grey;
    }
    cairo_surface_destroy(surface);
    return rows;
}

// A 0.4 pt fraction bar at 300 dpi (1.66 pixels) is two black rows when rules
// snap, wherever it falls between pixels; drawn exactly it is grey rows.
TEST_F(DviPainterTest, SnappedRulesAreWholeBlackRowsAndExactOnesAreNot) {
    const int32_t bar = 26214;  // 0.4 pt in scaled points
    int greyRowsExact = 0;
    for (double phase : {0.0, 0.25, 0.5, 0.75}) {
        SCOPED_TRACE(phase);
        // The rule's bottom edge at 20 + phase pixels below the origin.
        const int32_t v = static_cast<int32_t>(std::lround((20.0 + phase) * 72.27 * 65536 / 300));
        DviWriter w;
        w.pre().bop().down(4, v).right(4, 65536).setRule(bar, 10 * 65536).eop().post();
        DviPainter painter(fonts);
        painter.collect(*w.dvi());
        ASSERT_EQ(painter.rules().size(), 1u);
        const RuleRows snapped = ruleRows(painter, true);
        EXPECT_EQ(snapped.inked, 2);
        EXPECT_EQ(snapped.grey, 0);
        const RuleRows exact = ruleRows(painter, false);
        EXPECT_GE(exact.inked, 2);
        greyRowsExact += exact.grey;
        // The ink box is the exact rule.
        const InkBox ink = painter.ink(0, 0, 300 / 72.27 / 65536);
        EXPECT_NEAR(ink.bottom, 20.0 + phase, 1e-4);
        EXPECT_NEAR(ink.bottom - ink.top, 0.4 * 300 / 72.27, 1e-4);
    }
    EXPECT_GT(greyRowsExact, 0);
}

// A 64 x 64 image surface with its origin in the middle, freed on every way
// out.
struct Canvas {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* cr = cairo_create(surface);
    Canvas() { cairo_translate(cr, 32, 32); }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
};

// User units per DVI unit for a label of size points at dpi: what the
// renderer's LaTeX labels paint with (the formula's design size is 10 pt).
double labelScale(double points, double dpi) { return dpi / 72.27 * points / 65536.0 / 10.0; }

// DVIs no TeX writes: every value out of range. Each goes through the
// interpreter, the bounds reader and the painter, which draws it at sizes
// from a small label to the largest; the caller's context stays usable.
TEST_F(DviPainterTest, HostileDvisLeaveTheCallersContextUsable) {
    const std::string cmr10 = "cmr10";
    struct Case {
        const char* what;
        std::function<void(DviWriter&)> page;  // between bop and eop
        bool hasReferencePoint;
    };
    auto bounds = [](const std::string& values) {
        return [values](DviWriter& w) {
            w.fntDef(1, 0, 655360, 655360, "", "cmr10").fntNum(0).setChar('W').xxx(1, "bounds: " + values);
        };
    };
    const Case cases[] = {
        {"font scale 2^27", [&](DviWriter& w) { w.fntDef(1, 0, 1 << 27, 655360, "", cmr10).fntNum(0).setChar('a'); },
         false},
        {"font scale INT_MAX",
         [&](DviWriter& w) { w.fntDef(4, 0, INT32_MAX, 655360, "", cmr10).fntNum(0).setChar('a').setChar('b'); },
         false},
        {"font scale INT_MIN",
         [&](DviWriter& w) { w.fntDef(4, 0, INT32_MIN, 655360, "", cmr10).fntNum(0).setChar('a'); }, false},
        {"largest scale TeX makes",
         [&](DviWriter& w) { w.fntDef(1, 0, (1 << 27) - 1, 655360, "", cmr10).fntNum(0).setChar('a').setChar('W'); },
         false},
        {"design size 0", [&](DviWriter& w) { w.fntDef(1, 0, 655360, 0, "", cmr10).fntNum(0).setChar('a'); }, false},
        {"negative design size",
         [&](DviWriter& w) { w.fntDef(1, 0, 655360, INT32_MIN, "", cmr10).fntNum(0).setChar('a'); }, false},
        {"positions at INT_MAX and INT_MIN",
         [&](DviWriter& w) {
             w.fntDef(1, 0, 655360, 655360, "", cmr10).fntNum(0);
             w.right(4, INT32_MAX).setChar('a').setChar('a').down(4, INT32_MIN).setChar('b');
             w.right(4, INT32_MIN).down(4, INT32_MAX).setChar('c').w(4, INT32_MAX).w(0).x(4, INT32_MIN).x(0);
         },
         false},
        {"rules of INT_MAX",
         [&](DviWriter& w) {
             w.setRule(INT32_MAX, INT32_MAX).putRule(INT32_MAX, 1).putRule(1, INT32_MAX);
             w.right(4, INT32_MIN).down(4, INT32_MIN).putRule(INT32_MAX, INT32_MAX);
         },
         false},
        {"depth -32768pt", bounds("10.0pt 5.0pt -32768.0pt"), false},
        {"depth -1e308pt", bounds("10.0pt 5.0pt -1e308pt"), false},
        {"height and width 1e308pt", bounds("1e308pt 1e308pt 2pt"), true},
        {"depth 32767.99998pt", bounds("1pt 1pt 32767.99998pt"), true},
        {"nan and inf", bounds("nanpt infpt -infpt"), false},
        {"bounds special far away",
         [&](DviWriter& w) {
             w.fntDef(1, 0, 655360, 655360, "", cmr10).fntNum(0).setChar('x');
             w.down(4, INT32_MIN + 5).xxx(1, "bounds: 1pt 1pt 1pt");
         },
         false},
        {"pushes past the stack",
         [&](DviWriter& w) {
             w.fntDef(1, 0, 655360, 655360, "", cmr10).fntNum(0);
             for (int i = 0; i < 400; ++i) w.push().right(4, 1 << 30).setChar('a');
         },
         false},
        {"pops past the stack",
         [&](DviWriter& w) { w.fntDef(1, 0, 655360, 655360, "", cmr10).fntNum(0).pop().pop().setChar('a'); }, false},
        {"characters of undefined and redefined fonts",
         [&](DviWriter& w) {
             for (int i = 0; i < 3000; ++i) w.fntDef(1, 7, 655360 + i, 655360, "", cmr10);
             w.fntNum(7).setChar('a').fnt(4, UINT32_MAX).setChar('a').set(4, UINT32_MAX);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DviWriter w;
        w.pre().bop();
        c.page(w);
        w.eop().post();
        // The whole stream and every fifth prefix of it: files cut short.
        for (size_t length = w.size();; length = length > 5 ? length - 5 : 0) {
            const auto dvi = w.dvi(length);
            qvlatex::LaTeXParser parser;
            const qvlatex::TexRect box = parser.getExtents(*dvi);
            DviPainter painter(fonts);
            painter.collect(*dvi);
            int32_t h = 0, v = 0;
            const bool reference = painter.referencePoint(box, h, v);
            if (length == w.size()) {
                EXPECT_EQ(reference, c.hasReferencePoint);
            }
            for (double scale : {labelScale(10, 96), labelScale(4096, 96), 1.0, 1.0 / 160}) {
                Canvas canvas;
                painter.paint(canvas.cr, h, v, scale);
                ASSERT_EQ(cairo_status(canvas.cr), CAIRO_STATUS_SUCCESS) << "length " << length << " scale " << scale;
            }
            if (length == 0) break;
        }
    }
}

// Whether the pixel at (x, y) of an image surface of 32-bit pixels has
// been drawn on.
bool drawnAt(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x] != 0;
}

// A glyph too large for FreeType's rasteriser is filled as an outline, and
// one beyond FreeType's sizes is left out: either way the caller's context
// stays usable, and a filled glyph covers what it covers at a small size.
TEST_F(DviPainterTest, HugeGlyphsAreFilledAsOutlinesOrLeftOut) {
    DviWriter w;
    w.pre().bop().fntDef(1, 0, 655360, 655360, "", "cmr10").fntNum(0).setChar('W').eop().post();
    // A process-wide glyph image budget in which Cairo may keep images of
    // 1024 pixels per em: the painter's own limits decide here.
    fonts.faces.setGlyphImageBudget(int64_t(1) << 34);
    DviPainter painter(fonts);
    painter.collect(*w.dvi());

    // A point well inside a stroke of cmr10's W, in ems from its origin: the
    // middle of a pixel that W covers together with its eight neighbours at
    // 40 pixels per em.
    double inX = -1, inY = -1;
    {
        Canvas small;
        cairo_identity_matrix(small.cr);
        painter.paint(small.cr, 0, int32_t(-655360 * 0.8), 40.0 / 655360);
        for (int y = 1; y < 63 && inX < 0; ++y)
            for (int x = 1; x < 63 && inX < 0; ++x) {
                bool all = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) all = all && drawnAt(small.surface, x + dx, y + dy);
                if (all) inX = (x + 0.5) / 40, inY = (y + 0.5) / 40 - 0.8;
            }
    }
    ASSERT_GE(inX, 0);

    struct Case {
        double pixelsPerEm;
        size_t asImages, asOutlines, tooLarge;
    };
    const Case cases[] = {
        {40, 1, 0, 0},   {1024, 1, 0, 0},  {1025, 0, 1, 0},  {3000, 0, 1, 0},  {3188, 0, 1, 0},
        {4096, 0, 1, 0}, {20000, 0, 1, 0}, {32768, 0, 1, 0}, {40000, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelsPerEm);
        Canvas canvas;
        // That point at the picture's middle.
        const DviPainter::PaintReport report = painter.paint(
            canvas.cr, int32_t(std::lround(inX * 655360)), int32_t(std::lround(inY * 655360)), c.pixelsPerEm / 655360);
        EXPECT_EQ(cairo_status(canvas.cr), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(report.asImages, c.asImages);
        EXPECT_EQ(report.asOutlines, c.asOutlines);
        EXPECT_EQ(report.tooLarge, c.tooLarge);
        EXPECT_EQ(drawnAt(canvas.surface, 32, 32), c.tooLarge == 0);
    }
}

// A formula of one W that TeX typeset, drawn as a label of thousands of
// points: FreeType's rasteriser overflowed on it and left the caller's
// context in CAIRO_STATUS_FREETYPE_ERROR, so nothing drawn after it showed.
TEST_F(DviPainterTest, ARealFormulaAtThousandsOfPointsLeavesTheContextUsable) {
    const std::string bytes = dataFile("letter.dvi");
    ASSERT_FALSE(bytes.empty());
    qvlatex::DVI dvi(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size());
    const qvlatex::TexRect box = qvlatex::LaTeXParser().getExtents(dvi);
    DviPainter painter(fonts);
    painter.collect(dvi);
    int32_t h = 0, v = 0;
    ASSERT_TRUE(painter.referencePoint(box, h, v));
    struct Case {
        double points, dpi;
    };
    for (const Case& c : {Case{3200, 72}, Case{3200, 96}, Case{2048, 300}}) {
        SCOPED_TRACE(c.points);
        Canvas canvas;
        // The W's reference point at the picture's middle, so it is in view.
        const DviPainter::PaintReport report = painter.paint(canvas.cr, h, v, labelScale(c.points, c.dpi));
        EXPECT_EQ(cairo_status(canvas.cr), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(report.asOutlines, 1u);
        EXPECT_EQ(report.asImages + report.tooLarge, 0u);
        // What is drawn afterwards still shows.
        cairo_set_source_rgb(canvas.cr, 1, 0, 0);
        cairo_paint(canvas.cr);
        EXPECT_TRUE(drawnAt(canvas.surface, 0, 0));
    }
}

// Drawing many large glyphs once costs at most the glyph image budget in
// images, however large TeX set them: 17 glyphs at 2,048 pt, and 17 glyphs
// at a size Cairo rasterises with a budget of 1 MiB.
TEST_F(DviPainterTest, GlyphImagesStayWithinTheBudget) {
    struct Case {
        double points;
        int64_t budget;
        size_t minOutlines;
    };
    const Case cases[] = {{2048, kDefaultGlyphImageBudget, 17}, {700, int64_t(1) << 20, 12}, {700, 0, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        DviWriter w;
        w.pre().bop().fntDef(1, 0, 655360, 655360, "", "cmr10").fntNum(0);
        // All at one place, so that every one is in view.
        for (char ch : std::string("ABCDEFGHIJKLMNOPQ")) w.push().setChar(ch).pop();
        w.eop().post();
        DviPainter painter(fonts);
        painter.collect(*w.dvi());
        ASSERT_EQ(painter.glyphs().size(), 17u);
        const double scale = labelScale(c.points, 96);
        const int side = static_cast<int>(655360 * scale);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
        cairo_t* cr = cairo_create(surface);
        const size_t before = mallinfo2().uordblks;
        DviPainter::PaintOptions options;
        options.glyphImageBudget = c.budget;
        const DviPainter::PaintReport report = painter.paint(cr, 0, -655360 * 0.8, scale, options);
        const size_t after = mallinfo2().uordblks;
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        EXPECT_EQ(report.asImages + report.asOutlines, 17u);
        EXPECT_GE(report.asOutlines, c.minOutlines);
        EXPECT_LE(report.imageBytes, c.budget);
        // What the drawing kept allocated (Cairo's glyph caches), beside the
        // budget; the surface was made before.
        EXPECT_LT(after - std::min(before, after), size_t(c.budget + (8 << 20)));
    }
}

}  // namespace
}  // namespace qvrender
