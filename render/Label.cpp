/*
 * Turns a request into a label that is already laid out. The engine picks the implementation, and
 * the label is handed out once its layout step, measure or typeset, succeeds; a failed step leaves
 * its reason in error and gives null.
 */
#include "render/Label.hh"

#include "render/LatexLabel.hh"
#include "render/TexLabel.hh"

namespace qvrender {

Label::~Label() = default;

namespace {

const char kEmptyLabel[] = "the label is empty; nothing is drawn";

template <class C, class S>
std::unique_ptr<Label> makeTexLabel(const LabelRequest& request, FontSystem& fonts, const WarningSink& warnings,
                                    std::string& error) {
    auto label = std::make_unique<TexLabel<C, S>>(request, fonts, warnings);
    if (!label->measure(error)) return nullptr;
    return label;
}

}  // namespace

std::unique_ptr<Label> makeLabel(const LabelRequest& request, FontSystem& fonts, const WarningSink& warnings,
                                 std::string& error) {
    std::unique_ptr<Label> label;
    switch (request.engine) {
        case Engine::Latex: {
            auto latex = std::make_unique<LatexLabel>(request, fonts);
            // On failure label stays null and latex is freed at the end of this block.
            if (latex->typeset(warnings, error)) label = std::move(latex);
            break;
        }
        case Engine::Narrow:
            label = makeTexLabel<char, std::string>(request, fonts, warnings, error);
            break;
        case Engine::Wide:
            label = makeTexLabel<char16_t, std::u16string>(request, fonts, warnings, error);
            break;
    }
    // Geometry is read after layout has filled it; an empty label still counts as a success and is
    // returned.
    if (label && label->geometry().empty && warnings) warnings(kEmptyLabel);
    return label;
}

}  // namespace qvrender
