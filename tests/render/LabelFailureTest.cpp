// Why layOut gave no label: one case of each reason, with TeX's own account
// where a TeX run refused the text.
#include <string>

#include <gtest/gtest.h>

#include "host/texEngine.h"
#include "render/Renderer.h"
#include "support/EngineSettings.hh"

namespace qvrender {
namespace {

// An empty part is found in every text, at position 0, so a case that expects "" here would check
// nothing.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest builds a new fixture for each test, so neither the renderer nor the settings scope
// carries over from one test to the next.
class LabelFailureTest : public ::testing::Test {
  protected:
    Renderer renderer;
    qvgraphics::test::EngineSettingsScope settings_{qvgraphics::test::quickEngineLimits};
};

TEST_F(LabelFailureTest, EachReasonHasItsKindAndTexsAccount) {
    struct Case {
        const char* what;
        Engine engine;
        std::string text;
        double size;
        LayoutErrorKind kind;
        const char* message;     // part of the sentence
        const char* texMessage;  // part of TeX's account; null: none is given
    };
    // The kind alone does not settle whether TeX's account is filled: both the non-ASCII and the
    // overlong text are RefusedText, but only the second expects one. The endless macros differ by
    // one token: \b that expands to just \b runs on without growing, so time stops it, while "\b
    // y" leaves another y pending at each expansion until a TeX capacity is full. The output case
    // would ship 100,000 pages, as \count1 climbs from 1 to 100000.
    const Case cases[] = {
        {"size 0", Engine::Wide, "x", 0.0, LayoutErrorKind::BadRequest, "size", nullptr},
        {"latex size 0", Engine::Latex, "$x$", 0.0, LayoutErrorKind::BadRequest, "size", nullptr},
        {"not ASCII", Engine::Latex, "caf\xc3\xa9", 10, LayoutErrorKind::RefusedText, "printable ASCII", nullptr},
        {"too long", Engine::Latex, std::string(1200, 'x'), 10, LayoutErrorKind::RefusedText, "too long", "1300"},
        {"TeX error", Engine::Latex, "$x + \\nosuchcommandhere$", 10, LayoutErrorKind::TexError, "TeX reported",
         "! Undefined control sequence."},
        {"time", Engine::Latex, "\\def\\b{\\b}\\b", 10, LayoutErrorKind::TimeLimit, "time limit", "time limit"},
        {"output", Engine::Latex,
         "\\count1=0 \\loop\\advance\\count1 1 \\shipout\\hbox{y}\\ifnum\\count1<100000 \\repeat", 10,
         LayoutErrorKind::OutputLimit, "output limit", "output limit"},
        {"memory", Engine::Latex, "\\def\\b{\\b y}\\b", 10, LayoutErrorKind::MemoryLimit, "capacities",
         "! TeX capacity exceeded"},
        {"shell", Engine::Latex, "\\immediate\\write18{true}", 10, LayoutErrorKind::ShellEscape, "shell command",
         "shell command"},
        {"file read", Engine::Latex, "\\input{/etc/hostname}", 10, LayoutErrorKind::FileAccess, "outside TeX's tree",
         "/etc/hostname"},
        {"file write", Engine::Latex, "\\immediate\\openout3=mine.tex \\immediate\\write3{y}\\immediate\\closeout3", 10,
         LayoutErrorKind::FileAccess, "file", "a file besides its DVI and log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LabelRequest r;
        r.engine = c.engine;
        r.lines = {c.text};
        r.size = c.size;
        // Declared inside the loop, so a message left by an earlier case cannot satisfy the checks
        // of this one.
        LayoutError error;
        EXPECT_FALSE(renderer.layOut(r, error));
        EXPECT_EQ(error.kind, c.kind) << error.message;
        EXPECT_TRUE(contains(error.message, c.message)) << error.message;
        // The null test must come first, because contains takes a std::string, which cannot be
        // built from a null pointer.
        if (c.texMessage) {
            EXPECT_TRUE(contains(error.texMessage, c.texMessage)) << error.texMessage;
        } else {
            EXPECT_EQ(error.texMessage, "");
        }
        // The sentence alone, as the string overload gives it.
        std::string sentence;
        // The same request is laid out a second time on the same renderer, so it must fail again
        // and with identical wording.
        EXPECT_FALSE(renderer.layOut(r, sentence));
        EXPECT_EQ(sentence, error.message);
    }
}

// An engine that cannot start is told apart from TeX refusing the text, and
// a label laid out afterwards clears the reason.
TEST_F(LabelFailureTest, AnEngineThatCannotRunIsUnavailable) {
    host::TexEngineSettings missing = host::texEngineSettings();
    missing.program = "/nonexistent/qvrender-engine";
    host::setTexEngineSettings(missing);
    LabelRequest r;
    r.engine = Engine::Latex;
    r.lines = {"$q_{7}$"};
    LayoutError error;
    EXPECT_FALSE(renderer.layOut(r, error));
    // Put back before the checks and the second layout. The EXPECT above does not leave the test
    // when it fails, so this line is still reached.
    host::setTexEngineSettings(settings_.saved());
    EXPECT_EQ(error.kind, LayoutErrorKind::EngineUnavailable) << error.message;
    EXPECT_TRUE(contains(error.message, "the TeX engine failed")) << error.message;
    EXPECT_EQ(error.texMessage, "");

    // Both the request and the error are reused: the earlier failure must not stick to this text,
    // and error still holds EngineUnavailable on entry.
    EXPECT_TRUE(renderer.layOut(r, error)) << error.message;
    EXPECT_EQ(error.kind, LayoutErrorKind::None);
    EXPECT_EQ(error.message, "");
}

}  // namespace
}  // namespace qvrender
