/*
 * Exercises the renderer from request to finished picture. A LabelRequest goes through layOut to
 * become a Label, which is then drawn into a Cairo context, planned and rasterised, encoded to
 * memory or written to a file. Results are checked from outside where possible: by ink on the
 * surface, by the bytes of the file, and by external PDF and PostScript tools. Other tests cover
 * refusals, typesetting formulas in one batch, and renderers working in parallel threads.
 */
#include "render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "render/PictureFile.hh"
#include "render/support/Ink.hh"

namespace qvrender {
namespace {

namespace fs = std::filesystem;

// Fields not set here keep LabelRequest's defaults, so a test states just what it varies.
LabelRequest request(Engine engine, std::vector<std::string> lines, double size = 20.0) {
    LabelRequest r;
    r.engine = engine;
    r.lines = std::move(lines);
    r.size = size;
    return r;
}

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// string, so callers need a check that fails on empty content.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output of a command (with its errors when asked), empty when it
// fails.
std::string commandOutput(const std::string& command, bool withErrors = false) {
    std::string out;
    // The redirection either merges the error stream into the output or discards it. A non-zero
    // exit status throws away what was read, so a missing tool and a failing one look the same to
    // the caller.
    if (std::FILE* p = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        if (pclose(p) != 0) out.clear();
    }
    return out;
}

// The surface holds ink, all of it inside the extent around the anchor
// (ax, ay), give or take anti-aliasing.
void expectInkWithin(cairo_surface_t* surface, const qvtex::TexRect& e, double ax, double ay) {
    // The ink box names the outermost inked pixels, inclusive, while the extent gives edges. A
    // last inked column of 59 ends at x = 60, hence the + 1 on the right and bottom. The extent is
    // relative to the anchor, so the anchor is added before comparing, with two pixels of slack on
    // every side.
    const test::InkBox ink = test::inkBox(surface);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, ax + e.left - 2);
    EXPECT_LE(ink.right + 1, ax + e.right + 2);
    EXPECT_GE(ink.top, ay + e.top - 2);
    EXPECT_LE(ink.bottom + 1, ay + e.bottom + 2);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own renderer and an
// empty folder. The process id in the folder's name keeps test processes running at the same time
// out of each other's files.
class RendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qvrender-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A function that returns a value cannot use ASSERT, so a failure is recorded here with its
    // reason and a null label is returned. Callers must still assert the label before they use it.
    std::unique_ptr<Label> layOut(const LabelRequest& r) {
        std::string error;
        std::unique_ptr<Label> label = renderer.layOut(r, error);
        EXPECT_TRUE(label) << error;
        return label;
    }

    // Files in the test folder, to show that a failure leaves none behind.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir;
    Renderer renderer;
};

// Each engine draws into a surface the caller owns, at the caller's anchor;
// its ink lies inside the extent the renderer reported, wherever the anchor.
TEST_F(RendererTest, DrawsEachEngineIntoTheCallersContextWithinItsExtent) {
    struct Case {
        const char* what;
        LabelRequest request;
        double x, y;
    };
    // The narrow case holds the single byte 0xE9, which is not valid UTF-8 on its own, so that
    // engine has to take text one byte per character. The array is not const because two requests
    // are adjusted below.
    Case cases[] = {
        {"wide", request(Engine::Wide, {"x^2 + \\alpha_i"}), 60, 70},
        {"narrow", request(Engine::Narrow, {"caf\xe9 \\beta"}), 30, 100},
        {"latex", request(Engine::Latex, {"$\\frac{a+b}{c}$"}), 100, 80},
    };
    // Rotation and centring both move the ink relative to the anchor, so the reported extent has
    // to account for them.
    cases[0].request.angle = 30;
    cases[2].request.halign = qvtex::TexHorzAlignCenter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Label> label = layOut(c.request);
        ASSERT_TRUE(label);
        SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200));
        cairo_t* cr = cairo_create(surface.get());
        cairo_translate(cr, 5, 5);  // the caller's transformation is honoured
        label->draw(cr, c.x, c.y);
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
        cairo_destroy(cr);
        cairo_surface_flush(surface.get());
        // The translation by 5 moves the anchor on the surface: the first case is drawn at (60,
        // 70) and its ink is looked for around (65, 75).
        expectInkWithin(surface.get(), label->geometry().extent, c.x + 5, c.y + 5);
        EXPECT_EQ(label->geometry().typesetByTex, c.request.engine == Engine::Latex);
    }
}

