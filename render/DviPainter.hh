#pragma once
// A DVI sink that draws a formula typeset by TeX: every character in the
// Type 1 outlines pdfTeX's font map gives the font the DVI names (its codes
// re-encoded by the map's encoding vector), h moved on by the
// character's width from the font's metric file (as TeX moved it), and every
// rule as a filled rectangle. Events are collected while the interpreter
// runs and drawn afterwards, once the caller knows where the formula goes.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>

#include "qvlatex/DVIParser.h"
#include "qvlatex/LaTeXParser.h"
#include "render/FontSystem.hh"
#include "render/GlyphInk.hh"
#include "render/Renderer.h"
#include "render/TfmFile.hh"

namespace qvrender {

// A rule from x0 to x1 on one device axis, snapped as TeX previewers draw
// rules: its far edge at the nearest pixel boundary, its size rounded to
// whole pixels and at least one, and never outside the pixels from floor(x0)
// to ceil(x1) that the exact rule touches. Sets x0 and x1 to the snapped
// edges; x0 < x1 expected.
void snapRuleToPixels(double& x0, double& x1);

class DviPainter : public qvlatex::DVICallbacks {
  public:
    // fonts must outlive the painter.
    explicit DviPainter(FontSystem& fonts);

    // Runs the DVI interpreter over dvi with this sink. A painter collects
    // one DVI; the position references of its pages are dropped when the
    // interpreter returns.
    void collect(const qvlatex::DVI& dvi);

    void drawChar(int h, int v, unsigned char c) override;
    void drawWideChar(int h, int v, unsigned int c) override;
    void setFont(int k) override;
    void drawRule(int h, int v, int a, int b) override;
    void beginPage(int& h, int& v) override;
    void makeFont(const char* name, int k, int s, int d) override;
    void doSpecial(const unsigned char* bytes, int length) override;

    // The DVI position of the reference point (left end of the baseline) of
    // the box that box describes. The box's bounds special follows the box on
    // the page, where TeX stands at the box's left edge, one depth below its
    // baseline. False when the DVI carried no bounds special, or when the
    // point lies outside the 32-bit positions of the format.
    bool referencePoint(const qvlatex::TexRect& box, int32_t& h, int32_t& v) const;

    struct PaintOptions {
        // Most bytes of glyph images one paint call may have Cairo rasterise.
        int64_t glyphImageBudget = kDefaultGlyphImageBudget;
        // Rules on whole device pixels when cr draws into a raster surface
        // through a transformation that keeps axes axis-parallel (see
        // snapRuleToPixels); otherwise rules are exact.
        bool snapRules = false;
    };
    // What one paint call did with the glyphs it was given.
    struct PaintReport {
        size_t asImages = 0;     // shown through Cairo's glyph images
        size_t asOutlines = 0;   // filled as outlines
        size_t tooLarge = 0;     // left out: over kMaxOutlinePixelsPerEm
        int64_t imageBytes = 0;  // the images' estimated size, within the budget
    };

    // Draws what the first page holds, with DVI position (refH, refV) at the
    // user-space origin and scale user units per DVI unit, in the current
    // source colour. Only what lies within cr's clip is handed to Cairo, so
    // any position or size the DVI holds leaves cr without an error. A glyph
    // is shown as an image (which Cairo rasterises with FreeType and keeps)
    // up to kMaxGlyphImagePixelsPerEm device pixels per em while the images
    // of this call stay within the options' glyphImageBudget bytes; beyond
    // either it is filled as an outline, which costs no image memory.
    PaintReport paint(cairo_t* cr, int32_t refH, int32_t refV, double scale, const PaintOptions& options) const;
    PaintReport paint(cairo_t* cr, int32_t refH, int32_t refV, double scale) const {
        return paint(cr, refH, refV, scale, PaintOptions());
    }

    // FreeType's rasteriser overflows on glyph images a few thousand pixels
    // high; well below that an outline fill looks the same.
    static constexpr double kMaxGlyphImagePixelsPerEm = 1024.0;
    // FreeType scales outlines to at most 65535 pixels per em; a glyph that
    // large is far bigger than any picture, and is left out.
    static constexpr double kMaxOutlinePixelsPerEm = 32768.0;

    // Fonts the DVI defined with a scale or design size TeX cannot make
    // (TfmFile::validSize): their characters draw nothing and do not move h.
    std::vector<std::string> fontsWithBadSizes() const;
    // The largest pixels per em any collected glyph has at scale, for a
    // check before drawing at that scale.
    double largestPixelsPerEm(double scale) const;

    // Where the first page's ink lies, in the user units paint draws in with
    // the same arguments: the outline boxes of the glyphs (at the size they
    // are drawn) and the rules' exact rectangles. Snapped rules stay inside
    // the pixels their exact rectangles touch. Empty when nothing is drawn.
    InkBox ink(int32_t refH, int32_t refV, double scale) const;

    FontSystem& fonts() const { return fonts_; }

    // TeX allows a few thousand fonts, a formula uses a handful; font
    // numbers a damaged DVI defines beyond this many are ignored (their
    // characters draw nothing and do not move h).
    static constexpr size_t kMaxFonts = 1024;

    // Fonts the DVI selected that have no Type 1 outlines here (drawn as
    // nothing) or no metric file (advanced by the outlines' own widths).
    std::vector<std::string> fontsWithoutOutlines() const;
    std::vector<std::string> fontsWithoutMetrics() const;

    // What was collected, for checks and callers that place things
    // themselves.
    struct Glyph {
        int font;
        uint32_t code;
        int32_t h, v;
        int32_t width;  // how far h moved on after it
    };
    struct Rule {
        int32_t h, v, height, width;
    };
    const std::vector<Glyph>& glyphs() const { return glyphs_; }
    const std::vector<Rule>& rules() const { return rules_; }
    // The index of the glyph that draws g in its font's outlines; 0 when
    // none does.
    unsigned glyphIndex(const Glyph& g) const;

  private:
    struct Font {
        std::string name;
        int32_t scale = 0;  // scaled size, DVI units per em
        bool badSize = false;
        std::shared_ptr<const DviFontFiles> files;  // never null, the font system's
    };

    void addChar(int h, int v, uint32_t c);
    bool recording() const;
    int32_t width(const Font& font, uint32_t c) const;
    unsigned glyphIndex(const Font& font, uint32_t c) const;

    FontSystem& fonts_;
    std::map<int, Font> fontTable_;
    int current_ = -1;
    int* h_ = nullptr;
    int* v_ = nullptr;
    int pages_ = 0;
    std::vector<Glyph> glyphs_;
    std::vector<Rule> rules_;
    bool boundsSeen_ = false;
    int32_t boundsH_ = 0;
    int32_t boundsV_ = 0;
};

}  // namespace qvrender
