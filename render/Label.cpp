/*
 * Turns a request into a laid-out body and wraps it in a handle that draws it. makeLabel calls
 * makeBody, which picks the engine, runs its layout step and collects warnings. Geometry and
 * resolution then come from the shared body, while colour and choice of source stay in the handle,
 * so handles with different colours can share one layout.
 */
#include "render/Label.hh"

#include "render/LatexLabel.hh"
#include "render/TexLabel.hh"

namespace qvrender {

LabelBody::LabelBody(const LabelRequest& request, std::shared_ptr<FontSystem> fonts)
    : request_(request), fonts_(std::move(fonts)) {}

LabelBody::~LabelBody() = default;

// The body must not be null: geometry, dpi and draw use it unchecked.
Label::Label(std::shared_ptr<LabelBody> body, const Rgba& colour, bool currentSource)
    : body_(std::move(body)), colour_(colour), currentSource_(currentSource) {}

Label::~Label() = default;

const LabelGeometry& Label::geometry() const { return body_->geometry(); }

double Label::dpi() const { return body_->dpi(); }

void Label::draw(cairo_t* cr, double x, double y) {
    // Cairo ignores drawing on a context in an error state, but its getters
    // then answer with placeholders; nothing is asked of such a context.
    if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return;
    // A null colour tells the body to keep the context's current source.
    body_->draw(cr, x, y, currentSource_ ? nullptr : &colour_);
}

namespace {

const char kEmptyLabel[] = "the label is empty; nothing is drawn";

template <class C, class S>
std::shared_ptr<LabelBody> makeTexLabel(const LabelRequest& request, std::shared_ptr<FontSystem> fonts,
                                        std::vector<std::string>& warnings, LayoutError& error) {
    auto label = std::make_shared<TexLabel<C, S>>(request, std::move(fonts));
    const bool measured = label->measure(error);
    // Taken before the result is tested, so a failed layout still reports its warnings.
    warnings = label->takeWarnings();
    if (!measured) return nullptr;
    return label;
}

}  // namespace

std::shared_ptr<LabelBody> makeBody(const LabelRequest& request, std::shared_ptr<FontSystem> fonts,
                                    std::vector<std::string>& warnings, LayoutError& error) {
    warnings.clear();
    std::shared_ptr<LabelBody> label;
    switch (request.engine) {
        case Engine::Latex: {
            auto latex = std::make_shared<LatexLabel>(request, std::move(fonts));
            const bool typeset = latex->typeset(error);
            warnings = latex->takeWarnings();
            // On failure label stays null and the engine object is freed at the end of this block.
            if (typeset) label = std::move(latex);
            break;
        }
        case Engine::Narrow:
            label = makeTexLabel<char, std::string>(request, std::move(fonts), warnings, error);
            break;
        case Engine::Wide:
            label = makeTexLabel<char16_t, std::u16string>(request, std::move(fonts), warnings, error);
            break;
    }
    // Added after the engine's own warnings, which were assigned over the list. An empty label
    // still counts as a success and is returned.
    if (label && label->geometry().empty) warnings.push_back(kEmptyLabel);
    return label;
}

std::unique_ptr<Label> makeLabel(const LabelRequest& request, FontSystem& fonts, const WarningSink& warnings,
                                 std::string& error) {
    // The caller keeps the fonts: a share that owns nothing.
    std::shared_ptr<FontSystem> borrowed(std::shared_ptr<FontSystem>(), &fonts);
    std::vector<std::string> lines;
    LayoutError reason;
    std::shared_ptr<LabelBody> body = makeBody(request, std::move(borrowed), lines, reason);
    // Runs before the null check so the sink also hears about labels that fail; error is written
    // only on failure.
    if (warnings)
        for (const std::string& line : lines) warnings(line);
    if (!body) {
        error = reason.message;
        return nullptr;
    }
    return std::make_unique<Label>(std::move(body), request.colour, request.currentSource);
}

}  // namespace qvrender
