#include "render/LabelFailure.hh"

namespace qvrender {

const char kMarkupNotLaidOut[] = "the label engine could not lay the label out";
const char kNoFormulaBox[] = "TeX's output holds no formula box";

namespace {

// Every reason of a run starts alike, so that a reader (and a script) knows a
// TeX run refused the text whatever stopped it; TeX's own account follows
// apart, in texMessage.
const char kTexRefused[] = "TeX could not typeset the LaTeX text: ";
const char kEngineFailed[] = "the TeX engine failed: ";

struct RunReason {
    qvlatex::LaTeXFailureKind failure;
    LayoutErrorKind kind;
    const char* says;
};

const RunReason kRunReasons[] = {
    {qvlatex::LaTeXRefusedText, LayoutErrorKind::RefusedText,
     "the text holds a byte LaTeX text may not hold, is too long for one formula, or its LaTeX setting is refused"},
    {qvlatex::LaTeXTexError, LayoutErrorKind::TexError, "TeX reported an error"},
    {qvlatex::LaTeXTimeLimit, LayoutErrorKind::TimeLimit, "the run overran its time limit"},
    {qvlatex::LaTeXOutputLimit, LayoutErrorKind::OutputLimit, "the run wrote more than its output limit"},
    {qvlatex::LaTeXMemoryLimit, LayoutErrorKind::MemoryLimit, "TeX ran out of memory or of one of its capacities"},
    {qvlatex::LaTeXShellEscape, LayoutErrorKind::ShellEscape, "the text tried to run a shell command"},
    {qvlatex::LaTeXFileAccess, LayoutErrorKind::FileAccess,
     "the text asked for a file outside TeX's tree, or tried to write one"},
    {qvlatex::LaTeXEngineFailure, LayoutErrorKind::EngineUnavailable, "the TeX engine could not run"},
    {qvlatex::LaTeXWaitLimit, LayoutErrorKind::WaitLimit,
     "the renders ahead of it took longer than the engine's wait limit; nothing ran"},
};

}  // namespace

LayoutError layoutError(LayoutErrorKind kind, std::string message) {
    LayoutError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
}

LayoutError texRunFailure(const qvlatex::LaTeXFailure& failure) {
    // A parse that returned 0 without a reason is TeX's refusal all the same.
    const RunReason* reason = &kRunReasons[1];
    for (const RunReason& r : kRunReasons)
        if (r.failure == failure.kind) reason = &r;
    LayoutError e = layoutError(reason->kind, std::string(kTexRefused) + reason->says);
    e.texMessage = failure.message;
    return e;
}

LayoutError texEngineException(const std::exception& e) {
    return layoutError(LayoutErrorKind::EngineUnavailable, std::string(kEngineFailed) + e.what());
}

}  // namespace qvrender