TEST_F(RendererTest, OutputFormatFollowsTheExtension) {
    struct Case {
        const char* name;
        const char* magic;
    };
    // Extensions match whatever their case, as .SVG and .Pdf show. EPS has a longer signature than
    // plain PostScript, which tells the two formats apart although both start with %!PS.
    const Case cases[] = {
        {"a.png", "\x89PNG\r\n"},         {"b.SVG", "<?xml"}, {"c.pdf", "%PDF-"},
        {"d.eps", "%!PS-Adobe-3.0 EPSF"}, {"e.ps", "%!PS"},   {"f.Pdf", "%PDF-"},
    };
    // A TrueType face: Cairo's PostScript writer leaks with CFF fonts.
    LabelRequest r = request(Engine::Wide, {"Hello"});
    r.font = "DejaVu Sans";
    std::unique_ptr<Label> label = layOut(r);
    ASSERT_TRUE(label);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(renderer.writePicture((dir / c.name).string(), *label, {}, error)) << error;
        // With a start position of 0, rfind tries the beginning of the file alone, so this is a
        // test for a prefix.
        EXPECT_EQ(readAll(dir / c.name).rfind(c.magic, 0), 0u);
    }
}

// A caller that writes the bytes itself gets what writePicture writes,
// whether or not the renderer flushes its files; the file is then whole and
// alone in its folder.
TEST_F(RendererTest, EncodedPicturesAreTheBytesOfTheWrittenFiles) {
    struct Case {
        const char* name;
        PictureFormat format;
        LabelRequest request;
    };
    const Case cases[] = {
        {"markup.png", PictureFormat::Png, request(Engine::Wide, {"x^2 + \\alpha"})},
        {"markup.svg", PictureFormat::Svg, request(Engine::Narrow, {"Pressure \\Delta p"})},
        {"formula.png", PictureFormat::Png, request(Engine::Latex, {"$\\frac{a}{b}$"})},
    };
    for (const bool flush : {true, false}) {
        RendererSettings settings;
        settings.flushPictures = flush;
        // The flush setting is given at construction, so each round needs a renderer of its own.
        Renderer own(settings);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (flush ? ", flushed" : ", left to the system"));
            std::string error;
            std::unique_ptr<Label> label = own.layOut(c.request, error);
            ASSERT_TRUE(label) << error;
            std::string bytes;
            ASSERT_TRUE(own.encodePicture(c.format, *label, {}, bytes, error)) << error;
            ASSERT_TRUE(own.writePicture((dir / c.name).string(), *label, {}, error)) << error;
            EXPECT_EQ(readAll(dir / c.name), bytes);
            // A missing file and an empty encoding would compare equal above, so the size shows
            // that there was a picture to compare.
            EXPECT_GT(bytes.size(), 100u);
        }
        // One file per case means that no temporary file was left beside the pictures.
        EXPECT_EQ(files().size(), std::size(cases));
        // The folder is emptied so that the second round cannot pass on files from the first and
        // its count starts from zero.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

