// Formulas of the packages the installation's tree holds besides the
// formula class's: each typesets with its package and sets its glyphs in the
// fonts that package selects.
#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/texEngine.h"
#include "qvlatex/DVIPages.hh"
#include "qvlatex/DVIParser.h"
#include "qvlatex/LaTeXDocument.h"
#include "qvlatex/LaTeXParser.h"
#include "qvlatex/MyFileOpener.h"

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

struct Case {
    LaTeXFamily family;
    const char* package;
    const char* text;
    const char* fonts;     // every font the DVI names matches this
    const char* required;  // and one of them matches this
};

// A formula or two of each package in each family.
std::vector<Case> packageCases() {
    // Computer Modern, the AMS fonts, the text companion and LaTeX's line
    // font: what the class sets text, mathematics and drawn lines in.
    const char* const kClassFonts = "(cm|msam|msbm|eu|tc)[a-z]*[0-9]+|linew?10";
    // The sans family: Computer Modern Sans for text, letters and digits, no
    // roman or math italic; symbols and extensible delimiters as in serif.
    const char* const kSansFonts = "(cmss|cmsy|cmex|tcss|line)[a-z]*[0-9]+";
    // The text families: their own face for text, letters and digits, no
    // roman or math italic; symbols and extensible delimiters as in serif.
    const char* const kTimesFonts = "ec-qtm[a-z]+|(cmsy|cmex|tcrm|line)[0-9]+";
    const char* const kPalatinoFonts = "ec-qpl[a-z]+|(cmsy|cmex|tcrm|line)[0-9]+";
    const char* const kHelveticaFonts = "ec-qhv[a-z]+|(cmsy|cmex|tcrm|line)[0-9]+";
    const LaTeXFamily serif = LaTeXFamily::Serif, sans = LaTeXFamily::Sans, times = LaTeXFamily::Times,
                      palatino = LaTeXFamily::Palatino, helvetica = LaTeXFamily::Helvetica;
    return {
        {serif, "siunitx", "$\\SI{3}{\\meter\\per\\second}$", kClassFonts, "cmr10"},
        {serif, "siunitx", "\\si{kg.m/s^2}", kClassFonts, "cmr10"},
        // An upright micro sign from the text companion.
        {serif, "siunitx", "\\SI{5}{\\micro\\ohm}", kClassFonts, "tcrm1000"},
        {serif, "mhchem=version=4", "\\ce{H2O + CO2 -> H2CO3}", kClassFonts, "cmsy10"},
        {serif, "mhchem=version=4", "\\ce{SO4^2-}", kClassFonts, "cmr7"},
        {serif, "bm", "$\\bm{\\alpha}$", kClassFonts, "cmmib10"},
        {serif, "bm", "$\\bm{+}$", kClassFonts, "cmbx10"},
        {serif, "physics", "$\\dv{f}{x}$", kClassFonts, "cmmi7"},  // an in-line fraction
        {serif, "physics", "$\\abs{x}$", kClassFonts, "cmsy10"},
        {serif, "cancel", "$\\cancel{x}$", kClassFonts, "line10"},  // the stroke
        // Upright Greek from the Euler fonts.
        {serif, "upgreek", "$\\upalpha$", "eurm10", "eurm10"},
        // Sans-serif text and letters in mathematics.
        {serif, "sfmath", "$x + y$", "cmss(i)?[0-9]+|cmr[0-9]+", "cmssi10"},
        {serif, "sfmath", "\\textsf{A}", "cmss[0-9]+", "cmss10"},
        {sans, "siunitx", "$\\SI{3}{\\meter\\per\\second}$", kSansFonts, "cmss10"},
        {sans, "siunitx", "\\si{kg.m/s^2}", kSansFonts, "cmss10"},
        {sans, "mhchem=version=4", "\\ce{H2O + CO2 -> H2CO3}", kSansFonts, "cmss10"},
        {sans, "physics", "$\\dv{f}{x}$", kSansFonts, "cmssi[0-9]+"},
        {sans, "bm", "$\\bm{x} + y$", kSansFonts, "cmssbx10"},
        {sans, "cancel", "$\\cancel{x}$", kSansFonts, "cmssi10"},
        {sans, "sfmath", "$x^2 + 10$", kSansFonts, "cmssi10"},
        {times, "siunitx", "$x^2 + 10 = \\frac{a}{b}$", kTimesFonts, "ec-qtmri"},
        {times, "siunitx", "\\SI{3}{\\meter\\per\\second}", kTimesFonts, "ec-qtmr"},
        {times, "mhchem=version=4", "\\ce{H2O + CO2 -> H2CO3}", kTimesFonts, "ec-qtmr"},
        {times, "bm", "$\\bm{x} + y$", kTimesFonts, "ec-qtmbi"},
        {palatino, "siunitx", "$x^2 + 10 = \\frac{a}{b}$", kPalatinoFonts, "ec-qplri"},
        {palatino, "siunitx", "\\si{kg.m/s^2}", kPalatinoFonts, "ec-qplr"},
        {palatino, "cancel", "$\\cancel{x}$", kPalatinoFonts, "ec-qplri"},
        {helvetica, "siunitx", "$x^2 + 10$", kHelveticaFonts, "ec-qhvri"},
        {helvetica, "siunitx", "\\SI{3}{\\meter\\per\\second}", kHelveticaFonts, "ec-qhvr"},
        {helvetica, "physics", "$\\dv{f}{x}$", kHelveticaFonts, "ec-qhvri"},
    };
}

