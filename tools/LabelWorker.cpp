#include "tools/LabelWorker.hh"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "host/texEngine.h"
#include "qvlatex/LaTeXParser.h"
#include "tools/ExtentJson.hh"
#include "tools/OutputPath.hh"

namespace qvlabel {
namespace {

namespace fs = std::filesystem;

const char kWarning[] = "warning: ";
const char kTexReasonIndent[] = "  ";
// The picture format of standard output when --format does not name one.
constexpr qvrender::PictureFormat kStreamFormat = qvrender::PictureFormat::Png;
// What the engine's refusal to run without a view of its own means here.
const char kNoIsolationHint[] =
    "  run qvlabel with --no-require-isolation to typeset with its file rules and system-call filter only";
const char kOutputClosed[] = "standard output was closed before the picture was written (broken pipe)";

// TeX's own account of why the last formula on this thread failed, one
// message line per line TeX wrote, indented under the renderer's reason.
void addTexReason(const qvrender::LabelRequest& request, std::vector<std::string>& messages) {
    // For the other engines the last failure could only belong to an earlier formula.
    if (request.engine != qvrender::Engine::Latex) return;
    const qvlatex::LaTeXFailure failure = qvlatex::LaTeXParser().lastFailure();
    if (failure.kind == qvlatex::LaTeXNoFailure) return;
    for (size_t start = 0; start < failure.message.size();) {
        // The last line may lack a line break; find then gives npos and min cuts it to the size.
        // "ab\n\ncd" yields "  ab" and "  cd", the empty line being skipped.
        const size_t end = std::min(failure.message.find('\n', start), failure.message.size());
        if (end > start) messages.push_back(kTexReasonIndent + failure.message.substr(start, end - start));
        start = end + 1;
    }
}

BaselineMetrics baselineOf(const qvrender::LabelGeometry& g) {
    // Whole pixels: the offset rounded, the reaches rounded up (a reach of
    // 7.0000001 pixels is 7).
    const double slack = 1e-6;
    return {std::lround(g.baseline), static_cast<long>(std::ceil(g.height - slack)),
            static_cast<long>(std::ceil(g.depth - slack))};
}

// A new empty file beside where, as the renderer makes its own (the mode a
// plain create gives), open for writing; null when none can be made.
FILE* fileBeside(const fs::path& where, fs::path& made) {
    std::string name;
    const int fd = qvrender::createFileBeside(where.string(), name);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        const int failure = errno;
        close(fd);
        unlink(name.c_str());
        errno = failure;
        return nullptr;
    }
    made = name;
    return file;
}

// The format checkLabel made sure of: --format, else the file name's
// extension, and PNG on standard output.
qvrender::PictureFormat formatOf(const LabelOptions& options) {
    qvrender::PictureFormat format = kStreamFormat;
    if (!options.format.empty())
        qvrender::pictureFormatOf("picture." + options.format, format);
    else if (options.output != kStandardStream)
        qvrender::pictureFormatOf(options.output, format);
    return format;
}

// Renames a finished picture into place; false with the reason, the
// temporary removed.
bool putInPlace(const fs::path& temporary, const fs::path& target, const std::string& name, std::string& error) {
    if (qvrender::replaceFile(temporary.string(), target.string())) return true;
    error = "cannot write \"" + name + "\": " + std::strerror(errno);
    std::error_code ec;
    fs::remove(temporary, ec);
    return false;
}

// Writes the picture to a file of its own beside the target (or to
// pictureOut, leaving temporary empty), so that lines writing the same name
// never share a half-written file, and a link at the target is replaced,
// never written through: putInPlace finishes the job. flush: to the disk
// before the file is closed.
bool writePicture(const LabelOptions& options, qvrender::Renderer& renderer, qvrender::Label& label,
                  std::ostream* pictureOut, bool flush, fs::path& target, fs::path& temporary, std::string& error,
                  bool& closed) {
    const bool toStream = options.output == kStandardStream;
    if (toStream && !pictureOut) {
        error = "a batch line cannot write its picture to standard output";
        return false;
    }
    if (!toStream) {
        target = options.output;
        if (!options.outputDir.empty() && !outputInside(options.outputDir, options.output, target, error)) return false;
    }
    std::string bytes;
    if (!renderer.encodePicture(formatOf(options), label, options.picture, bytes, error)) return false;
    if (toStream) {
        pictureOut->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        pictureOut->flush();
        if (*pictureOut) return true;
        closed = errno == EPIPE;
        error = closed ? kOutputClosed : "cannot write the picture to standard output";
        return false;
    }
    FILE* file = fileBeside(target, temporary);
    if (!file) {
        error = "cannot write \"" + options.output + "\": " + std::strerror(errno);
        temporary.clear();
        return false;
    }
    int failure = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0 ||
        (flush && fsync(fileno(file)) != 0))
        failure = errno;
    if (std::fclose(file) != 0 && failure == 0) failure = errno;
    if (failure == 0) return true;
    error = "cannot write \"" + options.output + "\": " + std::strerror(failure);
    std::error_code ec;
    fs::remove(temporary, ec);
    temporary.clear();
    return false;
}