TEST_F(RendererTest, UnknownExtensionsAreRefusedAndLeaveNoFile) {
    std::unique_ptr<Label> label = layOut(request(Engine::Wide, {"Hello"}));
    ASSERT_TRUE(label);
    // The last extension decides, so out.png.bak is refused. A file called just .png has no
    // extension by the rules of std::filesystem, which take a leading dot as part of the name.
    for (const char* name : {"out.txt", "out", "out.png.bak", "out.jpeg", ".png"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(renderer.writePicture((dir / name).string(), *label, {}, error));
        EXPECT_NE(error.find(".png, .svg, .pdf, .eps or .ps"), std::string::npos) << error;
    }
    EXPECT_TRUE(files().empty());
}

// PDF pages parse back: one page of the picture's size in points at the
// label's resolution, the label's words as text, every font embedded as a
// subset (glyphs stay glyphs).
TEST_F(RendererTest, PdfParsesBackWithTheTextAndEmbeddedFonts) {
    struct Case {
        const char* what;
        LabelRequest request;
        const char* text;
    };
    const Case cases[] = {
        {"markup", request(Engine::Wide, {"Pressure drop", "x^2"}), "Pressure drop"},
        {"latex", request(Engine::Latex, {"Energy $E=mc^2$"}), "Energy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Label> label = layOut(c.request);
        ASSERT_TRUE(label);
        const std::string path = (dir / "label.pdf").string();
        std::string error;
        ASSERT_TRUE(renderer.writePicture(path, *label, {}, error)) << error;
        // The plan gives the picture's size in pixels, from which the page size in points is
        // worked out below.
        PicturePlan plan;
        ASSERT_TRUE(renderer.planPicture(*label, {}, plan, error));

        // When pdfinfo is absent or fails, the output is empty and the search for "Pages:" fails
        // the test.
        const std::string info = commandOutput("pdfinfo '" + path + "'");
        int pages = 0;
        const size_t pagesAt = info.find("Pages:");
        ASSERT_NE(pagesAt, std::string::npos) << info;
        EXPECT_EQ(std::sscanf(info.c_str() + pagesAt, "Pages: %d", &pages), 1);
        EXPECT_EQ(pages, 1);
        double w = 0, h = 0;
        const size_t at = info.find("Page size:");
        ASSERT_NE(at, std::string::npos) << info;
        ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h), 2);
        // There are 72 points to the inch, so pixels times 72 over the resolution gives points: 96
        // pixels at 96 dpi make 72 points.
        EXPECT_NEAR(w, plan.width * 72.0 / c.request.dpi, 0.01);
        EXPECT_NEAR(h, plan.height * 72.0 / c.request.dpi, 0.01);

        EXPECT_NE(commandOutput("pdftotext '" + path + "' -").find(c.text), std::string::npos);

        const std::string fonts = commandOutput("pdffonts '" + path + "'");
        std::vector<std::string> rows;
        // pdffonts prints its headings, a rule of dashes, then one row per font. The scan starts
        // at the newline that ends the rule and takes the text after each newline; the final
        // newline has nothing after it and adds no row. Without a rule the search gives npos, the
        // loop never runs, and the assertion below reports the output.
        for (size_t line = fonts.find('\n', fonts.find("-----")); line != std::string::npos;
             line = fonts.find('\n', line + 1))
            if (line + 1 < fonts.size()) rows.push_back(fonts.substr(line + 1, fonts.find('\n', line + 1) - line - 1));
        ASSERT_FALSE(rows.empty()) << fonts;
        for (const std::string& row : rows) EXPECT_NE(row.find(" yes yes "), std::string::npos) << row;
    }
}

