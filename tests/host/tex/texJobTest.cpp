/*
 * Checks how readTexJob splits a source into the format named after "%&" and the text left to
 * typeset, and that it returns an empty optional for sources it refuses.
 */
#include "host/tex/texJob.hh"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(TexJob, FirstLineNamesTheFormatAndTheRestIsTypeset) {
    struct Case {
        const char* label;
        std::string source;
        bool accepted;
        const char* format;
        const char* text;
    };
    // The space or tab that ends the name stays at the start of the text. A newline is added where
    // the source does not end in one, so "%&latex" gives "\n" while "b\n" keeps its single
    // newline.
    const Case cases[] = {
        {"renderer's document", "%&latex \\nofiles x", true, "latex", " \\nofiles x\n"},
        {"name alone", "%&latex", true, "latex", "\n"},
        {"further lines kept", "%&latex a\nb\n", true, "latex", " a\nb\n"},
        {"tab ends the name", "%&my-fmt_2.x\tq", true, "my-fmt_2.x", "\tq\n"},
        {"no mark", "\\documentclass{x}", false, "", ""},
        {"mark alone", "%&", false, "", ""},
        {"mark then space", "%& latex", false, "", ""},
        {"name glued to text", "%&latex\\relax", false, "", ""},
        {"path as name", "%&../x", false, "", ""},
        {"slash in name", "%&a/b c", false, "", ""},
        {"empty source", "", false, "", ""},
    };
    for (const Case& c : cases) {
        std::istringstream source(c.source);
        const auto job = host::readTexJob(source);
        ASSERT_EQ(job.has_value(), c.accepted) << c.label;
        if (!job) continue;
        EXPECT_EQ(job->format, c.format) << c.label;
        EXPECT_EQ(job->text, c.text) << c.label;
    }
}

TEST(TexJob, SourceOverTheLimitIsRefused) {
    std::string source = "%&latex ";
    // Pads the 8 characters of the start with "x" to exactly the limit, which is still accepted;
    // one more byte is refused.
    source.resize(host::kMaxTexSourceBytes, 'x');
    std::istringstream atLimit(source);
    EXPECT_TRUE(host::readTexJob(atLimit).has_value());
    source += 'x';
    std::istringstream overLimit(source);
    EXPECT_FALSE(host::readTexJob(overLimit).has_value());
}

}  // namespace
