#pragma once
// Drawing plot labels with Cairo. A Renderer lays a label out (the markup
// engine on wide or narrow text, or LaTeX through TeX) with real fonts, tells
// where it lies, and draws it into any cairo_t, or writes it to a PNG, SVG,
// PDF, EPS or PostScript file:
//
//     qvrender::Renderer renderer;
//     qvrender::LabelRequest request;
//     request.lines = {"x^2 + \\alpha"};
//     request.angle = 30;
//     std::string error;
//     std::unique_ptr<qvrender::Label> label = renderer.layOut(request, error);
//     if (label) label->draw(cr, 100, 50);  // the anchor at (100, 50) of cr's user space
//
// Threads: a Renderer and every label it made are used by one thread at a
// time (they share the renderer's fonts, even after the renderer is gone);
// several renderers work in parallel threads (LaTeX runs share the engine's
// TeX processes and its cache of typeset formulas, which are thread-safe).
// Failure is a false or null return with a message (and, from layOut, a
// reason the caller can branch on); nothing here throws but allocation
// failure and the constructor.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <cairo.h>

#include "qvgraphics_render_export.h"
#include "qvlatex/LaTeXParser.h"
#include "qvtex/TexTypes.h"
#include "render/LabelRequest.h"

namespace qvrender {

class FontSystem;
class LabelBody;
class LabelCache;

// Receives one line of text per warning, without a trailing newline.
using WarningSink = std::function<void(const std::string&)>;

// A rectangle in the request's device pixels (x right, y down), in doubles.
struct LabelBounds {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
};

// Where a label lies, in device pixels of the request's resolution relative
// to its anchor (x right, y down). The doubles are exact to 1/256 pixel at any
// resolution (for labels up to two million pixels across): a label laid out
// at 72 dpi sits where the same label laid out at 7,200 dpi and scaled down
// does. "Upright" values are before the request's angle turns the label about
// the anchor.
struct LabelGeometry {
    // bounds rounded outward to whole pixels: every pixel the label may touch.
    qvtex::TexRect extent{0, 0, 0, 0};
    // The axis-parallel hull of the turned box and the turned ink: at 90
    // degrees an upright label's width and height swap exactly, at 180 it is
    // the upright bounds mirrored about the anchor.
    LabelBounds bounds;
    // The label's box turned about the anchor: bottom-left, bottom-right,
    // top-right, top-left.
    double xCorners[4] = {0, 0, 0, 0};
    double yCorners[4] = {0, 0, 0, 0};
    // The box upright: the markup engine's text block (lines' ascents,
    // descents and widths), or TeX's box scaled.
    LabelBounds box;
    // The ink upright: glyph outlines and rules as drawn. It may reach beyond
    // the box (italic overhangs, TeX's \clap, accents over a formula); the
    // bounds and the extent hold both.
    LabelBounds ink;
    // The first baseline's offset from the anchor along the upright y (0 for
    // baseline alignment), and how far the box reaches above and below it.
    double baseline = 0.0;
    double height = 0.0;
    double depth = 0.0;
    // The cap height and x-height of the label's base font at its size (for
    // LaTeX, the document's roman font), pixels: tick labels centre on the
    // x-height or cap height of digits without guessing.
    double capHeight = 0.0;
    double xHeight = 0.0;
    bool fallback = false;  // markup was not understood; laid out as plain text
    bool empty = false;     // nothing to draw
    bool typesetByTex = false;
    qvlatex::TexRect dviBox{0, 0, 0, 0};  // TeX's box in DVI units, when typesetByTex
};

// A label laid out and ready to draw. It shares ownership of the fonts it
// draws with, so it may outlive its renderer and still be drawn; it refers to
// nothing of the caller's (warnings were handed over while it was laid out).
// Labels of one renderer may share one layout; copying a Label is not
// offered, layOut again (a lookup when the renderer's cache has it).
class QVGRAPHICS_RENDER_EXPORT Label {
  public:
    // Made by Renderer::layOut: the layout, and the request's colour and
    // choice of source, which only drawing uses.
    Label(std::shared_ptr<LabelBody> body, const Rgba& colour, bool currentSource);
    ~Label();
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;

    const LabelGeometry& geometry() const;
    // The request's resolution, device pixels per inch.
    double dpi() const;
    // Draws the label with its anchor at (x, y) of cr's user space, in the
    // request's colour or, when it asked for currentSource, in cr's current
    // source (runs that markup colours keep their colour, opaque); cr's state
    // is left as it was. A null cr, or one in an error state, draws nothing.
    // Cost: one pass over the label's glyphs, no engine pass.
    void draw(cairo_t* cr, double x, double y);

