#pragma once
// A laid-out label of either engine, shared by the Label handles drawn from
// it, and making one from a request.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>

#include "render/FontSystem.hh"
#include "render/LabelRequest.h"
#include "render/Renderer.h"

namespace qvrender {

// What a label draws from: its geometry and its engine's layout. It shares
// ownership of the fonts it draws with, and holds nothing of the caller's.
class LabelBody {
  public:
    LabelBody(const LabelRequest& request, std::shared_ptr<FontSystem> fonts);
    virtual ~LabelBody();
    LabelBody(const LabelBody&) = delete;
    LabelBody& operator=(const LabelBody&) = delete;

    // The request it was laid out from.
    const LabelRequest& request() const { return request_; }
    const LabelGeometry& geometry() const { return geometry_; }
    double dpi() const { return dpi_; }
    // Draws with the anchor at (x, y) in colour, or in cr's current source
    // when colour is null; cr is in no error state.
    virtual void draw(cairo_t* cr, double x, double y, const Rgba* colour) = 0;
    // The memory it holds, itself included, at least as much as the heap
    // shows: what a cache of labels counts against its budget.
    virtual size_t bytes() const = 0;

    // What laying it out warned, in order; taken once, by makeBody.
    std::vector<std::string> takeWarnings() { return std::move(warnings_); }

  protected:
    FontSystem& fonts() const { return *fonts_; }

    const LabelRequest request_;
    LabelGeometry geometry_;
    double dpi_ = 96.0;
    std::vector<std::string> warnings_;

  private:
    // A base member: the engines' members that refer to the fonts are
    // destroyed first.
    std::shared_ptr<FontSystem> fonts_;
};

// Lays out the label the request describes (checked by checkRequest). Its
// warnings (markup fallback, TeX fonts without outlines, an empty label) are
// put in warnings, one line each, whether it succeeds or not. Returns null
// with the reason in error when the label cannot be laid out; throws nothing
// but allocation failure.
std::shared_ptr<LabelBody> makeBody(const LabelRequest& request, std::shared_ptr<FontSystem> fonts,
                                    std::vector<std::string>& warnings, LayoutError& error);

// makeBody over fonts the caller keeps (they must outlive the label), with
// the warnings handed to a sink and the reason's sentence alone.
std::unique_ptr<Label> makeLabel(const LabelRequest& request, FontSystem& fonts, const WarningSink& warnings,
                                 std::string& error);

}  // namespace qvrender
