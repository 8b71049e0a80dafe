/*
 * Draws labels through the same steps as the tool, from argument parsing through layout and
 * planning to rastering, and checks the resulting pixels against the geometry the layout reports.
 * Most tests go through the fixture's render, which returns the picture together with its plan,
 * its geometry and an ink box moved to the anchor, so ink and extent can be compared directly. Y
 * grows downwards, so rows above the baseline are negative. The SVG and oversize tests call the
 * renderer themselves, because one needs changed options and a written file and the other expects
 * planning to fail.
 */
#include "render/Renderer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/support/Ink.hh"
#include "tools/LabelOptions.hh"
#include "tools/support/TempDir.hh"

namespace qvlabel {
namespace {

using namespace qvrender;

using test::distanceToQuad;
using test::InkBox;
using test::inkBox;

// Anti-aliasing and rounded positions move ink edges by up to this much.
constexpr int kTolerance = 2;

// What one render call leaves for the checks. The image is set on every path, but when layout
// fails the plan, geometry, ink and warnings keep their initial values.
struct Rendered {
    SurfacePtr image;
    PicturePlan plan;
    LabelGeometry geometry;
    // Right and bottom name the last inked column and row, not the edge after them, so comparing
    // them with an extent needs a + 1.
    InkBox ink;  // relative to the anchor: pixel (x, y) covers [x, x + 1)
    std::string warnings;
};

class LabelImageTest : public ::testing::Test {
  protected:
    // Draws a label on a transparent picture, so every covered pixel is ink.
    Rendered render(std::vector<std::string> args) {
        Rendered r;
        // These go in front of the test's own arguments, which keeps the label text last. The
        // margin of 6 is wider than kTolerance, so ink that strays out of its extent still lands
        // on the picture and is seen instead of being cut off.
        args.insert(args.begin(), {"--background", "none", "--margin", "6"});
        LabelOptions options;
        std::string error;
        // The checks in this function are EXPECT, not ASSERT, because ASSERT returns without a
        // value and this function has to return a Rendered.
        EXPECT_TRUE(parseArguments(args, options, error)) << error;
        std::ostringstream warnings;
        std::unique_ptr<Label> label = renderer.layOut(options.label, error, sink(warnings));
        EXPECT_TRUE(label) << error;
        // A failed layout or raster has already been recorded as a failure. The blank 1 x 1
        // picture lets the callers go on reading pixels without a null surface.
        if (!label) {
            r.image.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
            return r;
        }
        // Planning comes before rastering: it fills in r.plan, which the raster step takes and
        // which later gives the anchor's place in the picture.
        EXPECT_TRUE(renderer.planPicture(*label, options.picture, r.plan, error)) << error;
        r.image = renderer.rasterPicture(*label, options.picture, r.plan, error);
        EXPECT_TRUE(r.image) << error;
        if (!r.image) r.image.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
        r.geometry = label->geometry();
        // Read only after rastering, so it holds whatever reached the sink during layout and
        // drawing.
        r.warnings = warnings.str();
        r.ink = inkBox(r.image.get());
        // Whole pixels are subtracted, so the fraction of the anchor is dropped: an anchor at 40.6
        // shifts the box by 40. The callers' tolerances absorb the difference of less than a
        // pixel.
        const int ax = static_cast<int>(r.plan.anchorX), ay = static_cast<int>(r.plan.anchorY);
        r.ink.left -= ax;
        r.ink.right -= ax;
        r.ink.top -= ay;
        r.ink.bottom -= ay;
        return r;
    }

    // With extent.right at 50, a last inked column of 51 still passes, since 51 + 1 = 52 is within
    // 50 + 2, and column 52 fails. The ASSERT on empty ink leaves only this helper; the calling
    // test carries on.
    void expectInkInsideExtent(const Rendered& r) {
        ASSERT_FALSE(r.ink.empty());
        const qvtex::TexRect& e = r.geometry.extent;
        EXPECT_GE(r.ink.left, e.left - kTolerance);
        EXPECT_LE(r.ink.right + 1, e.right + kTolerance);
        EXPECT_GE(r.ink.top, e.top - kTolerance);
        EXPECT_LE(r.ink.bottom + 1, e.bottom + kTolerance);
    }

