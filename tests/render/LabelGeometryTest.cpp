// Where labels lie: exact boxes turned about the anchor, ink beyond TeX's
// box, layouts that do not depend on the resolution, and the metrics a plot
// aligns by.
#include "render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "render/FontSystem.hh"
#include "render/Label.hh"
#include "render/LabelFailure.hh"
#include "render/LatexLabel.hh"
#include "render/TexLabel.hh"
#include "render/support/Ink.hh"

namespace qvrender {
namespace {

LabelRequest request(Engine engine, const std::string& text, double size = 20.0, double dpi = 96.0) {
    LabelRequest r;
    r.engine = engine;
    r.lines = {text};
    r.font = "DejaVu Sans";
    r.size = size;
    r.dpi = dpi;
    return r;
}

// The layout itself, to reach the engines' own records.
std::shared_ptr<LabelBody> layOut(const std::shared_ptr<FontSystem>& fonts, const LabelRequest& r) {
    std::vector<std::string> warnings;
    LayoutError error;
    std::shared_ptr<LabelBody> body = makeBody(r, fonts, warnings, error);
    EXPECT_TRUE(body) << error.message;
    return body;
}

// The hull of box and ink turned by degrees, computed here on its own.
LabelBounds turnedHull(const LabelGeometry& g, double degrees) {
    const double r = degrees * M_PI / 180, s = std::sin(r), c = std::cos(r);
    LabelBounds hull{1e300, 1e300, -1e300, -1e300};
    for (const LabelBounds& b : {g.box, g.ink})
        for (double x : {b.left, b.right})
            for (double y : {b.top, b.bottom}) {
                const double tx = c * x + s * y, ty = c * y - s * x;
                hull.left = std::min(hull.left, tx);
                hull.right = std::max(hull.right, tx);
                hull.top = std::min(hull.top, ty);
                hull.bottom = std::max(hull.bottom, ty);
            }
    return hull;
}

void expectBoundsNear(const LabelBounds& a, const LabelBounds& b, double tolerance) {
    EXPECT_NEAR(a.left, b.left, tolerance);
    EXPECT_NEAR(a.top, b.top, tolerance);
    EXPECT_NEAR(a.right, b.right, tolerance);
    EXPECT_NEAR(a.bottom, b.bottom, tolerance);
}

class LabelGeometryTest : public ::testing::Test {
  protected:
    std::shared_ptr<FontSystem> fonts =
        std::make_shared<FontSystem>(std::vector<std::filesystem::path>{}, "windows-1252", nullptr);
    Renderer renderer;
};

// At every angle and alignment the box stays the upright one, the corners are
// that box turned, the bounds the hull of the turned box and ink, and the
// extent the bounds rounded outward: 90 degrees swaps width and height, 180
// mirrors the upright bounds about the anchor.
TEST_F(LabelGeometryTest, TurnedExtentsAreTheHullOfTheExactTurnedBox) {
    const qvtex::TexTextHorzAlign horizontal[] = {qvtex::TexHorzAlignLeft, qvtex::TexHorzAlignCenter,
                                                  qvtex::TexHorzAlignRight};
    const qvtex::TexTextVertAlign vertical[] = {qvtex::TexVertAlignTop, qvtex::TexVertAlignCap,
                                                qvtex::TexVertAlignMiddle, qvtex::TexVertAlignBaseline,
                                                qvtex::TexVertAlignBottom};
    struct Case {
        Engine engine;
        const char* text;
    };
    const Case cases[] = {
        {Engine::Wide, "Hxy_2 + {\\it f}"}, {Engine::Narrow, "f_{2}(x) \\beta"}, {Engine::Latex, "$x^2_k$"}};
    for (const Case& c : cases) {
        for (qvtex::TexTextHorzAlign ha : horizontal) {
            for (qvtex::TexTextVertAlign va : vertical) {
                LabelRequest r = request(c.engine, c.text);
                r.halign = ha;
                r.valign = va;
                std::shared_ptr<LabelBody> upright = layOut(fonts, r);
                ASSERT_TRUE(upright);
                const LabelGeometry& u = upright->geometry();
                const double width = u.box.right - u.box.left, height = u.box.bottom - u.box.top;
                ASSERT_GT(width, 0);
                ASSERT_GT(height, 0);
                // The anchor where the alignment puts it.
                const double wantLeft[] = {0.0, -width / 2, -width};
                EXPECT_NEAR(u.box.left, wantLeft[ha], 1.0 / 128);
                EXPECT_NEAR(u.box.top + u.height, u.baseline, 1e-9);
                switch (va) {
                    case qvtex::TexVertAlignTop:
                        EXPECT_EQ(u.box.top, 0.0);
                        break;
                    case qvtex::TexVertAlignCap:
                        // The cap line of the base font (no superscript rises above it; for
                        // LaTeX the roman font's).
                        EXPECT_NEAR(u.baseline, u.capHeight, 1.0 / 128);
                        break;
                    case qvtex::TexVertAlignMiddle:
                        EXPECT_NEAR(u.box.top + u.box.bottom, 0.0, 1.0 / 128);
                        break;
                    case qvtex::TexVertAlignBaseline:
                        EXPECT_EQ(u.baseline, 0.0);
                        break;
                    case qvtex::TexVertAlignBottom:
                        EXPECT_EQ(u.box.bottom, 0.0);
                        break;
                }
                for (double angle : {0.0, 30.0, 90.0, 180.0, 270.0}) {
                    SCOPED_TRACE(std::string(c.text) + " halign " + std::to_string(ha) + " valign " +
                                 std::to_string(va) + " angle " + std::to_string(angle));
                    r.angle = angle;
                    std::shared_ptr<LabelBody> label = layOut(fonts, r);
                    ASSERT_TRUE(label);
                    const LabelGeometry& g = label->geometry();
                    expectBoundsNear(g.box, u.box, 0);
                    expectBoundsNear(g.ink, u.ink, 0);
                    const double rad = angle * M_PI / 180, s = std::sin(rad), co = std::cos(rad);
                    const double px[4] = {u.box.left, u.box.right, u.box.right, u.box.left};
                    const double py[4] = {u.box.bottom, u.box.bottom, u.box.top, u.box.top};
                    for (int i = 0; i < 4; ++i) {
                        EXPECT_NEAR(g.xCorners[i], co * px[i] + s * py[i], 1e-9);
                        EXPECT_NEAR(g.yCorners[i], co * py[i] - s * px[i], 1e-9);
                    }
                    expectBoundsNear(g.bounds, turnedHull(u, angle), 1e-9);
                    EXPECT_EQ(g.extent.left, std::floor(g.bounds.left));
                    EXPECT_EQ(g.extent.top, std::floor(g.bounds.top));
                    EXPECT_EQ(g.extent.right, std::ceil(g.bounds.right));
                    EXPECT_EQ(g.extent.bottom, std::ceil(g.bounds.bottom));
                    if (angle == 90) {
                        EXPECT_EQ(g.bounds.right - g.bounds.left, u.bounds.bottom - u.bounds.top);
                        EXPECT_EQ(g.bounds.bottom - g.bounds.top, u.bounds.right - u.bounds.left);
                    }
                    if (angle == 180)
                        expectBoundsNear(g.bounds, {-u.bounds.right, -u.bounds.bottom, -u.bounds.left, -u.bounds.top},
                                         0);
                }
            }
        }
    }
}

// Ink that TeX puts outside its box (a \clap under a sum, an arrow over
// letters, a brace's tips) lies inside the label's ink box, its extent and
// its picture, while TeX's box stays available as TeX reported it.
TEST_F(LabelGeometryTest, InkBeyondTexsBoxIsInsideTheExtentAndThePicture) {
    struct Case {
        const char* formula;
        bool sides, above;  // where the ink goes beyond the box
    };
    const Case cases[] = {
        {"$\\sum_{\\clap{ABCDEFG}}$", true, false},  // the letters, far to both sides
        {"$\\overrightarrow{AB}$", false, true},     // the arrowhead's top
        {"$\\overbrace{a+b}$", true, false},         // the brace's tips
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        const LabelRequest r = request(Engine::Latex, c.formula, 20, 150);
        std::shared_ptr<LabelBody> body = layOut(fonts, r);
        ASSERT_TRUE(body);
        Label label(body, r.colour, false);
        const LabelGeometry& g = body->geometry();
        const LatexLabel& latex = dynamic_cast<const LatexLabel&>(*body);
        // TeX's box is TeX's: the DVI box scaled, unchanged by the ink.
        EXPECT_EQ(g.dviBox.right, latex.dviBox().right);
        EXPECT_NEAR(g.box.right - g.box.left, g.dviBox.right * latex.scale(), 1e-9);
        EXPECT_NEAR(g.height, -g.dviBox.top * latex.scale(), 1e-9);
        if (c.sides) {
            EXPECT_LT(g.ink.left, g.box.left - 0.5);
            EXPECT_GT(g.ink.right, g.box.right + 0.5);
        }
        if (c.above) {
            EXPECT_LT(g.ink.top, g.box.top - 0.5);
        }
        EXPECT_LE(g.bounds.left, g.ink.left);
        EXPECT_LE(g.bounds.top, g.ink.top);
        EXPECT_GE(g.bounds.right, g.ink.right);
        EXPECT_GE(g.bounds.bottom, g.ink.bottom);

        // Drawn with room to spare, every inked pixel is inside the extent.
        const int room = 400, ax = 200, ay = 200;
        SurfacePtr wide(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, room, room));
        cairo_t* cr = cairo_create(wide.get());
        label.draw(cr, ax, ay);
        cairo_destroy(cr);
        long all = 0;
        test::forEachInkPixel(wide.get(), [&](int x, int y) {
            ++all;
            EXPECT_GE(x, ax + g.extent.left);
            EXPECT_LT(x, ax + g.extent.right);
            EXPECT_GE(y, ay + g.extent.top);
            EXPECT_LT(y, ay + g.extent.bottom);
        });
        ASSERT_GT(all, 0);
        // The fitted picture keeps all of it.
        std::string error;
        PicturePlan plan;
        PictureRequest picture;
        picture.background = {0, 0, 0, 0};
        ASSERT_TRUE(renderer.planPicture(label, picture, plan, error)) << error;
        SurfacePtr fitted = renderer.rasterPicture(label, picture, plan, error);
        ASSERT_TRUE(fitted) << error;
        EXPECT_EQ(test::inkBox(fitted.get()).pixels, all);
    }
}

// A label laid out at 72 dpi (a PDF page in points) places its runs and
// extent where the same label laid out at 7,200 dpi and scaled down does.
TEST_F(LabelGeometryTest, LayoutAt72DpiIsTheLayoutAt7200DpiScaledDown) {
    const double tolerance = 1.0 / 64;  // points
    struct Case {
        Engine engine;
        const char* text;
        qvtex::TexTextHorzAlign halign;
    };
    const Case cases[] = {
        {Engine::Wide, "Pressure drop \\Delta p_{max}^{2} [kPa] of the long pipe", qvtex::TexHorzAlignCenter},
        // A size command: measured at whole pixels first.
        {Engine::Narrow, "x^2 + \\alpha_i {\\bf bold} {\\fontsize{14}big} \\it italic", qvtex::TexHorzAlignRight},
        {Engine::Latex, "$\\frac{a+b}{c} \\sum_{i=1}^n x_i$", qvtex::TexHorzAlignLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LabelRequest r = request(c.engine, c.text, 10, 72);
        r.halign = c.halign;
        r.valign = qvtex::TexVertAlignMiddle;
        r.angle = 30;
        r.texFonts = true;  // symbols from TeX's fonts, in runs of their own
        std::shared_ptr<LabelBody> points = layOut(fonts, r);
        r.dpi = 7200;
        std::shared_ptr<LabelBody> fine = layOut(fonts, r);
        ASSERT_TRUE(points && fine);
        const LabelGeometry &p = points->geometry(), &f = fine->geometry();
        auto scaled = [](const LabelBounds& b) {
            return LabelBounds{b.left / 100, b.top / 100, b.right / 100, b.bottom / 100};
        };
        expectBoundsNear(p.box, scaled(f.box), tolerance);
        expectBoundsNear(p.ink, scaled(f.ink), tolerance);
        expectBoundsNear(p.bounds, scaled(f.bounds), tolerance);
        EXPECT_NEAR(p.baseline, f.baseline / 100, tolerance);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(p.xCorners[i], f.xCorners[i] / 100, tolerance);
            EXPECT_NEAR(p.yCorners[i], f.yCorners[i] / 100, tolerance);
        }
        if (c.engine == Engine::Latex) continue;  // TeX placed its glyphs; the box is what is scaled
        const std::vector<PlacedRun>* a = nullptr;
        const std::vector<PlacedRun>* b = nullptr;
        if (c.engine == Engine::Wide) {
            a = &dynamic_cast<const TexLabel<char16_t, std::u16string>&>(*points).runs();
            b = &dynamic_cast<const TexLabel<char16_t, std::u16string>&>(*fine).runs();
        } else {
            a = &dynamic_cast<const TexLabel<char, std::string>&>(*points).runs();
            b = &dynamic_cast<const TexLabel<char, std::string>&>(*fine).runs();
        }
        ASSERT_EQ(a->size(), b->size());
        ASSERT_GT(a->size(), 4u);
        // The 7,200 dpi label is thousands of pixels wide: its run offsets
        // went past the package's 16 bits.
        EXPECT_GT(f.box.right - f.box.left, 1000);
        for (size_t i = 0; i < a->size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR((*a)[i].x, (*b)[i].x / 100, tolerance);
            EXPECT_NEAR((*a)[i].y, (*b)[i].y / 100, tolerance);
            ASSERT_EQ((*a)[i].glyphs.glyphs.size(), (*b)[i].glyphs.glyphs.size());
        }
    }
}

// The metrics a plot aligns by are the fonts' own: DejaVu Sans's ascent and
// descent (its Windows metrics, as the engine is given them), cap height and
// x-height; TeX's box and cmr10's design heights for LaTeX.
TEST_F(LabelGeometryTest, MetricsAreTheFontsOwn) {
    const MappedFont& dejavu = fonts->mapping.map("DejaVu Sans", qvtex::TexFontWeightNormal, qvtex::TexFontAngleNormal);
    FT_Face face = fonts->glyphs.face(dejavu);
    ASSERT_TRUE(face);
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    ASSERT_TRUE(os2);
    auto top = [face](char c) {
        EXPECT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        return double(face->glyph->metrics.horiBearingY);
    };
    struct Case {
        double size, dpi;
        qvtex::TexTextVertAlign valign;
    };
    const Case cases[] = {
        {20, 96, qvtex::TexVertAlignBaseline}, {9, 72, qvtex::TexVertAlignTop}, {13.5, 300, qvtex::TexVertAlignBottom}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        LabelRequest r = request(Engine::Wide, "Hx", c.size, c.dpi);
        r.valign = c.valign;
        std::shared_ptr<LabelBody> label = layOut(fonts, r);
        ASSERT_TRUE(label);
        const LabelGeometry& g = label->geometry();
        const double em = c.size * c.dpi / 72, unit = em / face->units_per_EM;
        const double step = 1.0 / 256;
        EXPECT_NEAR(g.height, os2->usWinAscent * unit, step);
        EXPECT_NEAR(g.depth, os2->usWinDescent * unit, step);
        EXPECT_NEAR(g.capHeight, top('H') * unit, 1e-9);
        EXPECT_NEAR(g.xHeight, top('x') * unit, 1e-9);
        const double wantBaseline = c.valign == qvtex::TexVertAlignTop      ? g.height
                                    : c.valign == qvtex::TexVertAlignBottom ? -g.depth
                                                                            : 0.0;
        EXPECT_NEAR(g.baseline, wantBaseline, 1e-9);
    }

    // cmr10's design: cap height 0.683 em, x-height 0.431 em (its TFM has
    // 0.683333 and 0.430555).
    const double dpi = 144, size = 12;
    std::shared_ptr<LabelBody> label = layOut(fonts, request(Engine::Latex, "$Hx$ H", size, dpi));
    ASSERT_TRUE(label);
    const LabelGeometry& g = label->geometry();
    const double em = size * dpi / 72.27;
    EXPECT_NEAR(g.capHeight, 0.683333 * em, 0.001 * em);
    EXPECT_NEAR(g.xHeight, 0.430555 * em, 0.001 * em);
    const double scale = dynamic_cast<const LatexLabel&>(*label).scale();
    EXPECT_NEAR(g.height, -g.dviBox.top * scale, 1e-9);
    EXPECT_NEAR(g.depth, g.dviBox.bottom * scale, 1e-9);
}

// Through the public API: a 0.4 pt rule at 300 dpi is two black rows
// wherever the anchor falls between pixels, unless the request keeps rules
// exact, when it is grey rows.
TEST_F(LabelGeometryTest, RulesSnapToPixelsUnlessTheRequestKeepsThemExact) {
    for (bool snap : {true, false}) {
        SCOPED_TRACE(snap);
        LabelRequest r = request(Engine::Latex, "\\rule{1cm}{0.4pt}", 10, 300);
        r.snapRules = snap;
        std::string error;
        std::unique_ptr<Label> label = renderer.layOut(r, error);
        ASSERT_TRUE(label) << error;
        int greyRows = 0;
        for (double phase : {0.0, 0.3, 0.5, 0.8}) {
            SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200));
            cairo_t* cr = cairo_create(surface.get());
            label->draw(cr, 20, 100 + phase);
            cairo_destroy(cr);
            cairo_surface_flush(surface.get());
            const unsigned char* data = cairo_image_surface_get_data(surface.get());
            const int stride = cairo_image_surface_get_stride(surface.get());
            int inked = 0, grey = 0;
            for (int y = 0; y < 200; ++y) {
                const unsigned alpha = reinterpret_cast<const uint32_t*>(data + y * stride)[80] >> 24;
                if (alpha == 0) continue;
                ++inked;
                if (alpha != 255) ++grey;
            }
            if (snap) {
                EXPECT_EQ(inked, 2) << phase;
                EXPECT_EQ(grey, 0) << phase;
            } else {
                EXPECT_GE(inked, 2) << phase;
            }
            greyRows += grey;
        }
        if (!snap) {
            EXPECT_GT(greyRows, 0);
        }
    }
}

}  // namespace
}  // namespace qvrender