  private:
    std::shared_ptr<LabelBody> body_;
    Rgba colour_;
    bool currentSource_;
};

// Output files, chosen by the extension of the file name (any case):
// ".png", ".svg", ".pdf", ".eps", ".ps". Vector files keep glyphs as
// embedded font subsets; PNG records the label's resolution. Cairo 1.16's
// PostScript writer loses about 1.7 kB of memory for each EPS or PS file that
// embeds a CFF font (OpenType faces with PostScript outlines, such as the
// URW fonts behind Helvetica and Times); TrueType and Type 1 fonts do not.
enum class PictureFormat { Png, Svg, Pdf, Eps, Ps };
// False for a name with any other extension.
QVGRAPHICS_RENDER_EXPORT bool pictureFormatOf(const std::string& path, PictureFormat& format);

// A new file beside path, hidden and named after it with a part of its own,
// created as a plain create creates one (0666 less the umask) and open for
// writing: its descriptor, or -1 with errno set. Its name goes to
// temporary. With replaceFile below, how writePicture writes its files.
QVGRAPHICS_RENDER_EXPORT int createFileBeside(const std::string& path, std::string& temporary);

// Puts the finished file temporary in place of target in one step, as
// writePicture puts its files in place: a reader of target finds the old
// file or the whole new one, and a link at target is replaced, not followed.
// An existing target is exchanged with temporary and then removed, so that
// the file system does not write the new file out on the spot (ext4 does
// for a rename over a file, milliseconds on a busy disk): flushing is left
// to the system, or to the caller before this call. False with errno set,
// temporary then left where it was (target a folder, a missing temporary).
QVGRAPHICS_RENDER_EXPORT bool replaceFile(const std::string& temporary, const std::string& target);

// A picture's size in device pixels and where the label's anchor lies in it.
struct PicturePlan {
    int width = 0;
    int height = 0;
    double anchorX = 0.0;
    double anchorY = 0.0;
};

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The largest picture side, in pixels, and the default budget of a raster
// picture: 32 Mi pixels, 128 MiB of 32-bit pixels.
constexpr int kMaxPictureSide = 16384;
constexpr int64_t kDefaultPictureBudget = int64_t(32) << 20;
// The default glyph image budget of drawing one LaTeX label: 16 MiB.
constexpr int64_t kDefaultGlyphImageBudget = int64_t(16) << 20;
// The default memory for laid-out labels kept for layOut to answer again:
// 4 MiB, some six hundred labels of a line or two.
constexpr size_t kDefaultLabelCacheBytes = size_t(4) << 20;

// Why layOut gave no label, for a caller to branch on.
enum class LayoutErrorKind {
    None,
    BadRequest,         // a value out of range (checkRequest)
    RefusedText,        // LaTeX text with a byte qvlatex::isLaTeXByte refuses, too long for one formula, or a
                        // refused LaTeX setting
    TexError,           // TeX rejected the text; texMessage is TeX's own error
    TimeLimit,          // the TeX run overran its time limit
    OutputLimit,        // the TeX run wrote more than its output limit
    MemoryLimit,        // TeX ran out of one of its capacities, or its process out of memory
    ShellEscape,        // the text tried to run a shell command
    FileAccess,         // the text asked for a file outside TeX's tree, or tried to write one
    EngineUnavailable,  // the TeX engine could not run, or this build has none
    NoLayout,           // the engine gave nothing to place (no formula box, no extent)
    WaitLimit,          // the renders ahead of it took longer than the engine's wait limit; try again
};

struct LayoutError {
    LayoutErrorKind kind = LayoutErrorKind::None;
    // One sentence, in English, for a person.
    std::string message;
    // For a LaTeX label that TeX's run refused, its account as
    // qvlatex::LaTeXParser::lastFailure() gives it: TeX's error line and
    // context ("! Undefined control sequence.\nl.1 ...") or what stopped the
    // run. Empty for the other kinds.
    std::string texMessage;
};

struct RendererSettings {
    // Searched for TeX's .pfb and .tfm files before the TeX installation.
    std::vector<std::filesystem::path> texFontDirs;
    // ICU converter name of narrow labels; empty: the host's local code page.
    std::string codePage;
    // Most pixels a raster picture may have; a larger one is refused before
    // anything is allocated for it.
    int64_t pictureBudget = kDefaultPictureBudget;
    // Most bytes of glyph images that drawing a LaTeX label once may have
    // Cairo rasterise (its font caches keep them afterwards). Glyphs beyond
    // it, and every glyph over 1024 device pixels per em, are filled as
    // outlines, which look the same and cost no image memory; so however
    // large TeX sets a font, a drawing's memory stays near this plus the
    // target's own. Glyphs over 32768 device pixels per em are left out
    // (layOut warns when the label's own size reaches that). Cairo keeps
    // glyph images of every size it drew for the whole process (at most
    // 16384 of them), so on raster targets a glyph larger than a full cache
    // of images within this budget allows (32 pixels per em for the default)
    // is filled as an outline too, markup labels' as well: memory stays flat
    // however many sizes a process draws.
    int64_t glyphImageBudget = kDefaultGlyphImageBudget;
    // Most bytes of laid-out labels the renderer keeps, so that a request laid
    // out before is answered by a lookup; the least recently used go first.
    // 0 keeps none.
    size_t labelCacheBytes = kDefaultLabelCacheBytes;
    // writePicture flushes each file to the disk before it renames it into
    // place, so that after a crash of the machine the name holds the old
    // picture or the whole new one. False leaves the flush to the system, as
    // most programs writing files do: readers still never see part of a
    // picture, but a crash soon after may leave the name empty. The flush
    // costs a disk's write latency per file, milliseconds on most disks.
    bool flushPictures = true;
    // Warnings: substituted fonts (once per font), markup fallback, TeX fonts
    // without outlines or with sizes TeX cannot make, glyphs too large to draw. Empty: dropped. The renderer keeps a
    // copy and calls it on the thread using the renderer, never after the renderer is destroyed, so what the copy
    // refers to must outlive the renderer only.
    WarningSink warnings;
};

class QVGRAPHICS_RENDER_EXPORT Renderer {
  public:
    // Starts FreeType and fontconfig; texFontDirs are indexed, and TeX's own
    // font search (its file databases, shared by the process) is read, on
    // first use. Throws std::runtime_error when FreeType cannot start.
    explicit Renderer(RendererSettings settings = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Lays the label out and measures it. Cost: a request whose layout the
    // renderer keeps (equal in everything but colour and currentSource) is a
    // hash lookup, and its label shares that layout, drawing the same
    // pixels; otherwise four passes of the markup engine on cached glyph
    // metrics (one at whole pixels that bounds the label, three at fractions
    // of a pixel; a label wider than about 125 pixels adds three more to
    // place its far runs) and the glyphs' layout and outline boxes
    // (microseconds for a short label once its fonts are open), or one TeX
    // run for a formula not typeset before (tens of milliseconds; repeats
    // come from the engine's cache). Warnings go to warnings, else to the
    // settings' sink, before layOut returns (a kept layout repeats its own);
    // neither the sink nor anything it refers to is kept. Null when the label
    // cannot be laid out, with error saying why (see LayoutError); failures
    // are not kept.
    std::unique_ptr<Label> layOut(const LabelRequest& request, LayoutError& error, const WarningSink& warnings = {});
    // The same with the reason's sentence alone (LayoutError::message).
    std::unique_ptr<Label> layOut(const LabelRequest& request, std::string& error, const WarningSink& warnings = {});

    // The picture around a label: the request's fixed size and anchor (the
    // centre when none is given), or fitted to the label's extent with the
    // request's margin. False with a message for a side beyond
    // kMaxPictureSide.
    bool planPicture(const Label& label, const PictureRequest& picture, PicturePlan& plan, std::string& error) const;
    // Fills the background, draws the label at the plan's anchor and, with
    // picture.box, its rotated box and a cross at the anchor.
    void drawPicture(cairo_t* cr, Label& label, const PictureRequest& picture, const PicturePlan& plan) const;
    // The picture as a 32-bit ARGB image surface owned by the caller; null
    // with a message when it would exceed the picture budget or Cairo fails.
    SurfacePtr rasterPicture(Label& label, const PictureRequest& picture, const PicturePlan& plan,
                             std::string& error) const;
    // Plans the picture and writes it to path in the format its extension
    // names, at the label's resolution (a vector page is the picture's size
    // in points at that resolution). False with a message for an unknown
    // extension, a picture too large, or a file that cannot be written; then
    // nothing is left under path (the file is written beside it and renamed).
    // Cost: drawing the label once plus encoding the file.
    bool writePicture(const std::string& path, Label& label, const PictureRequest& picture, std::string& error) const;
    // The bytes writePicture would write in format, for a caller that puts
    // them where it likes (a stream, a file it holds open). False with a
    // message for a picture too large or a drawing Cairo fails; bytes is then
    // unspecified. Cost: drawing the label once plus encoding.
    bool encodePicture(PictureFormat format, Label& label, const PictureRequest& picture, std::string& bytes,
                       std::string& error) const;

    const RendererSettings& settings() const { return settings_; }

    // What the renderer keeps of laid-out labels, and how often it answered
    // from them.
    struct CacheStats {
        size_t labels = 0;
        size_t bytes = 0;  // never above RendererSettings::labelCacheBytes
        uint64_t hits = 0;
        uint64_t misses = 0;
    };
    CacheStats cacheStats() const;

  private:
    RendererSettings settings_;
    // Shared with every label laid out, which may outlive the renderer.
    std::shared_ptr<FontSystem> fonts_;
    std::unique_ptr<LabelCache> cache_;
    uint64_t hits_ = 0;
    uint64_t misses_ = 0;
};

// Typesets the LaTeX labels among requests that TeX has not typeset before,
// many to one TeX run, so that layOut of the same requests afterwards, on any
// thread, is answered from the engine's cache; markup requests are skipped.
// A formula TeX rejects fails alone and is remembered as a failure, as layOut
// would meet it. Cost: one TeX run per bounded group of new formulas instead
// of one each; holds the engine's render lock meanwhile. Failures of the
// engine itself are left for layOut to report; nothing is thrown but
// allocation failure.
QVGRAPHICS_RENDER_EXPORT void typesetTogether(const std::vector<const LabelRequest*>& requests);

}  // namespace qvrender
