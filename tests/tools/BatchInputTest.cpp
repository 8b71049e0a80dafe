/*
 * Checks how the text of one batch line turns into an argument list, and how a stream is cut into
 * numbered lines. The first two tests send hand-made lines through argumentsOf, one table for
 * lines that must parse and one for lines that must be refused with a reason. The last test reads
 * a stream through BatchReader, then gives its line object to the same parsing function.
 */
#include "tools/BatchInput.hh"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qvlabel {
namespace {

using Words = std::vector<std::string>;

// A refused line comes back as the single word "<failed>", so one comparison of word lists serves
// both tables. The reason is left in error.
Words argumentsOf(const std::string& text, std::string& error) {
    BatchLine line;
    line.number = 1;
    line.text = text;
    Words args;
    if (!batchLineArguments(line, args, error)) return {"<failed>"};
    return args;
}

TEST(BatchInputTest, LinesBecomeTheArgumentsOfOneLabel) {
    struct Case {
        const char* line;
        Words args;
    };
    // The JSON cases expect options sorted by key, not in the order written: output, size, latex
    // gives --latex, --output, --size. An array repeats its option, false becomes the --no- form,
    // and the lines follow "--" so that a text such as "-" is not read as an option.
    const Case cases[] = {
        {"-o a.png x", {"-o", "a.png", "x"}},
        // Just past the C1 controls: a no-break space and letters pass.
        {"x\xc2\xa0y \xc2\xbf\xc3\xa9", {"x\xc2\xa0y", "\xc2\xbf\xc3\xa9"}},
        {"  -o\ta.png   'two words'  ", {"-o", "a.png", "two words"}},
        // Backslashes are kept as written, so LaTeX needs no doubling.
        {"--latex '$\\frac{a}{b}$'", {"--latex", "$\\frac{a}{b}$"}},
        {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
        {"a''b 'c'\"d\" ''", {"ab", "cd", ""}},
        {R"({"output": "a.png", "size": 14, "latex": true, "lines": ["$x^2$", "y"]})",
         {"--latex", "--output=a.png", "--size=14", "--", "$x^2$", "y"}},
        {R"({"lines": "one\ntwo", "tex-fonts": false, "tex-font-dir": ["d1", "d2"]})",
         {"--tex-font-dir=d1", "--tex-font-dir=d2", "--no-tex-fonts", "--", "one", "two"}},
        {R"(  {"angle": -12.5, "color": "Red", "lines": ["-"]})", {"--angle=-12.5", "--color=Red", "--", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        EXPECT_EQ(argumentsOf(c.line, error), c.args) << error;
    }
}

TEST(BatchInputTest, BadLinesGiveTheirReason) {
    struct Case {
        std::string line;
        const char* reason;
    };
    // The line is a std::string because one case holds a NUL, which needs an explicit length of 3.
    // The cut-off JSON text is 11 characters long, so its error is at column 12, just past the
    // end.
    const Case cases[] = {
        {"-o a.png 'open", "unclosed '"},
        {"-o a.png \"open", "unclosed \""},
        {"x\xff\xfey", "not UTF-8 text"},
        {"x\xc3", "not UTF-8 text"},
        {std::string("a\0b", 3), "control character"},
        {"a\x1b[31mb", "control character"},
        {"{\"lines\": [\"a\\u0000b\"]}", "control character"},
        // C1 controls and DEL, raw and as JSON escapes.
        {"a\u0085b", "control character"},
        {"a\u0080b", "control character"},
        {"a\u009fb", "control character"},
        {"a\177b", "control character"},
        {"{\"lines\": [\"a\\u0085b\"]}", "control character"},
        {"{\"lines\": [\"a\\u007fb\"]}", "control character"},
        {"{\"output\": ", "not valid JSON at column 12"},
        {"{\"size\": 1e20000}", "not valid JSON: number overflow parsing '1e20000'"},
        {"{\"size\": null, \"lines\": [\"x\"]}", "bad value for \"size\""},
        {"{\"size\": {\"a\": 1}}", "bad value for \"size\""},
        {"{\"lines\": [1]}", "\"lines\" must hold strings"},
        {"{\"\": true}", "is no option"},
        {"{\"-o\": \"x\"}", "is no option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        EXPECT_EQ(argumentsOf(c.line, error), Words{"<failed>"});
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(BatchInputTest, ReaderSkipsBlanksAndCutsLongLinesButKeepsCounting) {
    const std::string huge(3 * kMaxBatchLineBytes, 'x');
    std::istringstream in("first\r\n\n   \n# comment\n" + huge + "\n\t# indented comment\nlast");
    BatchReader reader(in);
    struct Expected {
        size_t number;
        bool tooLong;
        std::string text;
    };
    const Expected expected[] = {
        {1, false, "first"}, {5, true, huge.substr(0, kMaxBatchLineBytes)}, {7, false, "last"}};
    BatchLine line;
    for (const Expected& e : expected) {
        ASSERT_TRUE(reader.next(line));
        EXPECT_EQ(line.number, e.number);
        EXPECT_EQ(line.tooLong, e.tooLong);
        EXPECT_EQ(line.text, e.text);
    }
    EXPECT_FALSE(reader.next(line));
    std::string error;
    // The mark alone must cause the refusal, whatever text the line holds.
    line.tooLong = true;
    Words args;
    EXPECT_FALSE(batchLineArguments(line, args, error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

}  // namespace
}  // namespace qvlabel
