// The installed manual page is the one the option table gives.
#include "tools/LabelManual.hh"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/LabelOptions.hh"

namespace qvlabel {
namespace {

std::string roffName(const std::string& name) {
    std::string out;
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST(LabelManualTest, PageInTheTreeShowsTheOptionTable) {
    std::ifstream file(QVLABEL_MANUAL_PAGE);
    ASSERT_TRUE(file) << QVLABEL_MANUAL_PAGE;
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), manualPage()) << "run scripts/update-manual-page";
}

TEST(LabelManualTest, EveryOptionOnceWithItsHelp) {
    const std::string page = manualPage();
    for (const OptionHelp& o : optionHelp()) {
        SCOPED_TRACE(o.longName);
        const std::string entry = ".TP\n" + (o.shortName ? std::string("\\fB\\-") + o.shortName + "\\fR, " : "") +
                                  "\\fB\\-\\-" + roffName(o.longName) + "\\fR";
        const size_t at = page.find(entry);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(page.find(entry, at + 1), std::string::npos);
        EXPECT_NE(page.find(roffName(o.help), at), std::string::npos);
    }
    // No line starts with a dot or quote that roff would read as a request
    // other than the page's own macros.
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
        const std::string macro = line.substr(0, line.find(' '));
        EXPECT_TRUE(macro == ".TH" || macro == ".SH" || macro == ".TP" || macro == ".B" || macro == ".BR" ||
                    macro == ".BI" || macro == ".I" || macro == ".PP" || macro == ".br" || macro == ".nf" ||
                    macro == ".fi")
            << line;
    }
}

}  // namespace
}  // namespace qvlabel