    // Every inked pixel's centre lies within the rotated box, give or take.
    void expectInkInsideCorners(const Rendered& r) {
        // Keeps the largest distance and checks it once, so a misplaced label gives one failure
        // instead of one per pixel. Without ink it stays 0 and passes, which is why the extent
        // check, which demands ink, is run beside it.
        double worst = 0;
        test::forEachInkPixel(r.image.get(), [&](int x, int y) {
            // The centre of the pixel is half a pixel in from its index, and the anchor is used
            // here with its fraction, unlike in the ink box.
            const double px = x + 0.5 - r.plan.anchorX, py = y + 0.5 - r.plan.anchorY;
            worst = std::max(worst, distanceToQuad(r.geometry.xCorners, r.geometry.yCorners, px, py));
        });
        EXPECT_LE(worst, kTolerance);
    }

    // Warnings as lines of text, to look at once the label is made.
    static WarningSink sink(std::ostringstream& out) {
        // The stream is held by reference and has to outlive every use of the sink.
        return [&out](const std::string& line) { out << line << "\n"; };
    }

    // One renderer serves all the labels of a test, so later labels are drawn with whatever state
    // the earlier ones left. Each test gets a new fixture and with it a new renderer.
    Renderer renderer;
};

TEST_F(LabelImageTest, InkLiesInsideTheReportedExtentAndBox) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"plain", {"--plain", "Plain text, gjpqy"}},
        {"scripts", {"x^2_i + e^{-t^2} = y_{n+1}"}},
        {"symbols in TeX fonts", {"--tex-fonts", "\\alpha\\beta\\Gamma \\int\\infty \\leq \\spadesuit \\cong"}},
        {"symbols as Unicode", {"--no-tex-fonts", "\\alpha\\beta\\Gamma \\int\\infty \\leq \\cong"}},
        {"narrow, base font", {"--engine", "narrow", "--no-tex-fonts", "\\alpha + \\beta \\leq \\int"}},
        {"narrow, TeX fonts", {"--engine", "narrow", "--tex-fonts", "a^\\alpha b \\Omega"}},
        {"fonts and sizes", {"\\bf bold \\it italic \\rm \\fontsize{20}big \\fontname{Courier}mono"}},
        {"multi-line centred", {"--halign", "center", "--valign", "middle", "first line", "x^2", "third"}},
        {"line break, right", {"--halign", "right", "--valign", "top", "a\\newline bbbb"}},
        {"tight, bottom", {"--tight", "--valign", "bottom", "x^2", "y_1"}},
        {"cap", {"--valign", "cap", "--size", "30", "HxH"}},
        {"turned 30", {"--angle", "30", "x^2 + \\alpha"}},
        {"turned 90, centred", {"--angle", "90", "--halign", "center", "Turned label"}},
        {"turned -135", {"--angle", "-135", "--valign", "middle", "g_i^2 \\Sigma"}},
        {"large", {"--size", "48", "--dpi", "150", "W^2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rendered r = render(c.args);
        expectInkInsideExtent(r);
        expectInkInsideCorners(r);
        // A label that fell back to plain text would also lie inside its box, so this and the
        // empty warnings make sure the markup itself was typeset.
        EXPECT_FALSE(r.geometry.fallback);
        EXPECT_EQ(r.warnings, "");
    }
}

// "HHHH" sits on the baseline and reaches exactly the cap line, so its ink
// shows where the anchor lies vertically; horizontally the alignments move
// the same ink by the block width W (right) or (W + 1) / 2 (centre).
TEST_F(LabelImageTest, AlignmentPutsTheAnchorWhereItSays) {
    // Font, size and text are fixed, so two results can differ only through their alignment.
    auto hhhh = [this](const char* halign, const char* valign) {
        return render({"--font", "DejaVu Sans", "--size", "30", "--halign", halign, "--valign", valign, "HHHH"});
    };
    const Rendered leftBase = hhhh("left", "baseline");
    ASSERT_FALSE(leftBase.ink.empty());
    // The next check pins the left side to 0, so this is also the right edge. If it were 81, right
    // alignment would have to move the ink by -81 and centring by -((81 + 1) / 2) = -41.
    const int width = leftBase.geometry.extent.right - leftBase.geometry.extent.left;
    EXPECT_EQ(leftBase.geometry.extent.left, 0);
    EXPECT_NEAR(leftBase.ink.bottom, -1, 1);  // the last inked row is just above the baseline
    struct Case {
        const char* halign;
        const char* valign;
        int shiftX;  // of the ink against left/baseline
        int top;     // expected top ink row relative to the anchor; 99: not checked
    };
    const int any = 99;
    const Case cases[] = {
        {"right", "baseline", -width, any},
        {"center", "baseline", -((width + 1) / 2), any},
        {"left", "cap", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.halign) + "/" + c.valign);
        const Rendered r = hhhh(c.halign, c.valign);
        EXPECT_NEAR(r.ink.left, leftBase.ink.left + c.shiftX, 1);
        EXPECT_NEAR(r.ink.right, leftBase.ink.right + c.shiftX, 1);
        if (c.top != any) {
            EXPECT_NEAR(r.ink.top, c.top, 1);
        }
    }
    // Middle: the block's centre; bottom: the block's bottom, below the ink.
    const Rendered middle = hhhh("left", "middle");
    const qvtex::TexRect& m = middle.geometry.extent;
    // A centred block reaches equally far above and below the anchor. An odd height cannot be
    // split evenly: -20 and 21 add up to 1 and pass, while a sum of 2 fails.
    EXPECT_NEAR(m.top + m.bottom, 0, 1);
    const Rendered bottom = hhhh("left", "bottom");
    EXPECT_EQ(bottom.geometry.extent.bottom, 0);
    EXPECT_LT(bottom.ink.bottom, 0);
}

