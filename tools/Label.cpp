/*
 * Picks the engine for a label and returns it only once its layout has succeeded, so a caller can
 * read the geometry and draw at once.
 */
#include "tools/Label.h"

#include "tools/LatexLabel.h"
#include "tools/TexLabel.h"

namespace qvlabel {

const char kWarningPrefix[] = "qvlabel: warning: ";
const char kErrorPrefix[] = "qvlabel: ";

Label::~Label() = default;

namespace {

// C and S are the character and string types the engine works in. A failed measure destroys the
// label and leaves its message in error.
template <class C, class S>
std::unique_ptr<Label> makeTexLabel(const LabelOptions& options, FontSystem& fonts, std::ostream& warnings,
                                    std::string& error) {
    auto label = std::make_unique<TexLabel<C, S>>(options, fonts, warnings);
    if (!label->measure(error)) return nullptr;
    return label;
}

}  // namespace

std::unique_ptr<Label> makeLabel(const LabelOptions& options, FontSystem& fonts, std::ostream& warnings,
                                 std::string& error) {
    std::unique_ptr<Label> label;
    if (options.latex) {
        // Held by its own type until typeset, which is called on LatexLabel, has succeeded;
        // otherwise label stays null.
        auto latex = std::make_unique<LatexLabel>(options, fonts);
        if (latex->typeset(warnings, error)) label = std::move(latex);
    } else if (options.engine == EngineWidth::Narrow) {
        label = makeTexLabel<char, std::string>(options, fonts, warnings, error);
    } else {
        label = makeTexLabel<char16_t, std::u16string>(options, fonts, warnings, error);
    }
    // An empty label is a success with a warning, not an error.
    if (label && label->geometry().empty) warnings << kWarningPrefix << "the label is empty; nothing is drawn\n";
    return label;
}

}  // namespace qvlabel
