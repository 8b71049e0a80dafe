// The command's rules hold alike for the command line, standard input and
// the lines of a batch: exit statuses and the messages that explain them.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/LabelCommand.hh"
#include "tools/support/TempDir.hh"

namespace qvlabel {
namespace {

namespace fs = std::filesystem;

// The exit status and all that one call wrote to both streams, kept after the streams themselves
// are gone.
struct Result {
    int status;
    std::string out, err;
};

// Runs the command with every "DIR" in the arguments and the input replaced
// by dir.
Result run(std::vector<std::string> args, std::string input, const fs::path& dir) {
    // Every occurrence is replaced, not just the first, because a batch may name the folder on
    // several lines: the JSON case has DIR/j.png on each of its two.
    const auto place = [&dir](std::string& text) {
        for (size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at))
            text.replace(at, 3, dir.string());
    };
    for (std::string& a : args) place(a);
    place(input);
    // The stream copies the text, so the replacement in input has to be done before it is made.
    std::istringstream in(input);
    std::ostringstream out, err;
    // The command is called within the test process and handed string streams, so "-" in the
    // arguments refers to the input given here.
    const int status = runLabelCommand(args, {in, out, err});
    return {status, out.str(), err.str()};
}

TEST(LabelRulesTest, StatusAndMessageAlikeFromEverySource) {
    // One row gives a command and all that is checked of its outcome. The paths in written and
    // absent are relative to the folder; only args, input and err have "DIR" replaced.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;  // standard input
        int status;
        // Matched as a part of the text, so a row may give just the telling piece, such as the
        // summary line up to "failed, ", and leave out what follows.
        const char* err;      // expected within standard error
        const char* out;      // expected within standard output; null: nothing there
        const char* written;  // a file expected in DIR afterwards, or null
        // This catches a refused command that has created its picture all the same.
        const char* absent;   // a file expected not to be in DIR afterwards, or null
    };
    const Case cases[] = {
        // An unknown picture format is a usage error, by extension or by name.
        {"unknown extension",
         {"-o", "DIR/a.gif", "x"},
         "",
         kExitUsage,
         "qvlabel: unknown picture format of \"DIR/a.gif\"",
         nullptr,
         nullptr,
         "a.gif"},
        {"no extension",
         {"-o", "DIR/a", "x"},
         "",
         kExitUsage,
         "unknown picture format of \"DIR/a\"",
         nullptr,
         nullptr,
         "a"},
        {"unknown --format",
         {"--format=jpg", "-o", "DIR/a.png", "x"},
         "",
         kExitUsage,
         "qvlabel: bad value for --format: \"jpg\"",
         nullptr,
         nullptr,
         "a.png"},
        {"--format given as an extension",
         {"--format=.png", "-o", "-", "x"},
         "",
         kExitUsage,
         "bad value for --format: \".png\"",
         nullptr,
         nullptr,
         nullptr},
        {"--format names the format of any name",
         {"--format=svg", "-o", "DIR/a.gif", "x"},
         "",
         kExitOk,
         "",
         nullptr,
         "a.gif",
         nullptr},
        {"extension in capitals", {"-o", "DIR/A.PNG", "x"}, "", kExitOk, "", nullptr, "A.PNG", nullptr},
        {"batch: unknown extension",
         {"--batch", "-", "--output-dir", "DIR"},
         "-o a.gif x\n",
         kExitFailure,
         "qvlabel: line 1: unknown picture format of \"a.gif\"",
         nullptr,
         nullptr,
         "a.gif"},
        {"batch: unknown --format",
         {"--batch", "-", "--output-dir", "DIR"},
         "\n-o a.png --format jpg x\n",
         kExitFailure,
         "qvlabel: line 2: bad value for --format: \"jpg\"",
         nullptr,
         nullptr,
         "a.png"},

        // A tick label is a label, however it begins.
        {"a minus sign and a digit", {"--extent", "-0.25"}, "", kExitOk, "", "\"empty\":false", nullptr, nullptr},
        {"a minus sign and a point", {"--extent", "-.5", "-1e3"}, "", kExitOk, "", "\"empty\":false", nullptr, nullptr},
        {"an option's negative value",
         {"--extent", "--angle", "-30", "x"},
         "",
         kExitOk,
         "",
         "\"empty\":false",
         nullptr,
         nullptr},
        {"a short option is still one",
         {"-x", "--extent", "y"},
         "",
         kExitUsage,
         "unrecognised option '-x'",
         nullptr,
         nullptr,
         nullptr},
        {"batch: a minus sign and a digit",
         {"--batch", "-", "--extent"},
         "-0.25 -1e3\n",
         kExitOk,
         "qvlabel: 1 label, 0 failed",
         "{\"line\":1,",
         nullptr,
         nullptr},

        // Text that is not UTF-8, or holds control characters, is refused
        // wherever it comes from.
        {"not UTF-8 on the command line",
         {"--extent", "caf\xE9"},
         "",
         kExitUsage,
         "qvlabel: argument 2: not UTF-8 text",
         nullptr,
         nullptr,
         nullptr},
        {"not UTF-8 in an option",
         {"--font", "\xC3", "--extent", "x"},
         "",
         kExitUsage,
         "qvlabel: argument 2: not UTF-8 text",
         nullptr,
         nullptr,
         nullptr},
        {"control character on the command line",
         {"--extent", "a\x1B[31mb"},
         "",
         kExitUsage,
         "qvlabel: argument 2: control character",
         nullptr,
         nullptr,
         nullptr},
        {"not UTF-8 on standard input",
         {"--extent", "-"},
         "x\ncaf\xE9\n",
         kExitFailure,
         "qvlabel: standard input, line 2: not UTF-8 text",
         nullptr,
         nullptr,
         nullptr},
        {"not UTF-8 in a batch",
         {"--batch", "-", "--extent"},
         "'caf\xE9'\n",
         kExitFailure,
         "qvlabel: line 1: not UTF-8 text",
         nullptr,
         nullptr,
         nullptr},
        {"control character in a batch",
         {"--batch", "-", "--extent"},
         "{\"lines\": [\"a\\u001bb\"]}\n",
         kExitFailure,
         "qvlabel: line 1: control character",
         nullptr,
         nullptr,
         nullptr},

        // --extent with a picture writes both; both to standard output is
        // refused.
        {"extent and a picture",
         {"--extent", "-o", "DIR/e.svg", "x"},
         "",
         kExitOk,
         "",
         "\"extent\":",
         "e.svg",
         nullptr},
        {"batch: extent and a picture",
         {"--batch", "-", "--extent", "--output-dir", "DIR"},
         "-o e.png x\n",
         kExitOk,
         "",
         "{\"line\":1,\"extent\":",
         "e.png",
         nullptr},
        {"extent and a picture on standard output",
         {"--extent", "-o", "-", "x"},
         "",
         kExitUsage,
         "--extent and -o - both write to standard output",
         nullptr,
         nullptr,
         nullptr},

        // Two lines of a batch never write the same picture.
        {"batch: the same output twice",
         {"--batch", "-", "--output-dir", "DIR", "--jobs", "1"},
         "-o a.png x\n# same file\n-o ./a.png y\n-o b.png z\n",
         kExitFailure,
         "qvlabel: line 3: output \"./a.png\" was written by line 1 of this batch already\n"
         "qvlabel: 3 labels, 1 failed",
         nullptr,
         "b.png",
         nullptr},
        {"batch: the same output by JSON and words",
         {"--batch", "-", "--jobs", "1"},
         "{\"output\": \"DIR/j.png\", \"lines\": \"x\"}\n-o DIR/j.png y\n",
         kExitFailure,
         "qvlabel: line 2: output \"DIR/j.png\" was written by line 1 of this batch already",
         nullptr,
         "j.png",
         nullptr},
        {"batch: a failed line leaves its name free",
         {"--batch", "-", "--output-dir", "DIR", "--jobs", "1"},
         "-o f.png --latex '$\\frac{a$'\n-o f.png x\n",
         kExitFailure,
         "qvlabel: 2 labels, 1 failed",
         nullptr,
         "f.png",
         nullptr},

        // JSON that cannot be read is reported with its column, counted in
        // characters.
        {"JSON: bad literal",
         {"--batch", "-", "--extent"},
         "{\"lines\": tru}\n",
         kExitFailure,
         "qvlabel: line 1: not valid JSON at column 14: syntax error",
         nullptr,
         nullptr,
         nullptr},
        {"JSON: column after a wide character",
         {"--batch", "-", "--extent"},
         "  {\"lines\": \"\xC3\xA9\", }\n",
         kExitFailure,
         "qvlabel: line 1: not valid JSON at column 18: ",
         nullptr,
         nullptr,
         nullptr},
        {"JSON: cut short",
         {"--batch", "-", "--extent"},
         "{\"lines\": [\"x\"]\n",
         kExitFailure,
         "qvlabel: line 1: not valid JSON at column 16: ",
         nullptr,
         nullptr,
         nullptr},
        {"JSON: text after the object",
         {"--batch", "-", "--extent"},
         "{\"lines\": [\"x\"]} 1\n",
         kExitFailure,
         "qvlabel: line 1: not valid JSON at column ",
         nullptr,
         nullptr,
         nullptr},

        // One label, two labels.
        {"one label",
         {"--batch", "-", "--extent"},
         "x\n",
         kExitOk,
         "qvlabel: 1 label, 0 failed, ",
         "{\"line\":1,",
         nullptr,
         nullptr},
        {"two labels",
         {"--batch", "-", "--extent"},
         "x\n'y\n",
         kExitFailure,
         "qvlabel: 2 labels, 1 failed, ",
         "{\"line\":1,",
         nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        // Names the row in every failure message, since all rows share the checks below.
        SCOPED_TRACE(c.what);
        // Each row gets a new folder, so a file from one row cannot decide another: a.gif has to
        // be absent after one row and present after another.
        const TempDir dir("qvlabel-rules-test");
        const Result r = run(c.args, c.input, dir.path());
        // EXPECT lets the remaining checks and rows run after a mismatch, and the command's own
        // message is printed to show why the status differs.
        EXPECT_EQ(r.status, c.status) << r.err;
        // The expected message goes through the same replacement as the arguments, because the
        // command quotes the path it was given: "DIR/a.gif" has to be found as the full path in
        // the temporary folder.
        std::string err = c.err;
        for (size_t at = err.find("DIR"); at != std::string::npos; at = err.find("DIR", at))
            err.replace(at, 3, dir.path().string());
        // In most JSON rows the column is part of the match. For {"lines": tru} it is 14, the
        // closing brace where the literal breaks off; for the text cut short it is 16, one past
        // its 15 characters.
        EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
        if (c.out)
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out, "");
        // Only a regular file counts here, whereas the check for absent below fails on anything of
        // that name, a folder included.
        if (c.written) {
            EXPECT_TRUE(fs::is_regular_file(dir.path() / c.written)) << c.written;
        }
        if (c.absent) {
            EXPECT_FALSE(fs::exists(dir.path() / c.absent)) << c.absent;
        }
    }
}