// Ghostscript reads the EPS and finds the label's ink inside the declared
// bounding box.
TEST_F(RendererTest, EpsIsReadBackWithInkInsideItsBoundingBox) {
    if (commandOutput("gs --version").empty()) GTEST_SKIP() << "ghostscript is not installed";
    std::unique_ptr<Label> label = layOut(request(Engine::Latex, {"$\\int_0^1 x\\,dx$"}));
    ASSERT_TRUE(label);
    const std::string path = (dir / "label.eps").string();
    std::string error;
    PictureRequest picture;
    // An opaque background would count as ink itself, and the box Ghostscript reports would then
    // be that of the whole picture.
    picture.background.alpha = 0;  // only the label inks
    ASSERT_TRUE(renderer.writePicture(path, *label, picture, error)) << error;
    const std::string eps = readAll(path);
    int llx = 0, lly = 0, urx = 0, ury = 0;
    const size_t at = eps.find("%%BoundingBox:");
    ASSERT_NE(at, std::string::npos);
    // In a scanf format %% stands for one percent sign, so four of them match the two in the file.
    // The numbers are the lower left corner, then the upper right.
    ASSERT_EQ(std::sscanf(eps.c_str() + at, "%%%%BoundingBox: %d %d %d %d", &llx, &lly, &urx, &ury), 4);
    EXPECT_NE(eps.find("%%EOF"), std::string::npos);

    // The bbox device reports on the error stream, so that stream has to be merged into the
    // output.
    const std::string ink = commandOutput("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=bbox '" + path + "'", true);
    int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
    const size_t found = ink.find("%%BoundingBox:");
    ASSERT_NE(found, std::string::npos) << ink;
    ASSERT_EQ(std::sscanf(ink.c_str() + found, "%%%%BoundingBox: %d %d %d %d", &ix0, &iy0, &ix1, &iy1), 4);
    // Strict comparisons reject an empty box, as a page without ink would give. The checks after
    // them allow one point for rounding to whole numbers.
    EXPECT_LT(ix0, ix1);
    EXPECT_LT(iy0, iy1);
    EXPECT_GE(ix0, llx - 1);
    EXPECT_GE(iy0, lly - 1);
    EXPECT_LE(ix1, urx + 1);
    EXPECT_LE(iy1, ury + 1);
}

// The PNG states the label's resolution in pixels per metre, in a chunk
// right after the header whose check sum holds.
TEST_F(RendererTest, PngRecordsTheResolution) {
    struct Case {
        double dpi;
        uint32_t perMetre;
    };
    // An inch is 0.0254 m, so the expected value is dpi / 0.0254 rounded to the nearest integer:
    // 96 gives 3779.53, stored as 3780, and 1 gives 39.37, stored as 39.
    const Case cases[] = {{96, 3780}, {300, 11811}, {72, 2835}, {1, 39}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        LabelRequest r = request(Engine::Wide, {"x"}, 10);
        r.dpi = c.dpi;
        std::unique_ptr<Label> label = layOut(r);
        ASSERT_TRUE(label);
        const fs::path path = dir / "label.png";
        std::string error;
        ASSERT_TRUE(renderer.writePicture(path.string(), *label, {}, error)) << error;
        const std::string png = readAll(path);
        // The signature (8 bytes) and the header chunk (4 length, 4 type, 13 data, 4 check sum)
        // take 33 bytes. The resolution chunk carries 9 bytes of data and so takes 21. This size
        // check makes the fixed offsets below valid.
        ASSERT_GT(png.size(), 33u + 21u);
        EXPECT_EQ(png.compare(33 + 4, 4, "pHYs"), 0);
        EXPECT_EQ(png.find("pHYs", 33 + 8), std::string::npos);  // once
        // Going through unsigned char prevents sign extension. 3780 is stored as 00 00 0E C4, and
        // C4 as a signed char would widen to FFFFFFC4 and spoil the whole word.
        const auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(png[i])); };
        // PNG stores its integers with the most significant byte first.
        const auto word = [&](size_t i) { return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3); };
        EXPECT_EQ(word(33), 9u);
        EXPECT_EQ(word(41), c.perMetre);
        EXPECT_EQ(word(45), c.perMetre);
        EXPECT_EQ(byte(49), 1u);  // metres
        // A chunk's check sum covers its type and data but not its length: 4 + 9 = 13 bytes from
        // offset 37, which ends at 50, where the sum is stored.
        EXPECT_EQ(word(50), crc32(0, reinterpret_cast<const Bytef*>(png.data() + 37), 13));
        // Cairo reads the file back whole.
        SurfacePtr back(cairo_image_surface_create_from_png(path.string().c_str()));
        EXPECT_EQ(cairo_surface_status(back.get()), CAIRO_STATUS_SUCCESS);
    }
    // Input that is no PNG has no header to put the chunk after, and is handed back unchanged.
    EXPECT_EQ(withResolution("not a png", 96), "not a png");
}

