// Bad input to the font code: broken font files, lying metric files, damaged
// DVI font definitions, absurd sizes and huge texts. Each gets a clear error
// or a bounded fallback; nothing crashes and memory stays bounded.

#include <cairo-svg.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvlatex/support/DviWriter.hh"
#include "render/CairoPackagePainter.hh"
#include "render/DviPainter.hh"
#include "render/Label.hh"

namespace qvrender {
namespace fs = std::filesystem;
namespace {

using qvtex::TexFontAngleNormal;
using qvtex::TexFontWeightNormal;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

class BadFontInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("badfontinput-" + std::to_string(getpid()));
        fs::create_directories(folder);
        dejaVu = readAll(fonts.mapping.map("DejaVu Sans", TexFontWeightNormal, TexFontAngleNormal).file);
        ASSERT_GT(dejaVu.size(), 10000u);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }

    // Lays out, measures and draws a run in the face of file, to a picture
    // and to SVG; the cairo contexts must end without error.
    void drawWith(const std::string& file) {
        MappedFont font;
        font.file = file;
        const std::vector<uint32_t> codes = {'A', 'V', 'x', 0x3B1, 0xF0000};
        for (RunShaping shaping : {RunShaping::PerCharacter, RunShaping::Shaped}) {
            const GlyphRun run = fonts.glyphs.layout(font, TexFontWeightNormal, TexFontAngleNormal, codes, 40, shaping);
            EXPECT_TRUE(std::isfinite(run.advance));
            const FaceExtents e = fonts.glyphs.extents(font, 40);
            EXPECT_TRUE(std::isfinite(e.ascent) && std::isfinite(e.descent) && std::isfinite(e.capHeight));
            cairo_surface_t* surfaces[] = {cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64),
                                           cairo_svg_surface_create_for_stream(discard, nullptr, 64, 64)};
            for (cairo_surface_t* surface : surfaces) {
                cairo_t* cr = cairo_create(surface);
                cairo_move_to(cr, 4, 40);
                showRun(cr, run, 40, fonts.faces);
                EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
                cairo_destroy(cr);
                cairo_surface_finish(surface);
                cairo_surface_destroy(surface);
            }
        }
    }

    std::vector<std::string> notices;
    FontSystem fonts{{}, "windows-1252", [this](const std::string& n) { notices.push_back(n); }};
    fs::path folder;
    std::string dejaVu;
};