// A label that looks like a negative number draws as it would after "--".
TEST(LabelRulesTest, NegativeNumbersAreLabels) {
    // None of the arguments in this test holds "DIR"; the folder is there because run() needs one.
    const TempDir dir("qvlabel-negative-test");
    // The samples cover a digit or a point after the minus sign, an exponent, and -5%, which
    // starts like a number without being one.
    for (const char* label : {"-0.25", "-1e3", "-.5", "-5%"}) {
        SCOPED_TRACE(label);
        // The size is alike in all the runs compared, so a difference in output can come only from
        // the label or from how it was read.
        const Result bare = run({"--extent", "--size", "20", label}, "", dir.path());
        const Result quoted = run({"--extent", "--size", "20", "--", label}, "", dir.path());
        // Two failed runs could both print nothing and pass the comparison below, so the status is
        // settled first.
        ASSERT_EQ(bare.status, kExitOk) << bare.err;
        EXPECT_EQ(bare.out, quoted.out);
        // The label is really drawn: a different label measures differently.
        EXPECT_NE(bare.out, run({"--extent", "--size", "20", "--", "-"}, "", dir.path()).out);
    }
    // An option's value stays its option's.
    const Result angle = run({"--extent", "--angle", "-30", "x"}, "", dir.path());
    // The form with = ties the value to its option, so equal output shows that -30 after a space
    // went to --angle as well and was not taken as a label.
    EXPECT_EQ(angle.out, run({"--extent", "--angle=-30", "x"}, "", dir.path()).out);
    // Without this check the comparison above would also pass if both forms ignored the angle.
    EXPECT_NE(angle.out, run({"--extent", "x"}, "", dir.path()).out);
}

