// Formulas of the packages the installation's tree holds besides the
// formula class's: each typesets with its package and sets its glyphs in the
// fonts that package selects.
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvlatex/DVIParser.h"
#include "qvlatex/LaTeXParser.h"

namespace qvlatex {
namespace {

// The names of the fonts a DVI defines.
class FontNames : public NullDVICallbacks {
  public:
    void makeFont(const char* name, int, int, int) override { names.insert(name); }
    std::set<std::string> names;
};

std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += n + " ";
    return text;
}

TEST(LaTeXPackagesTest, EachPackageTypesetsInTheFontsItSelects) {
    // Computer Modern, the AMS fonts, the text companion and LaTeX's line
    // font: what the class sets text, mathematics and drawn lines in.
    const char* const kClassFonts = "(cm|msam|msbm|eu|tc)[a-z]*[0-9]+|linew?10";
    struct Case {
        const char* package;
        const char* text;
        const char* fonts;     // every font the DVI names matches this
        const char* required;  // and this one is among them
    };
    const Case cases[] = {
        {"siunitx", "$\\SI{3}{\\meter\\per\\second}$", kClassFonts, "cmr10"},
        {"siunitx", "\\si{kg.m/s^2}", kClassFonts, "cmr10"},
        // An upright micro sign from the text companion.
        {"siunitx", "\\SI{5}{\\micro\\ohm}", kClassFonts, "tcrm1000"},
        {"mhchem=version=4", "\\ce{H2O + CO2 -> H2CO3}", kClassFonts, "cmsy10"},
        {"mhchem=version=4", "\\ce{SO4^2-}", kClassFonts, "cmr7"},
        {"bm", "$\\bm{\\alpha}$", kClassFonts, "cmmib10"},
        {"bm", "$\\bm{+}$", kClassFonts, "cmbx10"},
        {"physics", "$\\dv{f}{x}$", kClassFonts, "cmmi7"},  // an in-line fraction
        {"physics", "$\\abs{x}$", kClassFonts, "cmsy10"},
        {"cancel", "$\\cancel{x}$", kClassFonts, "line10"},  // the stroke
        // Upright Greek from the Euler fonts.
        {"upgreek", "$\\upalpha$", "eurm10", "eurm10"},
        // Sans-serif text and letters in mathematics.
        {"sfmath", "$x + y$", "cmss(i)?[0-9]+|cmr[0-9]+", "cmssi10"},
        {"sfmath", "\\textsf{A}", "cmss[0-9]+", "cmss10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.package) + ": " + c.text);
        const LaTeXSetting setting{{c.package}, ""};
        const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(c.text)};
        DVI* dvi = nullptr;
        LaTeXParser parser;
        ASSERT_EQ(parser.parse(strings, 1, &dvi, HAlignCenter, setting), 1) << parser.lastFailure().message;
        FontNames fonts;
        DVIParser(fonts).process(*dvi);
        const TexRect box = parser.getExtents(*dvi);
        parser.destroyDVI(dvi);
        EXPECT_GT(box.right, 2);
        ASSERT_FALSE(fonts.names.empty());
        const std::regex allowed(c.fonts);
        for (const std::string& name : fonts.names) {
            EXPECT_TRUE(std::regex_match(name, allowed)) << name << " among " << joined(fonts.names);
        }
        if (c.required != nullptr) {
            EXPECT_EQ(fonts.names.count(c.required), 1u) << joined(fonts.names);
        }
    }
}

}  // namespace
}  // namespace qvlatex
