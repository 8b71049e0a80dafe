// A build without LaTeX: parse reports no DVI for every text, says why, and
// remembers it like any failed run; the DVI interpreter and the bounds reader
// work on DVI from elsewhere.
#include <string>

#include <gtest/gtest.h>

#include "host/texEngine.h"
#include "qvlatex/LaTeXParser.h"

namespace qvlatex {
namespace {

TEST(LaTeXWithoutTex, EveryTextGivesNoDviAndSaysWhy) {
    struct Case {
        const char* label;
        const char* text;
        LaTeXFailureKind kind;
    };
    const Case cases[] = {
        {"formula", "$x^2$", LaTeXEngineFailure},
        {"the same formula again, from the cache", "$x^2$", LaTeXEngineFailure},
        {"plain text", "abc", LaTeXEngineFailure},
        // Refused before any engine is asked, as in every build.
        {"byte above 126", "caf\xc3\xa9", LaTeXRefusedText},
    };
    LaTeXParser parser;
    const unsigned long runsBefore = host::TexEngine::runCount();
    for (const Case& c : cases) {
        const unsigned char* strings[] = {reinterpret_cast<const unsigned char*>(c.text)};
        DVI sentinel;
        DVI* out = &sentinel;
        EXPECT_EQ(parser.parse(strings, 1, &out, HAlignLeft), 0) << c.label;
        EXPECT_EQ(out, nullptr) << c.label;
        EXPECT_EQ(parser.lastFailure().kind, c.kind) << c.label;
        if (c.kind == LaTeXEngineFailure) {
            EXPECT_NE(parser.lastFailure().message.find("no TeX engine"), std::string::npos)
                << c.label << ": " << parser.lastFailure().message;
        }
    }
    // One engine run for each distinct text it was given.
    EXPECT_EQ(host::TexEngine::runCount(), runsBefore + 2);
}

}  // namespace
}  // namespace qvlatex