// Returns the bytes with no line end translation. A file that cannot be opened gives an empty
// string rather than an error, so the caller has to check for that.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// However the threads run, the first line to name a file keeps it and every
// later one fails, naming that line.
TEST(LabelRulesTest, InAParallelBatchTheFirstLineKeepsItsOutput) {
    const TempDir dir("qvlabel-same-output-test");
    std::string batch;
    for (int i = 0; i < 16; ++i) batch += "-o a.png 'x_{" + std::to_string(i) + "}'\n";
    const Result r = run({"--batch", "-", "--output-dir", "DIR", "--jobs", "4"}, batch, dir.path());
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("qvlabel: 16 labels, 15 failed"), std::string::npos) << r.err;
    for (int line = 2; line <= 16; ++line)
        EXPECT_NE(r.err.find("qvlabel: line " + std::to_string(line) +
                             ": output \"a.png\" was written by line 1 of this batch already\n"),
                  std::string::npos)
            << r.err;
    // The first line's label drawn on its own serves as the reference. ASSERT is used because the
    // comparison means nothing without it.
    ASSERT_EQ(run({"-o", "DIR/first.png", "x_{0}"}, "", dir.path()).status, kExitOk);
    EXPECT_EQ(readFile(dir.path() / "a.png"), readFile(dir.path() / "first.png"));
    // Two missing files would also compare equal through readFile(), so equality alone is not
    // enough.
    EXPECT_NE(readFile(dir.path() / "a.png"), "");
}

}  // namespace
}  // namespace qvlabel
