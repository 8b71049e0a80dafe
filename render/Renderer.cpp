/*
 * Turns label requests into drawable labels and passes pictures of them on to be planned, drawn
 * and encoded. A request is checked, then looked up among the kept layouts, and built with the
 * shared fonts only on a miss; either way the caller gets a new label around a layout body that
 * may be shared. Writing or encoding a picture plans it first and stops if the plan fails.
 */
#include "render/Renderer.h"

#include <cmath>

#include "host/codePage.h"
#include "render/FontSystem.hh"
#include "render/Label.hh"
#include "render/LabelCache.hh"
#include "render/LabelFailure.hh"
#include "render/LabelImage.hh"
#include "render/PictureFile.hh"

namespace qvrender {
namespace {

bool unitInterval(double v) { return v >= 0.0 && v <= 1.0; }

}  // namespace

bool checkRequest(const LabelRequest& r, std::string& error) {
    // The allowed range is tested and then negated, so a NaN, which fails every ordered
    // comparison, is refused too. The first failing check sets the message; error is untouched
    // when all pass.
    if (!(r.size > 0.0 && r.size <= kMaxLabelSize))
        error = "the label size must be above 0 and at most " + std::to_string(int(kMaxLabelSize)) + " points";
    else if (!(r.dpi >= kMinDpi && r.dpi <= kMaxDpi))
        error = "the resolution must be from " + std::to_string(int(kMinDpi)) + " to " + std::to_string(int(kMaxDpi)) +
                " pixels per inch";
    else if (!std::isfinite(r.angle))
        error = "the label angle must be a finite number of degrees";
    else if (!unitInterval(r.colour.red) || !unitInterval(r.colour.green) || !unitInterval(r.colour.blue) ||
             !unitInterval(r.colour.alpha))
        error = "colour components must be from 0 to 1";
    else
        return true;
    return false;
}

// settings_ is declared first in the class, so it is filled before fonts_ and cache_ read it; the
// parameter has been moved from by then.
Renderer::Renderer(RendererSettings settings)
    : settings_(std::move(settings)),
      fonts_(std::make_shared<FontSystem>(settings_.texFontDirs,
                                          settings_.codePage.empty() ? host::localCodePage() : settings_.codePage,
                                          settings_.warnings)),
      cache_(std::make_unique<LabelCache>(settings_.labelCacheBytes)) {
    fonts_->glyphImageBudget = settings_.glyphImageBudget;
    fonts_->faces.setGlyphImageBudget(settings_.glyphImageBudget);
}

Renderer::~Renderer() {
    // Labels that outlive the renderer keep its fonts; they tell no one
    // about fonts they substitute from now on.
    fonts_->mapping.setNotice({});
}

std::unique_ptr<Label> Renderer::layOut(const LabelRequest& request, LayoutError& error, const WarningSink& warnings) {
    error = LayoutError();
    std::string refusal;
    if (!checkRequest(request, refusal)) {
        error = layoutError(LayoutErrorKind::BadRequest, std::move(refusal));
        return nullptr;
    }
    const WarningSink& sink = warnings ? warnings : settings_.warnings;
    const bool caching = cache_->budget() > 0;
    // With a budget of 0 the key is a filler that is neither looked up nor inserted.
    const LabelCache::Key key = caching ? LabelCache::keyOf(request) : LabelCache::Key{0, &request};
    if (const LabelCache::Entry* kept = caching ? cache_->find(key) : nullptr) {
        ++hits_;
        if (sink)
            for (const std::string& line : kept->warnings) sink(line);
        // Colour and source come from this request, not the one that built the body, since
        // requests sharing a layout may differ in them.
        return std::make_unique<Label>(kept->body, request.colour, request.currentSource);
    }
    // Counted before building, so a layout that fails is a miss as well, and so is a valid request
    // with caching off; a refused request counts as neither hit nor miss.
    ++misses_;
    std::vector<std::string> lines;
    std::shared_ptr<LabelBody> body = makeBody(request, fonts_, lines, error);
    // Comes before the null check, so that warnings of a failed layout still reach the sink, and
    // before lines is moved into the cache.
    if (sink)
        for (const std::string& line : lines) sink(line);
    if (!body) return nullptr;
    if (caching) cache_->insert(key, body, std::move(lines));
    return std::make_unique<Label>(std::move(body), request.colour, request.currentSource);
}

Renderer::CacheStats Renderer::cacheStats() const {
    CacheStats stats;
    stats.labels = cache_->entries();
    stats.bytes = cache_->bytes();
    stats.hits = hits_;
    stats.misses = misses_;
    return stats;
}

std::unique_ptr<Label> Renderer::layOut(const LabelRequest& request, std::string& error, const WarningSink& warnings) {
    LayoutError reason;
    std::unique_ptr<Label> label = layOut(request, reason, warnings);
    // On success error keeps whatever the caller had in it.
    if (!label) error = std::move(reason.message);
    return label;
}

bool Renderer::planPicture(const Label& label, const PictureRequest& picture, PicturePlan& plan,
                           std::string& error) const {
    return planImage(picture, label.geometry(), plan, error);
}

void Renderer::drawPicture(cairo_t* cr, Label& label, const PictureRequest& picture, const PicturePlan& plan) const {
    drawImage(cr, label, picture, plan);
}

SurfacePtr Renderer::rasterPicture(Label& label, const PictureRequest& picture, const PicturePlan& plan,
                                   std::string& error) const {
    return renderImage(label, picture, plan, settings_.pictureBudget, error);
}

bool Renderer::writePicture(const std::string& path, Label& label, const PictureRequest& picture,
                            std::string& error) const {
    PicturePlan plan;
    // The plan is checked first, so a picture with too long a side fails before any file is
    // started.
    return planImage(picture, label.geometry(), plan, error) &&
           writePictureFile(path, label, picture, plan, label.dpi(), settings_.pictureBudget, settings_.flushPictures,
                            error);
}

bool Renderer::encodePicture(PictureFormat format, Label& label, const PictureRequest& picture, std::string& bytes,
                             std::string& error) const {
    PicturePlan plan;
    // The qualified name reaches the free function; unqualified, lookup would stop at this class's
    // own members.
    return planImage(picture, label.geometry(), plan, error) &&
           qvrender::encodePicture(format, label, picture, plan, label.dpi(), settings_.pictureBudget, "the picture",
                                   bytes, error);
}

}  // namespace qvrender