// The last step of a batch line's picture, run in input order: the first line
// to name a file keeps it, whichever thread finished first.
void claimAndPutInPlace(OutputClaims& claims, const fs::path& key, const fs::path& temporary, const fs::path& target,
                        const std::string& name, size_t line, LineOutcome& outcome) {
    std::string error;
    try {
        if (claims.claim(key, name, line, error)) {
            if (putInPlace(temporary, target, name, error)) return;
            claims.release(key, line);
        } else {
            std::error_code ec;
            fs::remove(temporary, ec);
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    outcome.failed = true;
    outcome.out.clear();
    outcome.messages.push_back(error);
}

}  // namespace

// The program's name is left out because it is added when the messages are printed, giving
// "qvlabel: warning: ...".
std::string warningMessage(const std::string& text) { return kWarning + text; }

LabelWorker::LabelWorker(const LabelOptions& run) {
    qvrender::RendererSettings settings;
    settings.texFontDirs.assign(run.texFontDirs.begin(), run.texFontDirs.end());
    // The callback holds this, so the worker must stay at its address as long as the renderer
    // lives. Notices that come between two draws are dropped.
    settings.warnings = [this](const std::string& notice) {
        if (messages_) messages_->push_back(warningMessage(notice));
    };
    renderer_ = std::make_unique<qvrender::Renderer>(std::move(settings));
}

LabelWorker::~LabelWorker() = default;

void LabelWorker::draw(const LabelOptions& options, std::ostream* pictureOut, size_t line, LineOutcome& outcome) {
    messages_ = &outcome.messages;
    struct Detach {
        std::vector<std::string>*& messages;
        ~Detach() { messages = nullptr; }
    } detach{messages_};
    const auto warn = [&outcome](const std::string& text) { outcome.messages.push_back(warningMessage(text)); };
    std::string error;
    std::unique_ptr<qvrender::Label> label = renderer_->layOut(options.label, error, warn);
    if (!label) {
        outcome.failed = true;
        outcome.messages.push_back(error);
        if (error.find(host::kTexNoIsolationMessage) != std::string::npos) outcome.messages.push_back(kNoIsolationHint);
        addTexReason(options.label, outcome.messages);
        return;
    }
    if (options.extent) {
        outcome.out = extentJson(label->geometry(), baselineOf(label->geometry()), line) + "\n";
        if (options.output.empty()) return;
    }
    fs::path target, temporary;
    if (writePicture(options, *renderer_, *label, pictureOut, flushPictures_, target, temporary, error,
                     outcome.outputClosed)) {
        if (temporary.empty()) return;  // on standard output
        if (claims_) {
            outcome.finish = [claims = claims_, key = OutputClaims::key(target), temporary, target,
                              name = options.output, line](LineOutcome& o) {
                claimAndPutInPlace(*claims, key, temporary, target, name, line, o);
            };
            return;
        }
        if (putInPlace(temporary, target, options.output, error)) return;
    }
    outcome.failed = true;
    outcome.out.clear();
    outcome.messages.push_back(error);
}

}  // namespace qvlabel
