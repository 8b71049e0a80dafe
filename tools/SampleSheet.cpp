/*
 * Reads a tab-separated list of samples and paints them as one PNG, a grid of captioned cells. A
 * sample's options and lines go through the same argument parser as the label tool's own, and the
 * caller's renderer draws both labels and captions. The sheet is built in two passes: every cell
 * is drawn and measured first, since a column's width and a row's height depend on all cells in
 * it, and only then is the sheet created and painted. A sample that cannot be drawn does not stop
 * the sheet; its error takes the label's place.
 */
#include "tools/SampleSheet.hh"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "tools/Colour.hh"
#include "tools/LabelCommand.hh"
#include "tools/LabelOptions.hh"

namespace qvlabel {
namespace {

using qvrender::kMaxPictureSide;
using qvrender::Renderer;
using qvrender::SurfacePtr;

const int kColumns = 3;
const int kPadding = 12;
const int kMinCellWidth = 260;
// Pictures wider than this are shown scaled down to it.
const int kMaxPictureWidth = 560;
const char kPictureOption[] = "--picture";
const char kCaptionFont[] = "DejaVu Sans";
const double kCaptionSize = 9.0;
const Rgba kCaptionColour{0.35, 0.35, 0.35, 1};
const Rgba kErrorColour{0.8, 0, 0, 1};
const Rgba kSheetBackground{1, 1, 1, 1};
const Rgba kCellBackground{0.97, 0.97, 0.95, 1};

// Empty fields between separators are kept, so callers can count fields; empty text gives no
// fields at all.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    // getline yields nothing after a final separator, so "a\t" would give one field; this adds the
    // empty second one.
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// A null surface marks a picture that could not be made; its sizes then stay 0 and the layout
// still adds up.
struct Picture {
    SurfacePtr surface;
    int width = 0, height = 0;
    double scale = 1.0;  // drawn at this scale, width and height already scaled
};

// A PNG made beforehand, shown at most kMaxPictureWidth wide.
Picture pngPicture(const std::filesystem::path& file, std::string& error) {
    Picture p;
    SurfacePtr surface(cairo_image_surface_create_from_png(file.string().c_str()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = "cannot read the picture \"" + file.string() +
                "\": " + cairo_status_to_string(cairo_surface_status(surface.get()));
        return p;
    }
    const int w = cairo_image_surface_get_width(surface.get()), h = cairo_image_surface_get_height(surface.get());
    // Only ever shrinks: a picture 1120 wide gets scale 0.5, one 300 wide keeps 1. The surface
    // keeps its full size and is scaled when the sheet is painted.
    p.scale = w > kMaxPictureWidth ? double(kMaxPictureWidth) / w : 1.0;
    // Rounded up so that the cell has room for a partly covered last pixel: 301 high at scale 0.5
    // takes 151.
    p.width = static_cast<int>(std::ceil(w * p.scale));
    p.height = static_cast<int>(std::ceil(h * p.scale));
    p.surface = std::move(surface);
    return p;
}

// A label drawn on its own fitted picture; options are qvlabel's.
Picture picture(const std::vector<std::string>& args, Renderer& renderer, std::ostream& warnings, std::string& error) {
    Picture p;
    LabelOptions options;
    if (!parseArguments(args, options, error)) return p;
    const auto warn = [&warnings](const std::string& line) { warnings << kWarningPrefix << line << "\n"; };
    std::unique_ptr<qvrender::Label> label = renderer.layOut(options.label, error, warn);
    qvrender::PicturePlan plan;
    // The null test comes first because planPicture takes the label by reference.
    if (!label || !renderer.planPicture(*label, options.picture, plan, error)) return p;
    p.surface = renderer.rasterPicture(*label, options.picture, plan, error);
    if (!p.surface) return p;
    p.width = plan.width;
    p.height = plan.height;
    return p;
}

// Alpha is left out: the text is "0.8,0,0" for kErrorColour.
std::string colourArg(const Rgba& c) {
    std::ostringstream out;
    out << c.red << "," << c.green << "," << c.blue;
    return out.str();
}

// Warnings and errors are dropped here; a caption that fails comes back without a surface, and
// writeSheet leaves its place blank. The "--" keeps text that begins with a minus sign from being
// read as an option.
Picture caption(const std::string& text, const Rgba& colour, Renderer& renderer) {
    std::ostringstream ignored;
    std::string error;
    return picture({"--plain", "--font", kCaptionFont, "--size", std::to_string(kCaptionSize), "--color",
                    colourArg(colour), "--background", "none", "--margin", "2", "--", text},
                   renderer, ignored, error);
}

// Writes each line of text to out with a prefix.
void prefixLines(std::ostream& out, const std::string& prefix, const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out << prefix << line << "\n";
}

}  // namespace

// Appends to samples; on a bad line those read before it stay in the list. A line
// "A\t--plain\tx\ty" gives caption "A", one option and the label lines "x" and "y".
bool readSamples(const std::filesystem::path& file, std::vector<Sample>& samples, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read \"" + file.string() + "\"";
        return false;
    }
    std::string line;
    // Skipped lines are counted too, so the number in a message matches the file.
    for (int number = 1; std::getline(in, line); ++number) {
        // Drops the carriage return of a CRLF file, which would otherwise end up in the last label
        // line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields = split(line, '\t');
        if (fields.size() < 3) {
            error = file.string() + ":" + std::to_string(number) + ": expected caption, options and label text";
            return false;
        }
        Sample s;
        s.caption = fields[0];
        // Options are cut at every space, with runs of spaces counting as one, so an option's
        // value cannot hold a space itself.
        for (const std::string& option : split(fields[1], ' '))
            if (!option.empty()) s.options.push_back(option);
        s.lines.assign(fields.begin() + 2, fields.end());
        samples.push_back(std::move(s));
    }
    return true;
}

std::vector<std::string> sampleArguments(const Sample& sample) {
    std::vector<std::string> args = sample.options;
    args.push_back("--");
    args.insert(args.end(), sample.lines.begin(), sample.lines.end());
    return args;
}

bool writeSheet(const std::vector<Sample>& samples, Renderer& renderer, const std::filesystem::path& png,
                std::ostream& warnings, std::string& error) {
    struct Cell {
        Picture label, title;
        int width = 0, height = 0;
    };
    std::vector<Cell> cells;
    for (const Sample& sample : samples) {
        Cell cell;
        std::ostringstream sampleWarnings;
        std::string sampleError;
        // With --picture as the sole option, the first label line names a PNG relative to the
        // sheet's own folder. Indexing lines[0] relies on the sample having a line, which
        // readSamples ensures by asking for three fields.
        if (sample.options.size() == 1 && sample.options[0] == kPictureOption)
            cell.label = pngPicture(png.parent_path() / sample.lines[0], sampleError);
        else
            cell.label = picture(sampleArguments(sample), renderer, sampleWarnings, sampleError);
        prefixLines(warnings, "[" + sample.caption + "] ", sampleWarnings.str());
        if (!cell.label.surface) {
            prefixLines(warnings, "[" + sample.caption + "] " + kErrorPrefix, sampleError);
            cell.label = caption(sampleError, kErrorColour, renderer);
        }
        cell.title = caption(sample.caption, kCaptionColour, renderer);
        cell.width = std::max({kMinCellWidth, cell.label.width, cell.title.width}) + 2 * kPadding;
        // Three paddings: above the title, between title and label, and below the label.
        cell.height = cell.title.height + cell.label.height + 3 * kPadding;
        cells.push_back(std::move(cell));
    }
    // Rounds up: 7 cells give (7 + 2) / 3 = 3 rows, and no cells give 0.
    const int rows = (static_cast<int>(cells.size()) + kColumns - 1) / kColumns;
    std::vector<int> columnWidth(kColumns, 0), rowHeight(rows, 0);
    for (size_t i = 0; i < cells.size(); ++i) {
        columnWidth[i % kColumns] = std::max(columnWidth[i % kColumns], cells[i].width);
        rowHeight[i / kColumns] = std::max(rowHeight[i / kColumns], cells[i].height);
    }
    int sheetWidth = kPadding, sheetHeight = kPadding;
    for (int w : columnWidth) sheetWidth += w + kPadding;
    for (int h : rowHeight) sheetHeight += h + kPadding;
    if (sheetWidth > kMaxPictureSide || sheetHeight > kMaxPictureSide) {
        error = "the sample sheet would be larger than " + std::to_string(kMaxPictureSide) + " pixels a side";
        return false;
    }
    // Widened before multiplying, so that the product cannot overflow an int. Both limits are
    // checked before the sheet's pixels are allocated.
    if (int64_t(sheetWidth) * sheetHeight > renderer.settings().pictureBudget) {
        error = "the sample sheet would exceed the picture budget of " +
                std::to_string(renderer.settings().pictureBudget) + " pixels";
        return false;
    }

    SurfacePtr sheet(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sheetWidth, sheetHeight));
    cairo_t* cr = cairo_create(sheet.get());
    cairo_set_source_rgb(cr, kSheetBackground.red, kSheetBackground.green, kSheetBackground.blue);
    cairo_paint(cr);
    int y = kPadding;
    for (int row = 0; row < rows; ++row) {
        int x = kPadding;
        for (int column = 0; column < kColumns; ++column) {
            const size_t i = static_cast<size_t>(row * kColumns + column);
            // The last row may be short; its remaining places stay sheet background.
            if (i >= cells.size()) break;
            const Cell& cell = cells[i];
            cairo_set_source_rgb(cr, kCellBackground.red, kCellBackground.green, kCellBackground.blue);
            cairo_rectangle(cr, x, y, columnWidth[column], rowHeight[row]);
            cairo_fill(cr);
            if (cell.title.surface) {
                cairo_set_source_surface(cr, cell.title.surface.get(), x + kPadding, y + kPadding);
                cairo_paint(cr);
            }
            if (cell.label.surface) {
                // Centred in the column, not the cell's own width: a label 100 wide in a column of
                // 284 starts 92 in. The column includes both paddings, so the offset is never
                // below kPadding.
                const int labelX = x + (columnWidth[column] - cell.label.width) / 2;
                const int labelY = y + cell.title.height + 2 * kPadding;
                cairo_save(cr);
                // Translating before scaling keeps the position in sheet pixels. The source is set
                // after both because cairo fixes a pattern to the transformation in force at that
                // moment, and the filter belongs to that source, so it follows.
                cairo_translate(cr, labelX, labelY);
                cairo_scale(cr, cell.label.scale, cell.label.scale);
                cairo_set_source_surface(cr, cell.label.surface.get(), 0, 0);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
                cairo_paint(cr);
                cairo_restore(cr);
            }
            x += columnWidth[column] + kPadding;
        }
        y += rowHeight[row] + kPadding;
    }
    cairo_destroy(cr);
    // A sheet surface that could not be created also shows up here: cairo ignores drawing on it
    // and returns its error status from the write.
    const cairo_status_t status = cairo_surface_write_to_png(sheet.get(), png.string().c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot write \"" + png.string() + "\": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace qvlabel