TEST_F(BadFontInputTest, BrokenFontFilesOpenNoFaceOrOneThatStillDraws) {
    std::string noTables = dejaVu;
    for (size_t i = 12; i < 400; ++i) noTables[i] = '\xFF';  // the table directory
    std::string noise(5000, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    struct Case {
        const char* what;
        std::string file;
        bool mayOpen;  // FreeType may accept what it can read of it
    };
    const Case cases[] = {
        {"missing", (folder / "missing.ttf").string(), false},
        {"empty", write("empty.ttf", "").string(), false},
        {"text", write("text.ttf", "this is not a font\n").string(), false},
        {"noise", write("noise.ttf", noise).string(), false},
        {"Type 1 noise", write("noise.pfb", "\x80\x01" + noise).string(), false},
        {"truncated", write("truncated.ttf", dejaVu.substr(0, 4096)).string(), true},
        {"broken table directory", write("tables.ttf", noTables).string(), true},
        {"half", write("half.ttf", dejaVu.substr(0, dejaVu.size() / 2)).string(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FT_Face face = fonts.faces.face(c.file);
        if (!c.mayOpen) {
            EXPECT_EQ(face, nullptr);
            EXPECT_EQ(fonts.faces.cairoFace(face), nullptr);
        }
        drawWith(c.file);
    }
}

// A metric file whose header lies is refused, and the DVI painter moves h by
// the outlines' own widths instead (cmr10's a: 500/1000 em, where TeX's
// metrics say 327681 at 10 pt). Absurd font sizes and endless font
// definitions of a damaged DVI are drawn bounded.
TEST_F(BadFontInputTest, LyingMetricFilesAndDamagedFontDefinitionsAreBounded) {
    std::string tfm = readAll(TexFontFiles().metrics("cmr10"));
    ASSERT_GT(tfm.size(), 100u);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string longer = tfm, shorter = tfm, wider = tfm;
    longer[1] = static_cast<char>(longer[1] + 8);  // length in words past the end
    shorter.resize(tfm.size() - 40);
    wider[7] = '\xFF';  // last character 255: sizes no longer add up
    const Case cases[] = {{"length past the end", longer}, {"cut short", shorter}, {"sizes do not add up", wider}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("cmr10.tfm", c.bytes);
        FontSystem lied({folder}, "windows-1252", {});
        qvlatex::test::DviWriter w;
        w.pre().bop().fntDef(1, 0, 655360, 655360, "", "cmr10").fntNum(0).setChar('a').setChar('b');
        w.fntDef(4, 1, 0x7FFFFFFF, 655360, "", "cmr10").fntNum(1).setChar('a');
        w.fntDef(4, 2, -655360, 655360, "", "cmr10").fntNum(2).setChar('a');
        for (uint32_t k = 3; k < 3 + 2 * DviPainter::kMaxFonts; ++k) w.fntDef(4, k, 655360, 655360, "", "cmr10");
        w.eop().post();
        DviPainter painter(lied);
        painter.collect(*w.dvi());
        ASSERT_EQ(painter.glyphs().size(), 4u);
        EXPECT_EQ(painter.glyphs()[0].width, 327680);
        // The two sizes TeX cannot make are refused apart.
        EXPECT_EQ(painter.fontsWithoutMetrics().size(), DviPainter::kMaxFonts - 2);
        EXPECT_EQ(painter.fontsWithBadSizes().size(), 2u);
        EXPECT_TRUE(painter.fontsWithoutOutlines().empty());
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
        cairo_t* cr = cairo_create(surface);
        painter.paint(cr, 0, 0, 1.0 / 65536);
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}

// Labels with absurd sizes, an unknown family or huge texts: a clear error or
// a label that draws, with a bounded number of warnings.
TEST_F(BadFontInputTest, AbsurdSizesFamiliesAndTextsGiveAnErrorOrABoundedLabel) {
    std::string unknownCharacters;
    for (uint32_t c = 0xF0000; c < 0xF0000 + 5000; ++c) {
        unknownCharacters += static_cast<char>(0xF0 | (c >> 18));
        unknownCharacters += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        unknownCharacters += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        unknownCharacters += static_cast<char>(0x80 | (c & 0x3F));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Engine engine;
        std::string font;
        double size;
        std::string text;
    };
    std::vector<Case> cases;
    for (Engine engine : {Engine::Wide, Engine::Narrow, Engine::Latex})
        for (double size : {0.0, -12.0, nan, 1e9, inf, 1e-300})
            cases.push_back({"size", engine, "DejaVu Sans", size, engine == Engine::Latex ? "$x^2$" : "AV\\alpha"});
    cases.push_back({"unknown family", Engine::Wide, "No Such Family Qv", 12, "AV"});
    cases.push_back({"a million characters", Engine::Wide, "DejaVu Sans", 12, std::string(1000000, 'a')});
    cases.push_back({"characters no font has", Engine::Wide, "DejaVu Sans", 12, unknownCharacters});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.size) + " engine " +
                     std::to_string(static_cast<int>(c.engine)));
        LabelRequest request;
        request.engine = c.engine;
        request.font = c.font;
        request.size = c.size;
        request.interpret = c.text.size() < 100;
        request.lines = {c.text};
        std::vector<std::string> warnings;
        std::string error;
        std::unique_ptr<Label> label = makeLabel(
            request, fonts, [&warnings](const std::string& w) { warnings.push_back(w); }, error);
        EXPECT_TRUE(warnings.empty());
        if (!label) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // No wider than its characters at the largest size drawn.
        const qvtex::TexRect& e = label->geometry().extent;
        const double bound = 2.0 * kMaxPixelsPerEm * static_cast<double>(c.text.size());
        EXPECT_LE(e.left, e.right);
        EXPECT_LE(e.top, e.bottom);
        EXPECT_LT(std::max(std::abs(double(e.left)), std::abs(double(e.right))), bound);
        EXPECT_LT(std::max(std::abs(double(e.top)), std::abs(double(e.bottom))), bound);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
        cairo_t* cr = cairo_create(surface);
        label->draw(cr, 4, 40);
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // The family once, the missing characters a bounded number of times.
    EXPECT_EQ(notices.size(), FontMapping::kMaxMissingNotices + 2);
}

}  // namespace
}  // namespace qvrender