// A raster picture beyond the budget is refused before it is made; vector
// files of the same size are not raster and are written.
TEST_F(RendererTest, RasterPicturesStayWithinThePixelBudget) {
    RendererSettings settings;
    settings.pictureBudget = 10000;
    Renderer small(std::move(settings));
    std::string error;
    std::unique_ptr<Label> label = small.layOut(request(Engine::Wide, {"x"}, 10), error);
    ASSERT_TRUE(label) << error;
    struct Case {
        int width, height;
        bool fits;
    };
    // The budget limits the product of the sides and is inclusive: 100 x 100 is exactly 10000 and
    // fits, 101 x 100 is 10100 and does not, while a strip of 1 x 10000 is allowed.
    const Case cases[] = {{100, 100, true}, {101, 100, false}, {16384, 16384, false}, {1, 10000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        PictureRequest picture;
        picture.width = c.width;
        picture.height = c.height;
        PicturePlan plan;
        // Planning succeeds even for the sizes over the budget, because the budget applies when
        // pixels are made. Vector output uses no such pixels and can go ahead.
        ASSERT_TRUE(small.planPicture(*label, picture, plan, error)) << error;
        // Clearing the string ensures that a message found below comes from the raster calls.
        error.clear();
        EXPECT_EQ(bool(small.rasterPicture(*label, picture, plan, error)), c.fits);
        EXPECT_EQ(small.writePicture((dir / "a.png").string(), *label, picture, error), c.fits);
        if (!c.fits) {
            EXPECT_NE(error.find("exceeds the picture budget of 10000 pixels"), std::string::npos) << error;
        }
        EXPECT_TRUE(small.writePicture((dir / "a.svg").string(), *label, picture, error)) << error;
        // Removing a file that does not exist is no error, so this also serves the refused sizes.
        // A PNG is thus gone after every round, and the SVG, overwritten each time, is the one
        // file expected at the end.
        fs::remove(dir / "a.png");
    }
    EXPECT_EQ(files(), std::vector<std::string>{"a.svg"});
    // A pixel takes four bytes, so the default budget times four is the memory of the largest
    // default raster picture.
    EXPECT_LT(kDefaultPictureBudget * 4, int64_t(1) << 30);  // a default picture is well under 1 GiB

    PictureRequest huge;
    // The limit on a single side is separate from the pixel budget and is enforced earlier, when
    // the picture is planned.
    huge.width = kMaxPictureSide + 1;
    PicturePlan plan;
    EXPECT_FALSE(small.planPicture(*label, huge, plan, error));
}

// Each case puts one field out of range and expects the message to name that field, with every
// engine giving the same answer. NaN has cases of its own because every ordered comparison with it
// is false: a check written as "too small or too large" would let it through.
TEST_F(RendererTest, RequestsOutOfRangeAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double size, dpi, angle, red;
        const char* message;
    };
    const Case cases[] = {
        {"size 0", 0, 96, 0, 0, "size"},        {"size -3", -3, 96, 0, 0, "size"},
        {"size NaN", nan, 96, 0, 0, "size"},    {"size 1e9", 1e9, 96, 0, 0, "size"},
        {"dpi 0", 12, 0, 0, 0, "resolution"},   {"dpi NaN", 12, nan, 0, 0, "resolution"},
        {"angle inf", 12, 96, inf, 0, "angle"}, {"angle NaN", 12, 96, nan, 0, "angle"},
        {"colour 2", 12, 96, 0, 2, "colour"},   {"colour NaN", 12, 96, 0, nan, "colour"},
    };
    for (Engine engine : {Engine::Wide, Engine::Narrow, Engine::Latex})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            LabelRequest r = request(engine, {"x"}, c.size);
            r.dpi = c.dpi;
            r.angle = c.angle;
            r.colour.red = c.red;
            std::string error;
            EXPECT_FALSE(renderer.layOut(r, error));
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
}