TEST_F(LabelImageTest, TurningTheLabelTurnsItsInk) {
    const std::vector<std::string> label = {"--size", "24", "x^2 + \\alpha_i"};
    const Rendered upright = render(label);
    ASSERT_FALSE(upright.ink.empty());
    struct Case {
        double angle;
        int left, right, top, bottom;
    };
    // Traced for columns 2 to 41 and rows -20 to 3 turned by 90: the rows become columns -20 to 3.
    // Column 41 covers [41, 42), which turns into [-42, -41), so the top row is -41 - 1 = -42, and
    // likewise the bottom row is -2 - 1 = -3.
    const InkBox& u = upright.ink;
    // Counter-clockwise on a y-down device: 90 degrees takes (x, y) to
    // (y, -x), 180 to (-x, -y), 270 to (-y, x); pixel [x, x + 1) spans.
    const Case cases[] = {
        {90, u.top, u.bottom, -u.right - 1, -u.left - 1},
        {180, -u.right - 1, -u.left - 1, -u.bottom - 1, -u.top - 1},
        {270, -u.bottom - 1, -u.top - 1, u.left, u.right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        std::vector<std::string> args = {"--angle", std::to_string(c.angle)};
        args.insert(args.end(), label.begin(), label.end());
        const Rendered r = render(args);
        EXPECT_NEAR(r.ink.left, c.left, kTolerance);
        EXPECT_NEAR(r.ink.right, c.right, kTolerance);
        EXPECT_NEAR(r.ink.top, c.top, kTolerance);
        EXPECT_NEAR(r.ink.bottom, c.bottom, kTolerance);
        // Edge pixels are covered differently after a turn, so the count may differ by a tenth.
        EXPECT_NEAR(r.ink.pixels, u.pixels, u.pixels / 10);
    }
}

TEST_F(LabelImageTest, MarkupErrorsAreDrawnAsPlainText) {
    // The brace is never closed. The same string drawn with --plain is the reference, and both
    // must agree to the pixel, so no tolerance is used.
    const Rendered broken = render({"x^{2 \\alpha"});
    const Rendered plain = render({"--plain", "x^{2 \\alpha"});
    EXPECT_TRUE(broken.geometry.fallback);
    EXPECT_NE(broken.warnings, "");
    EXPECT_EQ(broken.ink.left, plain.ink.left);
    EXPECT_EQ(broken.ink.right, plain.ink.right);
    EXPECT_EQ(broken.ink.top, plain.ink.top);
    EXPECT_EQ(broken.ink.bottom, plain.ink.bottom);
    EXPECT_EQ(broken.ink.pixels, plain.ink.pixels);
}

TEST_F(LabelImageTest, RunsAreDrawnInTheirColour) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int channel;  // 0 red, 1 green, 2 blue: the one that must dominate the ink
    };
    const Case cases[] = {
        {"\\color", {"--size", "30", "\\color{red}HH"}, 0},
        {"\\color rgb", {"--size", "30", "\\color[rgb]{0 0.8 0}HH"}, 1},
        {"--color", {"--size", "30", "--color", "#0000ff", "HH"}, 2},
        {"LaTeX in --color", {"--latex", "--size", "30", "--color", "red", "$x$"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rendered r = render(c.args);
        double sum[3] = {0, 0, 0};
        test::forEachInkPixel(r.image.get(), [&](int x, int y) {
            const unsigned char* p =
                cairo_image_surface_get_data(r.image.get()) + y * cairo_image_surface_get_stride(r.image.get()) + x * 4;
            // The sums are indexed red, green, blue like Case::channel, so the byte order is
            // reversed here. The transparent background adds nothing to them.
            sum[0] += p[2];  // ARGB32 is stored B, G, R, A on little-endian machines
            sum[1] += p[1];
            sum[2] += p[0];
        });
        for (int k = 0; k < 3; ++k)
            if (k != c.channel) {
                // The comparison is strict, so a picture without ink fails too: 0 is not greater
                // than 4 * 0.
                EXPECT_GT(sum[c.channel], 4 * sum[k]) << "channel " << k;
            }
    }
}

TEST_F(LabelImageTest, LatexFormulaInkFitsItsBox) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"fraction", {"--latex", "--size", "20", "$\\frac{a+b}{c}$"}},
        {"integral", {"--latex", "--size", "20", "$\\displaystyle \\int_0^1 x^2\\,dx$"}},
        {"two lines centred", {"--latex", "--halign", "center", "$x+y$", "a longer line"}},
        {"root, turned", {"--latex", "--angle", "90", "--valign", "middle", "$\\sqrt{x^2+1}$"}},
        {"AMS font", {"--latex", "--size", "20", "\\font\\msbm=msbm10 $\\hbox{\\msbm R}^n \\leq \\aleph_0$"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rendered r = render(c.args);
        expectInkInsideExtent(r);
        expectInkInsideCorners(r);
        EXPECT_EQ(r.warnings, "");
    }
    // The fraction's denominator hangs below the baseline the anchor is on.
    const Rendered fraction = render(cases[0].args);
    // Uses the first case again, so the fraction has to stay at the head of the table.
    EXPECT_GT(fraction.ink.bottom, 0);
    EXPECT_LT(fraction.ink.top, -10);
}

