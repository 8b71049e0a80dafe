#include "render/PictureFile.hh"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <zlib.h>

#include "render/LabelImage.hh"
#include "render/PictureStamps.hh"
#include "render/PngEncoding.hh"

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

// A temporary is ".<name>.part-<pid>-<serial>-<random>" beside its target:
// another process's file of the same name is stepped over.
const char kTemporaryMark[] = ".part-";
constexpr int kTemporaryAttempts = 100;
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

}  // namespace

int createFileBeside(const std::string& path, std::string& temporary) {
    const std::filesystem::path target(path);
    const std::string base = (target.parent_path() / ("." + target.filename().string())).string() + kTemporaryMark;
    static std::atomic<unsigned long> serial{0};
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        char part[32];
        std::snprintf(part, sizeof part, "%ld-%lu-%08x", static_cast<long>(::getpid()), serial.fetch_add(1),
                      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
        temporary = base + part;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

namespace {

bool writeAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes a file of its own beside the target and renames it into place, so
// that the name holds either what it held or the whole new picture for every
// reader, with other writers of the same name at the same time; flushed to
// the disk first, also after a crash of the machine. Every way out removes
// the temporary.
bool writeFile(const std::string& path, const std::string& bytes, bool flush, std::string& error) {
    std::string temporary;
    const int fd = createFileBeside(path, temporary);
    if (fd < 0) {
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    int failure = 0;
    if (!writeAll(fd, bytes) || (flush && ::fsync(fd) != 0)) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && !replaceFile(temporary, path)) failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        error = "cannot write \"" + path + "\": " + std::strerror(failure);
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

bool replaceFile(const std::string& temporary, const std::string& target) {
    struct stat existing;
    if (::lstat(target.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode) &&
        ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        if (::unlink(temporary.c_str()) == 0) return true;
        // A folder took the target's place meanwhile: put both back, and
        // let rename refuse it.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) return false;
    }
    // No target, or a file system that cannot exchange names.
    return ::rename(temporary.c_str(), target.c_str()) == 0;
}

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

bool encodePicture(PictureFormat format, Label& label, const PictureRequest& picture, const PicturePlan& plan,
                   double dpi, int64_t budget, const std::string& name, std::string& bytes, std::string& error) {
    const double scale = kPointsPerInch / dpi;
    bytes.clear();
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    switch (format) {
        case PictureFormat::Png: {
            SurfacePtr image = renderImage(label, picture, plan, budget, error);
            if (!image) return false;
            std::string reason;
            if (!encodePng(image.get(), bytes, reason)) {
                error = "cannot draw " + name + ": " + reason;
                return false;
            }
            bytes = withResolution(std::move(bytes), dpi);
            break;
        }
        case PictureFormat::Svg: {
            cairo_surface_t* svg = cairo_svg_surface_create_for_stream(appendBytes, &bytes, plan.width, plan.height);
            // One user unit is one device pixel, as in the PNG; Cairo's
            // default would state the size in points.
            cairo_svg_surface_set_document_unit(svg, CAIRO_SVG_UNIT_PX);
            status = drawVector(svg, label, picture, plan, 1.0);
            bytes = svgWithOwnIds(bytes);
            break;
        }
        case PictureFormat::Pdf: {
            cairo_surface_t* pdf =
                cairo_pdf_surface_create_for_stream(appendBytes, &bytes, plan.width * scale, plan.height * scale);
            cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_CREATE_DATE, pdfDate(pictureDate()).c_str());
            status = drawVector(pdf, label, picture, plan, scale);
            break;
        }
        case PictureFormat::Eps:
        case PictureFormat::Ps: {
            cairo_surface_t* ps =
                cairo_ps_surface_create_for_stream(appendBytes, &bytes, plan.width * scale, plan.height * scale);
            cairo_ps_surface_set_eps(ps, format == PictureFormat::Eps);
            status = drawVector(ps, label, picture, plan, scale);
            bytes = postScriptDated(bytes, pictureDate());
            break;
        }
    }
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot draw " + name + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

bool writePictureFile(const std::string& path, Label& label, const PictureRequest& picture, const PicturePlan& plan,
                      double dpi, int64_t budget, bool flush, std::string& error) {
    PictureFormat format;
    if (!pictureFormatOf(path, format)) {
        error = "cannot write \"" + path + "\": the name must end in .png, .svg, .pdf, .eps or .ps";
        return false;
    }
    std::string bytes;
    return encodePicture(format, label, picture, plan, dpi, budget, "\"" + path + "\"", bytes, error) &&
           writeFile(path, bytes, flush, error);
}

}  // namespace qvrender