// Formulas typeset together come out as typeset alone: the box TeX reports
// for the formula of tests/data, and TeX's own reason for one it rejects.
TEST_F(RendererTest, FormulasTypesetTogetherAreLaidOutFromTheCache) {
    const LabelRequest good = request(Engine::Latex, {"$\\frac{a+b}{c}$"});
    const LabelRequest bad = request(Engine::Latex, {"$\\foo$"});
    const LabelRequest markup = request(Engine::Wide, {"x^2"});
    // The batch accepts requests that are not for TeX and null pointers among the formulas, and
    // the call below shows that an empty batch is accepted too. One bad formula must not spoil the
    // good one typeset with it.
    typesetTogether({&good, &bad, &markup, nullptr});
    typesetTogether({});

    const std::unique_ptr<Label> label = layOut(good);
    ASSERT_TRUE(label);
    const qvlatex::TexRect& box = label->geometry().dviBox;
    // The y axis points down, so the negative top lies above the origin and the positive bottom
    // below it. The fraction is 576613 + 235932 = 812545 units tall.
    EXPECT_EQ(box.top, -576613);
    EXPECT_EQ(box.bottom, 235932);
    EXPECT_EQ(box.right, 1074346);
    std::string error;
    EXPECT_FALSE(renderer.layOut(bad, error));
    // The failure is read through a newly made parser, so it is not tied to the parser object that
    // met it. It is fetched directly after the failing layOut, before anything else is laid out.
    const qvlatex::LaTeXFailure failure = qvlatex::LaTeXParser().lastFailure();
    EXPECT_EQ(failure.kind, qvlatex::LaTeXTexError);
    EXPECT_NE(failure.message.find("! Undefined control sequence."), std::string::npos) << failure.message;
    EXPECT_TRUE(layOut(markup));
}

// Formulas in the AMS fonts, blackboard bold, fraktur, bold math and the text
// companion symbols are drawn, each inside its extent, with every font's
// outlines found.
TEST_F(RendererTest, DrawsAmsAndTextCompanionFonts) {
    const char* formulas[] = {
        "$\\mathbb{R}^n$",
        "$\\mathfrak{g}$",
        "$A \\Cap B$",
        "$a \\barwedge b$",
        "$\\gimel$",
        "$x \\ngeqq y$",
        "$\\boldsymbol{\\alpha}$",
        "\\textdegree",
        "\\texttrademark",
        "\\textmu",
        "\\textcelsius",
        "\\copyright",
        "\\pounds",
        "\\textbullet",
        "\\S",
        "\\P",
        "\\dag",
        "\\$",
        "$x_{\\textdegree}$",  // a text symbol in a subscript, from another design size
    };
    std::vector<LabelRequest> requests;
    for (const char* f : formulas) requests.push_back(request(Engine::Latex, {f}, 10.0));
    // The batch takes pointers into the vector above, so they are collected in a second loop, once
    // that vector has stopped growing. Adding a request later could move the elements and leave
    // the pointers dangling.
    std::vector<const LabelRequest*> all;
    for (const LabelRequest& r : requests) all.push_back(&r);
    typesetTogether(all);  // one TeX run for the table

    for (const LabelRequest& r : requests) {
        SCOPED_TRACE(r.lines[0]);
        std::vector<std::string> warnings;
        std::string error;
        std::unique_ptr<Label> label =
            renderer.layOut(r, error, [&](const std::string& line) { warnings.push_back(line); });
        ASSERT_TRUE(label) << error;
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the warnings themselves.
        EXPECT_EQ(warnings, std::vector<std::string>{});
        const double ax = 20, ay = 30;
        SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 50));
        cairo_t* cr = cairo_create(surface.get());
        label->draw(cr, ax, ay);
        cairo_destroy(cr);
        expectInkWithin(surface.get(), label->geometry().extent, ax, ay);
    }
}