// Formulas of the packages the tree holds, in each family: each typesets, draws every font
// it uses without a warning, and its ink lies inside its extent (not always
// inside TeX's box: \cancelto's arrow reaches past it).
TEST_F(LabelImageTest, PackageFormulasDrawInsideTheirExtent) {
    // Passed on unsplit to --latex-package, so an entry can carry options after the name, as
    // mhchem does. Each render names just one package, which matters for \qty: siunitx and physics
    // both define it, with different arguments.
    struct Case {
        const char* package;
        const char* text;
    };
    const Case cases[] = {
        {"siunitx", "$\\SI{3}{\\meter\\per\\second}$"},
        {"siunitx", "\\si{kg.m/s^2}"},
        {"siunitx", "\\SI{1.5e3}{\\kilo\\gram}"},
        {"siunitx", "\\SIrange{10}{20}{\\celsius}"},
        {"siunitx", "\\qty{9.81}{\\meter\\per\\second\\squared}"},
        {"siunitx", "\\num{6.022e23}"},
        {"siunitx", "\\ang{12.5}"},
        {"mhchem=version=4", "\\ce{H2O + CO2 -> H2CO3}"},
        {"mhchem=version=4", "\\ce{SO4^2-}"},
        {"mhchem=version=4", "\\ce{^{14}_{6}C}"},
        {"mhchem=version=4", "\\ce{A <=>[\\Delta] B}"},
        {"bm", "$\\bm{\\alpha} + \\bm{x}$"},
        {"bm", "$\\bm{\\Gamma}_{\\bm{i}}$"},
        {"physics", "$\\dv{f}{x}$"},
        {"physics", "$\\pdv{f}{x}{y}$"},
        {"physics", "$\\abs{x} + \\norm{v}$"},
        {"physics", "$\\bra{a}\\ket{b}$"},
        {"physics", "$\\qty(\\frac{a}{b})^2$"},
        {"physics", "$\\grad\\phi + \\vb{v}$"},
        {"cancel", "$\\cancel{x}$"},
        {"cancel", "$\\bcancel{y} + \\xcancel{z}$"},
        {"cancel", "$\\cancelto{0}{x}$"},
        {"upgreek", "$\\upalpha + \\upbeta$"},
        {"upgreek", "$\\Upgamma\\upmu$"},
        {"sfmath", "$x^2 + \\alpha$"},
        {"sfmath", "$\\sum_i \\int f\\,dx$"},
    };
    for (const char* family : {"serif", "sans", "times", "palatino", "helvetica"})
        for (const Case& c : cases) {
            // The 26 formulas in 5 families make 130 renders, so the trace has to name family,
            // package and formula to identify a failure.
            SCOPED_TRACE(std::string(family) + ", " + c.package + ": " + c.text);
            const Rendered r =
                render({"--latex", "--size", "20", "--latex-family", family, "--latex-package", c.package, c.text});
            expectInkInsideExtent(r);
            EXPECT_EQ(r.warnings, "");
        }
}