TEST(LaTeXPackagesTest, EachPackageTypesetsInTheFontsItSelects) {
    const std::vector<Case> cases = packageCases();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.family)) + ", " + c.package + ": " + c.text);
        const LaTeXSetting setting{{c.package}, "", c.family};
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
        const std::regex required(c.required);
        EXPECT_TRUE(std::any_of(fonts.names.begin(), fonts.names.end(), [&](const std::string& name) {
            return std::regex_match(name, required);
        })) << joined(fonts.names);
    }
}

// The DVI of a document run whole, or (with its head said) on the format the
// engine keeps with the setting's head read; the fonts numbered as the
// renderer hands them out.
struct DocumentRun {
    bool ok = false;
    bool onHeadFormat = false;
    std::vector<unsigned char> dvi;
    std::string failure;
};

DocumentRun runDocument(const std::string& document, const std::string& head) {
    std::istringstream source(document);
    MyFileOpener opener;
    host::TexEngine engine(source, false, opener);
    if (!head.empty()) engine.setHead(head);
    DocumentRun run;
    run.ok = engine.run();
    run.onHeadFormat = engine.servedByHeadFormat();
    run.failure = engine.failure().message;
    for (const host::TexNamedStream* output : engine.outputs()) {
        if (output->name != host::kTexDviOutput || output->stream == nullptr) continue;
        std::ostringstream bytes;
        bytes << output->stream->rdbuf();
        const std::string raw = bytes.str();
        run.dvi = canonicalDVI(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    }
    return run;
}

// A setting's formula gives the same DVI on the format with its head read as
// on the latex format, which reads the whole document.
TEST(LaTeXPackagesTest, TheSettingsFormatGivesTheDviOfTheWholeDocument) {
    int serial = 0;
    for (const Case& c : packageCases()) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.family)) + ", " + c.package + ": " + c.text);
        // A preamble of the case's own, so that every case's head is new.
        const std::string preamble = "\\newcommand{\\qvcase}{" + std::to_string(++serial) + "}";
        const LaTeXSetting setting{{c.package}, preamble, c.family};
        std::string text, error;
        ASSERT_TRUE(latexSettingText(setting, text, error)) << error;
        const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(c.text)};
        const std::string document = buildLaTeXDocument(buildLaTeXBody(strings, 1, HAlignCenter), text);
        const DocumentRun whole = runDocument(document, "");
        ASSERT_TRUE(whole.ok) << whole.failure;
        EXPECT_FALSE(whole.onHeadFormat);
        ASSERT_FALSE(whole.dvi.empty());
        // Its first use runs whole; the second dumps the format, the third
        // finds it kept.
        for (const bool onHead : {false, true, true}) {
            const DocumentRun run = runDocument(document, latexSettingHead(text));
            ASSERT_TRUE(run.ok) << run.failure;
            EXPECT_EQ(run.onHeadFormat, onHead);
            EXPECT_EQ(run.dvi, whole.dvi);
        }
    }
    host::shutdownTexEngine();
}

}  // namespace
}  // namespace qvlatex
