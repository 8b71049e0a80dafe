// The fonts a markup label's characters are drawn in: symbols and Greek in
// the label's own font unless TeX's are asked for, and minus signs for tick
// labels.
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "render/Renderer.h"

namespace qvrender {
namespace {

constexpr int kWidth = 200, kHeight = 80;

struct Drawn {
    std::string pixels;
    int width = 0;  // of the extent
};

Drawn draw(Renderer& renderer, const LabelRequest& r) {
    std::string error;
    std::unique_ptr<Label> label = renderer.layOut(r, error);
    EXPECT_TRUE(label) << error;
    if (!label) return {};
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight));
    cairo_t* cr = cairo_create(surface.get());
    label->draw(cr, 10, 55);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    const qvtex::TexRect& e = label->geometry().extent;
    return {std::string(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface.get())),
                        size_t(cairo_image_surface_get_stride(surface.get())) * kHeight),
            e.right - e.left};
}

LabelRequest request(Engine engine, const std::string& line) {
    LabelRequest r;  // the defaults, but for the text
    r.engine = engine;
    r.lines = {line};
    r.font = "DejaVu Sans";
    r.size = 24;
    return r;
}

// Each case draws a label and the text it should look like, written out.
struct Case {
    const char* what;
    LabelRequest label;
    LabelRequest lookAlike;
    bool same;
};

void check(const Case* cases, size_t count) {
    Renderer renderer;
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const Drawn label = draw(renderer, c.label), lookAlike = draw(renderer, c.lookAlike);
        ASSERT_FALSE(label.pixels.empty());
        EXPECT_EQ(label.pixels == lookAlike.pixels, c.same);
        if (c.same) {
            EXPECT_EQ(label.width, lookAlike.width);
        }
    }
}

LabelRequest withTexFonts(LabelRequest r) {
    r.texFonts = true;
    return r;
}

LabelRequest withMinusSigns(LabelRequest r) {
    r.minusSigns = true;
    return r;
}

// By default Greek and symbols come from the label's font, as the same
// characters typed in; TeX's fonts draw them otherwise.
TEST(LabelFontsTest, SymbolsComeFromTheLabelsFontUnlessTexFontsAreAsked) {
    const Case cases[] = {
        {"alpha", request(Engine::Wide, "a \\alpha\\beta"), request(Engine::Wide, "a \xCE\xB1\xCE\xB2"), true},
        {"arrow and infinity", request(Engine::Wide, "\\rightarrow\\infty"),
         request(Engine::Wide, "\xE2\x86\x92\xE2\x88\x9E"), true},
        {"TeX's alpha", withTexFonts(request(Engine::Wide, "a \\alpha\\beta")),
         request(Engine::Wide, "a \xCE\xB1\xCE\xB2"), false},
        // The narrow engine names the Symbol font for its symbols; they are
        // drawn as the characters they stand for, in the label's font.
        {"narrow alpha", request(Engine::Narrow, "a \\alpha\\beta"), request(Engine::Wide, "a \xCE\xB1\xCE\xB2"), true},
        {"narrow arrow and infinity", request(Engine::Narrow, "\\rightarrow\\infty"),
         request(Engine::Wide, "\xE2\x86\x92\xE2\x88\x9E"), true},
        {"narrow TeX alpha", withTexFonts(request(Engine::Narrow, "a \\alpha\\beta")),
         request(Engine::Wide, "a \xCE\xB1\xCE\xB2"), false},
    };
    check(cases, std::size(cases));
}

// A hyphen-minus before a digit becomes a minus sign when asked, measured as
// drawn; other hyphens, and labels that do not ask, stay as they are.
TEST(LabelFontsTest, MinusSignsBeforeDigitsWhenAsked) {
    const char* minusThree =
        "10^{\xE2\x88\x92"
        "3}";
    const Case cases[] = {
        {"exponent", withMinusSigns(request(Engine::Wide, "10^{-3}")), request(Engine::Wide, minusThree), true},
        {"narrow exponent", withMinusSigns(request(Engine::Narrow, "10^{-3}")), request(Engine::Wide, minusThree),
         true},
        {"negative number", withMinusSigns(request(Engine::Wide, "-0.5")),
         request(Engine::Wide,
                 "\xE2\x88\x92"
                 "0.5"),
         true},
        {"not asked", request(Engine::Wide, "10^{-3}"), request(Engine::Wide, minusThree), false},
        {"hyphen before a letter", withMinusSigns(request(Engine::Wide, "x-y")), request(Engine::Wide, "x-y"), true},
        {"hyphen before a space", withMinusSigns(request(Engine::Wide, "a - 2")), request(Engine::Wide, "a - 2"), true},
        {"hyphen at the end", withMinusSigns(request(Engine::Wide, "2-")), request(Engine::Wide, "2-"), true},
    };
    check(cases, std::size(cases));
}

}  // namespace
}  // namespace qvrender