TEST_F(LabelImageTest, BoxOptionOutlinesTheRotatedBox) {
    const Rendered r = render({"--box", "--angle", "30", "--size", "20", "label"});
    const unsigned char* data = cairo_image_surface_get_data(r.image.get());
    const int stride = cairo_image_surface_get_stride(r.image.get());
    // Midpoints of the four edges are stroked in the box colour (red).
    for (int i = 0; i < 4; ++i) {
        // The corners are relative to the anchor, so the anchor is added to get picture pixels.
        // The modulo closes the outline: edge 3 runs from corner 3 back to corner 0.
        const double mx = (r.geometry.xCorners[i] + r.geometry.xCorners[(i + 1) % 4]) / 2 + r.plan.anchorX;
        const double my = (r.geometry.yCorners[i] + r.geometry.yCorners[(i + 1) % 4]) / 2 + r.plan.anchorY;
        // The stroke is slanted and its midpoint rarely falls on a pixel centre, so the reddest
        // pixel of the 3 x 3 around it counts.
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = static_cast<int>(mx) + dx, y = static_cast<int>(my) + dy;
                best = std::max(best, static_cast<int>(data[y * stride + x * 4 + 2]));  // red
            }
        EXPECT_GT(best, 100) << "edge " << i;
    }
}

// The SVG file, rasterised on its own, shows the same ink as the PNG.
TEST_F(LabelImageTest, SvgShowsTheSameInkAsPng) {
    const TempDir temp("qvlabel-svg-test");
    const std::filesystem::path& dir = temp.path();
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"markup", {"--size", "24", "--angle", "20", "x^2 + \\alpha_i \\int"}},
        {"latex", {"--latex", "--size", "24", "$\\frac{a+b}{c}$"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LabelOptions options;
        std::string error;
        std::vector<std::string> args = {"--background", "none"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(parseArguments(args, options, error)) << error;
        // Vector output draws rules exactly; so must the raster it is
        // compared with.
        options.label.snapRules = false;
        std::ostringstream warnings;
        std::unique_ptr<Label> label = renderer.layOut(options.label, error, sink(warnings));
        ASSERT_TRUE(label) << error;
        PicturePlan plan;
        ASSERT_TRUE(renderer.planPicture(*label, options.picture, plan, error));
        const std::string svg = (dir / (std::string(c.name) + ".svg")).string();
        const std::string png = (dir / (std::string(c.name) + ".png")).string();
        ASSERT_TRUE(renderer.writePicture(svg, *label, options.picture, error)) << error;
        // The quotes keep a path with spaces in one piece. A missing rsvg-convert gives a nonzero
        // status and fails the test.
        const std::string command = "rsvg-convert -o '" + png + "' '" + svg + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // Cairo returns a surface in an error state, not null, when reading fails, so the status
        // is what has to be checked. This raw surface is released by hand below, unlike the
        // SurfacePtr.
        cairo_surface_t* raster = cairo_image_surface_create_from_png(png.c_str());
        ASSERT_EQ(cairo_surface_status(raster), CAIRO_STATUS_SUCCESS);
        SurfacePtr direct = renderer.rasterPicture(*label, options.picture, plan, error);
        ASSERT_TRUE(direct) << error;
        // Both boxes are in picture pixels, not moved to the anchor, so a label placed differently
        // within the two pictures fails as well.
        const InkBox a = inkBox(raster), b = inkBox(direct.get());
        EXPECT_NEAR(a.left, b.left, 1);
        EXPECT_NEAR(a.right, b.right, 1);
        EXPECT_NEAR(a.top, b.top, 1);
        EXPECT_NEAR(a.bottom, b.bottom, 1);
        EXPECT_NEAR(a.pixels, b.pixels, b.pixels / 10);
        cairo_surface_destroy(raster);
    }
}

TEST_F(LabelImageTest, OversizedPicturesAreRefused) {
    LabelOptions options;
    std::string error;
    ASSERT_TRUE(parseArguments({"--size", "5000", "--dpi", "600", "Wide label"}, options, error));
    std::ostringstream warnings;
    std::unique_ptr<Label> label = renderer.layOut(options.label, error, sink(warnings));
    // Layout has to succeed at this size; the refusal belongs to planning, before a surface of
    // that size would be created.
    ASSERT_TRUE(label);
    PicturePlan plan;
    EXPECT_FALSE(renderer.planPicture(*label, options.picture, plan, error));
    // Tied to both the wording and the limit, so a change to either has to be made here too.
    EXPECT_NE(error.find("the largest side is 16384"), std::string::npos) << error;
}

}  // namespace
}  // namespace qvlabel
