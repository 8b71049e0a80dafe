/*
 * Draws a label's picture into a byte string held in memory and only then puts it on disk. The
 * extension selects a Cairo surface; PNG goes through renderImage and gains a resolution chunk,
 * while the vector formats share drawVector. Cairo hands its output to appendBytes piece by piece.
 * The bytes reach writeFile only when Cairo reports success, so a drawing error leaves an existing
 * file at the path untouched.
 */
#include "render/PictureFile.hh"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <zlib.h>

#include "render/LabelImage.hh"

namespace qvrender {
namespace {

struct FormatName {
    const char* extension;
    PictureFormat format;
};

// Extensions stand in lower case, since pictureFormatOf lowers the name's extension before
// comparing.
const FormatName kFormats[] = {
    {".png", PictureFormat::Png}, {".svg", PictureFormat::Svg}, {".pdf", PictureFormat::Pdf},
    {".eps", PictureFormat::Eps}, {".ps", PictureFormat::Ps},
};

const char kTemporarySuffix[] = ".part";
constexpr double kPointsPerInch = 72.0;
constexpr double kMetresPerInch = 0.0254;

// The PNG signature and the header chunk, which must come first.
const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Signature, then the header chunk's length, type, 13 data bytes and check sum: 33 bytes, the
// offset at which withResolution inserts its chunk.
constexpr size_t kHeaderChunkEnd = 8 + 4 + 4 + 13 + 4;
constexpr unsigned char kMetreUnit = 1;

// Cairo may call this many times for one picture; closure is the std::string that collects the
// output.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// PNG stores its numbers with the high byte first: 9 becomes the bytes 0, 0, 0, 9.
void appendBigEndian(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Writes next to the target and renames, so that a failed write leaves no
// truncated picture under the requested name.
bool writeFile(const std::string& path, const std::string& bytes, std::string& error) {
    // The temporary file lies in the target's directory, so the rename does not have to cross file
    // systems.
    const std::string temporary = path + kTemporarySuffix;
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose can change errno, so the reason for a failed fwrite is kept first.
    const int savedErrno = errno;
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(temporary.c_str());
        error = "cannot write \"" + path + "\": " + std::strerror(written ? errno : savedErrno);
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The message is built before the temporary file is removed, because remove could
        // overwrite errno.
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// A vector page: the picture's pixels at the label's resolution become
// points, so the label keeps its size in print.
cairo_status_t drawVector(cairo_surface_t* surface, Label& label, const PictureRequest& picture,
                          const PicturePlan& plan, double scale) {
    // Takes over the surface: it is finished and destroyed here whatever the status, so callers
    // must not use it afterwards.
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    drawImage(cr, label, picture, plan);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing makes Cairo emit the rest of the document through appendBytes; before this the
    // byte string is incomplete, and errors in that last output show only in the surface's status
    // read next.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    return status;
}

}  // namespace

// Case is ignored, so "a.PNG" selects Png. When no extension matches, format is left unset.
bool pictureFormatOf(const std::string& path, PictureFormat& format) {
    std::string extension = std::filesystem::path(path).extension().string();
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const FormatName& f : kFormats)
        if (extension == f.extension) {
            format = f.format;
            return true;
        }
    return false;
}

// Takes the bytes by value and returns them unchanged if the signature, the header chunk or dpi
// does not fit; the negated comparison also catches a NaN dpi.
std::string withResolution(std::string png, double dpi) {
    if (png.size() < kHeaderChunkEnd || std::memcmp(png.data(), kPngSignature, sizeof kPngSignature) != 0 ||
        png.compare(12, 4, "IHDR") != 0 || !(dpi > 0))
        return png;
    // PNG states resolution per metre: 96 dpi is 96 / 0.0254 = 3779.5, rounded to 3780.
    const uint32_t perMetre = static_cast<uint32_t>(std::lround(dpi / kMetresPerInch));
    std::string chunk;
    // The length field counts the data alone: two 4-byte densities, across and down, and one unit
    // byte.
    appendBigEndian(chunk, 9);
    chunk += "pHYs";
    appendBigEndian(chunk, perMetre);
    appendBigEndian(chunk, perMetre);
    chunk.push_back(static_cast<char>(kMetreUnit));
    // The check sum covers the type and the data, not the length.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(chunk.data() + 4), 4 + 9);
    appendBigEndian(chunk, static_cast<uint32_t>(crc));
    png.insert(kHeaderChunkEnd, chunk);
    return png;
}

bool writePictureFile(const std::string& path, Label& label, const PictureRequest& picture, const PicturePlan& plan,
                      double dpi, int64_t budget, std::string& error) {
    PictureFormat format;
    if (!pictureFormatOf(path, format)) {
        error = "cannot write \"" + path + "\": the name must end in .png, .svg, .pdf, .eps or .ps";
        return false;
    }
    // Points per pixel: at 96 dpi this is 0.75, so a picture 400 pixels wide gets a page 300
    // points wide.
    const double scale = kPointsPerInch / dpi;
    std::string bytes;
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    switch (format) {
        case PictureFormat::Png: {
            // The only branch that uses the budget; on failure renderImage supplies the message.
            SurfacePtr image = renderImage(label, picture, plan, budget, error);
            if (!image) return false;
            status = cairo_surface_write_to_png_stream(image.get(), appendBytes, &bytes);
            bytes = withResolution(std::move(bytes), dpi);
            break;
        }
        case PictureFormat::Svg: {
            cairo_surface_t* svg = cairo_svg_surface_create_for_stream(appendBytes, &bytes, plan.width, plan.height);
            // One user unit is one device pixel, as in the PNG; Cairo's
            // default would state the size in points.
            cairo_svg_surface_set_document_unit(svg, CAIRO_SVG_UNIT_PX);
            status = drawVector(svg, label, picture, plan, 1.0);
            break;
        }
        case PictureFormat::Pdf:
            status = drawVector(
                cairo_pdf_surface_create_for_stream(appendBytes, &bytes, plan.width * scale, plan.height * scale),
                label, picture, plan, scale);
            break;
        case PictureFormat::Eps:
        case PictureFormat::Ps: {
            cairo_surface_t* ps =
                cairo_ps_surface_create_for_stream(appendBytes, &bytes, plan.width * scale, plan.height * scale);
            // Cairo wants the EPS setting made before anything is drawn on the page.
            cairo_ps_surface_set_eps(ps, format == PictureFormat::Eps);
            status = drawVector(ps, label, picture, plan, scale);
            break;
        }
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot draw \"" + path + "\": " + cairo_status_to_string(status);
        return false;
    }
    return writeFile(path, bytes, error);
}

}  // namespace qvrender
