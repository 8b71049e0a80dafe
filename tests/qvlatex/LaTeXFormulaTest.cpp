// Formulas as users write them: AMS mathematics, AMS symbols and text-companion
// symbols, with no \usepackage, typeset by the real engine.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvlatex/DVIParser.h"
#include "qvlatex/LaTeXParser.h"

namespace qvlatex {
namespace {

// Where a formula's ink is, relative to its box's reference point. The bounds
// special follows the box on the page: TeX stands at the box's left edge, one
// depth below its baseline, when it writes it.
class InkSink : public NullDVICallbacks {
  public:
    void beginPage(int& h, int& v) override {
        h_ = &h;
        v_ = &v;
    }
    void makeFont(const char* name, int k, int, int) override { names_[k] = name; }
    void setFont(int k) override { font_ = k; }
    void drawChar(int h, int v, unsigned char) override { marks_.push_back({h, v, names_[font_]}); }
    void drawWideChar(int h, int v, unsigned int) override { marks_.push_back({h, v, names_[font_]}); }
    void drawRule(int h, int v, int, int) override { marks_.push_back({h, v, "rule"}); }
    void doSpecial(const unsigned char* bytes, int length) override {
        if (std::string(reinterpret_cast<const char*>(bytes), size_t(length)).rfind("bounds:", 0) == 0 && h_) {
            boundsH_ = *h_;
            boundsV_ = *v_;
        }
    }

    struct Mark {
        int h, v;
        std::string font;
    };
    // Marks relative to the reference point of box.
    std::vector<Mark> marks(const TexRect& box) const {
        std::vector<Mark> result;
        for (const Mark& m : marks_) result.push_back({m.h - boundsH_, m.v - (boundsV_ - box.bottom), m.font});
        return result;
    }

  private:
    int* h_ = nullptr;
    int* v_ = nullptr;
    int boundsH_ = 0, boundsV_ = 0;
    int font_ = -1;
    std::map<int, std::string> names_;
    std::vector<Mark> marks_;
};

struct DestroyDVI {
    void operator()(DVI* dvi) const { LaTeXParser().destroyDVI(dvi); }
};

// Typesets text; an empty pointer when TeX rejects it.
std::unique_ptr<DVI, DestroyDVI> typeset(const std::string& text) {
    const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(text.c_str())};
    DVI* out = nullptr;
    LaTeXParser().parse(strings, 1, &out, HAlignCenter);
    return std::unique_ptr<DVI, DestroyDVI>(out);
}

struct Case {
    const char* text;
    const char* fontPrefix;  // a font whose glyphs must be among the ink, or "" for any
};

// Every mark lies within the box (a glyph's reference point on or inside its
// edges), and some mark comes from a font named fontPrefix...
void expectInkInside(const Case& c) {
    SCOPED_TRACE(c.text);
    const auto dvi = typeset(c.text);
    ASSERT_TRUE(dvi) << "TeX rejected it";
    const TexRect box = LaTeXParser().getExtents(*dvi);
    EXPECT_GT(box.right, 2);
    InkSink sink;
    DVIParser(sink).process(*dvi);
    const std::vector<InkSink::Mark> marks = sink.marks(box);
    ASSERT_FALSE(marks.empty()) << "no ink";
    bool fontSeen = false;
    for (const InkSink::Mark& m : marks) {
        EXPECT_GE(m.h, box.left) << m.font;
        EXPECT_LE(m.h, box.right) << m.font;
        EXPECT_GE(m.v, box.top) << m.font;
        EXPECT_LE(m.v, box.bottom) << m.font;
        fontSeen = fontSeen || m.font.rfind(c.fontPrefix, 0) == 0;
    }
    EXPECT_TRUE(fontSeen) << "no glyph from " << c.fontPrefix;
}

TEST(LaTeXFormulaTest, AmsMathematicsTypesetsWithoutUsepackage) {
    const Case cases[] = {
        {"$\\text{if } x > 0$", "cmr"},
        {"$\\begin{matrix} a & b \\\\ c & d \\end{matrix}$", "cmmi"},
        {"$\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}$", "cmex"},
        {"$\\begin{bmatrix} 1 & 0 \\\\ 0 & 1 \\end{bmatrix}$", "cmr"},
        {"$f(x) = \\begin{cases} 1 & x > 0 \\\\ 0 & \\text{otherwise} \\end{cases}$", "cmex"},
        {"$\\begin{aligned} a &= b + c \\\\ d &= e \\end{aligned}$", "cmmi"},
        {"$\\begin{gathered} a = b \\\\ c = d \\end{gathered}$", "cmmi"},
        {"$\\begin{alignedat}{2} a &= b &\\quad c &= d \\end{alignedat}$", "cmmi"},
        {"$\\left(\\begin{smallmatrix} a & b \\\\ c & d \\end{smallmatrix}\\right)$", "cmmi7"},
        {"$\\sum_{\\begin{subarray}{l} i \\in I \\\\ j < i \\end{subarray}} x_{ij}$", "cmex"},
        {"$\\dfrac{a}{b} + \\tfrac{1}{2}$", "cmmi"},
        {"$\\cfrac{1}{1 + \\cfrac{1}{x}}$", "cmmi"},
        {"$\\genfrac{[}{]}{0pt}{}{n}{k}$", "cmmi"},
        {"$\\binom{n}{k} \\dbinom{n}{k}$", "cmex"},
        {"$\\boldsymbol{\\alpha} + \\pmb{x}$", "cmmib"},
        {"$\\operatorname{sgn}(x)$", "cmr"},
        {"$A \\xrightarrow{f} B$", "cmsy"},
        {"$\\sum_{\\substack{0 < i < m \\\\ 0 < j < n}} P(i, j)$", "cmex"},
        {"$\\overset{!}{=} \\underset{x}{\\max}$", "cmr"},
        {"$\\boxed{E = mc^2}$", "rule"},
        {"$\\iint_D f \\, dA + \\iiint_V g \\, dV$", "cmex"},
    };
    for (const Case& c : cases) expectInkInside(c);
}

TEST(LaTeXFormulaTest, AmsSymbolsComeFromTheAmsFonts) {
    const Case cases[] = {
        {"$\\mathbb{R}^n$", "msbm"},   {"$\\mathfrak{g}$", "eufm"}, {"$A \\Cap B \\Cup C$", "msam"},
        {"$a \\barwedge b$", "msam"},  {"$\\gimel$", "msbm"},       {"$a \\ngeqq b$", "msbm"},
        {"$a \\lvertneqq b$", "msbm"},
    };
    for (const Case& c : cases) expectInkInside(c);
}

TEST(LaTeXFormulaTest, TextCompanionSymbolsComeFromTheTs1Fonts) {
    const Case cases[] = {
        {"\\$", "tcrm"},
        {"\\S", "tcrm"},
        {"\\P", "tcrm"},
        {"\\dag", "tcrm"},
        {"\\pounds", "tcrm"},
        {"\\copyright", "tcrm"},
        {"\\textbullet", "tcrm"},
        {"\\textdegree", "tcrm"},
        {"\\texttrademark", "tcrm"},
        {"\\textmu", "tcrm"},
        {"\\textcelsius", "tcrm"},
        {"\\textbf{\\S 3}", "tcbx"},
        {"\\textit{\\pounds 5}", "tcti"},
        {"$x^{\\text{\\textdegree}}$", "tcrm0700"},
    };
    for (const Case& c : cases) expectInkInside(c);
}

}  // namespace
}  // namespace qvlatex