// A formula whose font TeX set at 2,000 pt, drawn at 200 pt: its glyph would
// be tens of thousands of pixels per em, past what FreeType scales, so
// layOut warns that it is left out, and drawing it leaves the context usable.
// At 20 pt it is drawn, as an outline, without a warning.
TEST_F(RendererTest, GlyphsTooLargeToDrawAreWarnedAboutAndLeaveTheContextUsable) {
    struct Case {
        double size;
        bool warned;
    };
    // The two sizes stand on either side of the limit: the same formula at a tenth of the size has
    // a glyph with a tenth of the pixels per em.
    for (const Case& c : {Case{200, true}, Case{20, false}}) {
        SCOPED_TRACE(c.size);
        std::vector<std::string> warnings;
        std::string error;
        std::unique_ptr<Label> label =
            renderer.layOut(request(Engine::Latex, {"\\font\\huge=cmr10 at 2000pt \\huge W"}, c.size), error,
                            [&](const std::string& line) { warnings.push_back(line); });
        ASSERT_TRUE(label) << error;
        // The warning is recognised by a fixed part of its wording, so changing that text in the
        // renderer means changing it here. Other warnings are tolerated.
        const bool warned = std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
            return w.find("pixels per em at this size; they are left out") != std::string::npos;
        });
        EXPECT_EQ(warned, c.warned);
        SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64));
        cairo_t* cr = cairo_create(surface.get());
        label->draw(cr, 0, 64);
        // A Cairo context keeps its first error and ignores drawing from then on, so a good status
        // after the draw shows that the oversized glyph did not disable the caller's context. Ink
        // is not checked, as the large size has none to offer.
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
        cairo_destroy(cr);
    }
}

// Renderers in parallel threads draw exactly what one renderer draws alone.
TEST(RendererThreads, SeveralRenderersDrawInParallelAsAlone) {
    // Each thread has a renderer of its own, so what is tested is the state that separate
    // renderers share in the process, not one renderer used from several threads.
    const std::vector<LabelRequest> requests = {
        request(Engine::Wide, {"x^2 + \\alpha"}),
        request(Engine::Narrow, {"\\bf bold \\it y_i"}),
        request(Engine::Latex, {"$\\sqrt{x}$"}),
    };
    // Returns the raw pixels of a request, or the error text when a step fails. A failure in a
    // thread then shows as a difference from the picture drawn alone.
    const auto draw = [&](Renderer& renderer, const LabelRequest& r) {
        std::string error, pixels;
        std::unique_ptr<Label> label = renderer.layOut(r, error);
        PicturePlan plan;
        if (!label || !renderer.planPicture(*label, {}, plan, error)) return error;
        SurfacePtr image = renderer.rasterPicture(*label, {}, plan, error);
        if (!image) return error;
        const unsigned char* data = cairo_image_surface_get_data(image.get());
        return pixels.assign(reinterpret_cast<const char*>(data),
                             size_t(cairo_image_surface_get_stride(image.get())) * plan.height);
    };
    std::vector<std::string> alone;
    {
        // This renderer is destroyed at the end of the block, before any thread starts, so the
        // reference pictures come from undisturbed drawing.
        Renderer renderer;
        for (const LabelRequest& r : requests) alone.push_back(draw(renderer, r));
    }
    constexpr int kThreads = 4;
    // The outer vector gets its full size before the threads start, and each thread appends to its
    // own element, so no lock is needed.
    std::vector<std::vector<std::string>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The requests are rotated by the thread's number: thread 0 draws 0, 1, 2 and thread 1
            // draws 1, 2, 0. Different engines therefore tend to be at work at the same moment.
            Renderer renderer;
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < requests.size(); ++i) drawn[t].push_back(draw(renderer, requests[(i + t) % 3]));
        });
    // All threads must have ended before their results are read.
    for (std::thread& t : threads) t.join();
    // Picture k of thread t belongs to request (k + t) % 3, the rotation used when drawing. For
    // thread 1, k = 4 is the second picture of the second round, and both formulas give request 2.
    for (int t = 0; t < kThreads; ++t)
        for (size_t k = 0; k < drawn[t].size(); ++k) EXPECT_EQ(drawn[t][k], alone[(k + t) % 3]) << t << " " << k;
}

}  // namespace
}  // namespace qvrender
