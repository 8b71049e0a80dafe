// The shortest use of the installed library without a drawing backend:
// measure a plot label through metrics of one's own, typeset a LaTeX formula
// and read its size back. Exits non-zero when the formula yields no DVI, for
// example when the library cannot find its TeX tree.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "qvgraphics_version.h"
#include "qvlatex/LaTeXParser.h"
#include "qvtex/QVTexParser.h"

namespace {

// Every character as wide as 0.6 em of a font of fixed proportions.
class FixedMetrics : public qvtex::AbstractFontMetrics {
  public:
    // Converts points to pixels once, here: at 12 points, size becomes 12 * 100 / 72, about 16.67
    // pixels, and the casts below cut fractions off, so the ascent is 13 and the descent 3.
    void setFont(qvtex::FontInfo* font) override { size = font->getPointSize() * getPixelsPerPoint(); }
    double getPixelsPerPoint() override { return 100.0 / 72.0; }
    int32_t getCapMetric() override { return static_cast<int32_t>(size * 0.7); }
    int32_t getDescent() override { return static_cast<int32_t>(size * 0.2); }
    // Counts bytes, not characters: a two-byte UTF-8 character measures twice as wide as an ASCII
    // letter.
    int32_t getStringWidth(const std::string& text) override { return static_cast<int32_t>(text.size() * size * 0.6); }
    int32_t getAscent() override { return static_cast<int32_t>(size * 0.8); }
    int32_t getLineSpacing() override { return static_cast<int32_t>(size * 1.2); }

  private:
    // Pixel size of the font selected last. Until setFont runs it is zero, and so is every metric
    // derived from it.
    double size = 0;
};

class PlainStrings : public qvtex::TexStrUtil {
  public:
    char* prepareText(char* text) override { return text; }
    // As strchr does, a search for 0 gives the terminator rather than null.
    char* findChar(char* text, int32_t ch) override { return std::strchr(text, ch); }
    int32_t isSpace(int32_t ch) override { return ch == ' ' || ch == '\t'; }
};

class PrintingWarner : public qvtex::Warner {
  public:
    // The format must take two strings, the message first and then the text.
    void warnWithDetail(const char* format, const char* message, const char* text) override {
        std::fprintf(stderr, format, message, text);
        std::fputc('\n', stderr);
    }
    void warnWithText(const char* format, const char* text) override {
        std::fprintf(stderr, format, text);
        std::fputc('\n', stderr);
    }
    void warnMessage(const char* message) override { std::fprintf(stderr, "%s\n", message); }
};

}  // namespace

// Returns the exit status. Kept apart from main so that exceptions from the constructors here
// reach its handler too.
int run() {
    std::printf("qvgraphics %s (headers %s)\n", qvgraphics::libraryVersionString(), QVGRAPHICS_VERSION_STRING);

    PlainStrings strings;
    PrintingWarner warner;
    FixedMetrics metrics;
    // The parser receives pointers to both helpers, so they are declared before it and destroyed
    // after it.
    qvtex::QVTexParser labels(&strings, &warner, true);
    qvtex::FontInfo font;
    font.setName("DejaVu Sans");
    font.setSize(12);
    const char* label[] = {"x^2 + \\alpha_{i}"};
    bool fallback = false;
    qvtex::TexRect extent{};
    labels.GetQVTexExtent(&metrics, label, 1, true, &font, qvtex::TexHorzAlignLeft, qvtex::TexVertAlignBaseline,
                          &fallback, 0.0, &extent);
    std::printf("label  %s: left %d top %d right %d bottom %d (px)\n", label[0], extent.left, extent.top, extent.right,
                extent.bottom);

    qvlatex::LaTeXParser latex;
    const unsigned char* formula[] = {reinterpret_cast<const unsigned char*>("$\\int_0^1 x^2\\,dx = \\frac{1}{3}$")};
    qvlatex::DVI* dvi = nullptr;
    if (latex.parse(formula, 1, &dvi, qvlatex::HAlignLeft) != 1 || dvi == nullptr) {
        std::fprintf(stderr, "the formula gave no DVI\n");
        return 1;
    }
    const qvlatex::TexRect box = latex.getExtents(*dvi);
    // The box is held by value, so the DVI can go before the sizes are printed.
    latex.destroyDVI(dvi);
    // TeX counts 65536 scaled points to the point. The top is negative above the baseline, hence
    // the sign change: -655360 prints as a height of 10.00.
    std::printf("formula %s: width %.2f pt, height %.2f pt, depth %.2f pt\n", formula[0], box.right / 65536.0,
                -box.top / 65536.0, box.bottom / 65536.0);
    // A width of 0 means no bounds were found and 2 is the smallest width reported otherwise, so
    // only a wider box passes.
    return extent.right > 0 && box.right > 2 ? 0 : 1;
}

int main() {
    try {
        return run();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
