#pragma once
// Glyphs and advances of a run of font codes at a pixel size: the one place
// that decides which glyph a code draws and how far the pen moves, shared by
// the font metrics and the painters so that what is measured is what is drawn.
// Glyphs are placed by their unhinted advances; runs asked for shaped are
// also kerned as their font says.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "render/FontFaces.hh"
#include "render/FontMapping.hh"

struct hb_buffer_t;
struct hb_font_t;

namespace qvrender {

// Sizes beyond this many pixels per em are drawn at it: glyph images of
// larger sizes would exhaust memory long before they fit any picture.
constexpr double kMaxPixelsPerEm = 4096.0;

// How a run's glyphs are placed. Shaped: a run of a Unicode font whose face
// has OpenType or TrueType tables goes through HarfBuzz, kerning on and
// ligatures off, so that pairs such as "AV" close up as in any text renderer
// (one glyph per character still). Other fonts, and characters the face
// lacks (taken from fallback faces), are placed as per character.
enum class RunShaping { PerCharacter, Shaped };

struct PlacedGlyph {
    FT_Face face;    // the run's face, or a fallback face for a missing character
    unsigned index;  // glyph index in face
    double x;        // pen offset from the start of the run, pixels
};

struct GlyphRun {
    std::vector<PlacedGlyph> glyphs;
    double advance = 0.0;  // pixels
};

// Vertical metrics of a face in pixels at a size, unrounded.
struct FaceExtents {
    double ascent = 0.0;       // above the baseline, positive
    double descent = 0.0;      // below the baseline, positive
    double lineSpacing = 0.0;  // baseline to baseline
    double capHeight = 0.0;    // top of capital H
};

class GlyphLayout {
  public:
    // What a font remembers at a weight and angle: the glyph, face and
    // unscaled advance each code was found to draw, and the face's cap height.
    // Owned by the layout, never freed before it.
    class CachedFont;

    GlyphLayout(FontMapping& mapping, FontFaces& faces);
    ~GlyphLayout();
    GlyphLayout(const GlyphLayout&) = delete;
    GlyphLayout& operator=(const GlyphLayout&) = delete;

    // The remembered choices of font at weight and angle, valid for the life
    // of the layout; null once kMaxCachedFonts fonts are remembered (the calls
    // taking a MappedFont still answer, looking every glyph up again).
    CachedFont* cached(const MappedFont& font, qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle);

    // The advance in pixels of codes[0..count) in a remembered font at
    // pixelSize: exactly layout(...).advance, without building the run.
    // Shaping a run costs about a microsecond per few characters more and
    // allocates nothing once the layout has shaped its longest run.
    double advance(CachedFont& font, const uint32_t* codes, size_t count, double pixelSize,
                   RunShaping shaping = RunShaping::PerCharacter);

    // extents() of a remembered font.
    FaceExtents extents(CachedFont& font, double pixelSize);

    // Lays codes out in font at pixelSize (pixels per em). Characters of a
    // Unicode font that its face lacks are taken from a fallback face with
    // the same weight and angle; a code nothing can draw takes the face's
    // missing-glyph box. A font without a file gives an empty run.
    GlyphRun layout(const MappedFont& font, qvtex::TexFontWeightType weight, qvtex::TexFontAngleType angle,
                    const std::vector<uint32_t>& codes, double pixelSize,
                    RunShaping shaping = RunShaping::PerCharacter);

    // layout() in a remembered font, of codes[0..count).
    GlyphRun layout(CachedFont& font, const uint32_t* codes, size_t count, double pixelSize,
                    RunShaping shaping = RunShaping::PerCharacter);

    // The face that draws font; null when none can be opened.
    FT_Face face(const MappedFont& font);

    // Ascent, descent, line spacing and cap height of font at pixelSize; zero
    // when the font has no face.
    FaceExtents extents(const MappedFont& font, double pixelSize);

    // Glyph index for one code of font in face (0: missing).
    static unsigned glyphIndex(FT_Face face, const MappedFont& font, uint32_t code);

    // Bounds on what is remembered, whatever the text: fonts (faces times
    // styles), and per font the codes beyond the directly indexed first 256.
    static constexpr size_t kMaxCachedFonts = 64;
    static constexpr size_t kMaxCachedCodes = 2048;
    // Shaped runs remembered (the engine measures each run in every pass, and
    // labels repeat their words), and the longest run remembered, in codes.
    static constexpr size_t kShapedRunsRemembered = 128;
    static constexpr size_t kLongestRememberedRun = 128;

  private:
    struct Choice {
        FT_Face face = nullptr;
        unsigned index = 0;
        double advanceUnits = 0.0;  // unscaled, in face's units per em
    };
    Choice choose(CachedFont& font, uint32_t code);
    // choose() when the font is remembered, lookUp() otherwise.
    Choice pick(CachedFont* cache, FT_Face primary, const MappedFont& font, qvtex::TexFontWeightType weight,
                qvtex::TexFontAngleType angle, uint32_t code);
    // Places codes[0..count) of font (primary face, cache may be null) at
    // pixelSize, calling place(face, glyph, x) for each glyph; returns the
    // advance.
    template <class Place>
    double place(CachedFont* cache, FT_Face primary, const MappedFont& font, qvtex::TexFontWeightType weight,
                 qvtex::TexFontAngleType angle, const uint32_t* codes, size_t count, double pixelSize,
                 RunShaping shaping, Place&& place);
    // HarfBuzz's font for a face, made on first use; null when the face has
    // no tables HarfBuzz can shape with.
    hb_font_t* shaper(FT_Face face);
    // What HarfBuzz made of a run, in font units: a glyph of the face (0: the
    // face lacks the character at cluster), its advance and offset.
    struct ShapedGlyph {
        unsigned index;
        unsigned cluster;
        int32_t advance;
        int32_t offset;
    };
    struct ShapedRun;
    // The glyphs of codes[0..count) shaped in face by hb, remembered or
    // shaped now; valid until the next call. Sets count to the glyphs'.
    const ShapedGlyph* shape(hb_font_t* hb, FT_Face face, const uint32_t* codes, size_t& count);
    Choice lookUp(FT_Face primary, const MappedFont& font, qvtex::TexFontWeightType weight,
                  qvtex::TexFontAngleType angle, uint32_t code);
    FaceExtents extents(FT_Face face, const MappedFont& font, CachedFont* cache, double pixelSize);

    FontMapping& mapping_;
    FontFaces& faces_;
    std::map<std::tuple<FT_Face, int, bool, int, int>, std::unique_ptr<CachedFont>> cache_;
    // One per face (the faces are as many as fonts installed at most).
    std::map<FT_Face, hb_font_t*> shapers_;
    hb_buffer_t* buffer_ = nullptr;
    // Remembered runs by a hash of face and codes, one per slot (faces stay
    // open for the layout's life, so a face's address names it).
    std::unique_ptr<ShapedRun[]> shapedRuns_;
    std::vector<ShapedGlyph> shapedScratch_;  // runs too long to remember
};

}  // namespace qvrender
