#include "tools/LabelWorker.hh"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "qvlatex/LaTeXParser.h"
#include "tools/ExtentJson.hh"
#include "tools/OutputPath.hh"

namespace qvlabel {
namespace {

namespace fs = std::filesystem;

const char kWarning[] = "warning: ";
const char kTexReasonIndent[] = "  ";
// The picture format of standard output when --format does not name one.
const char kDefaultFormat[] = "png";
// mkstemps' pattern: six characters it replaces.
const char kUniqueSuffix[] = ".XXXXXX";

// TeX's own account of why the last formula on this thread failed, one
// message line per line TeX wrote, indented under the renderer's reason.
void addTexReason(const qvrender::LabelRequest& request, std::vector<std::string>& messages) {
    if (request.engine != qvrender::Engine::Latex) return;
    const qvlatex::LaTeXFailure failure = qvlatex::LaTeXParser().lastFailure();
    if (failure.kind == qvlatex::LaTeXNoFailure) return;
    for (size_t start = 0; start < failure.message.size();) {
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

// A new empty file beside where, named after it and ending in extension;
// false when none can be made.
bool uniqueFile(const fs::path& where, const std::string& extension, fs::path& made) {
    std::string pattern =
        (where.parent_path() / ("." + where.filename().string())).string() + kUniqueSuffix + extension;
    const int fd = mkstemps(pattern.data(), static_cast<int>(extension.size()));
    if (fd < 0) return false;
    close(fd);
    made = pattern;
    return true;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Writes the picture through a file of its own beside the target, then
// renames it into place (or copies it to pictureOut), so that lines writing
// the same name never share a half-written file, and a link at the target is
// replaced, never written through.
bool writePicture(const LabelOptions& options, qvrender::Renderer& renderer, qvrender::Label& label,
                  std::ostream* pictureOut, OutputClaims* claims, size_t line, std::string& error) {
    const bool toStream = options.output == kStandardStream;
    if (toStream && !pictureOut) {
        error = "a batch line cannot write its picture to standard output";
        return false;
    }
    fs::path target;
    if (toStream) {
        target = fs::temp_directory_path() / "qvlabel";
    } else if (options.outputDir.empty()) {
        target = options.output;
    } else if (!outputInside(options.outputDir, options.output, target, error)) {
        return false;
    }
    const std::string extension = !options.format.empty() ? "." + options.format
                                  : toStream              ? std::string(".") + kDefaultFormat
                                                          : target.extension().string();
    fs::path temporary;
    if (!uniqueFile(target, extension, temporary)) {
        error = "cannot write \"" + options.output + "\": " + std::strerror(errno);
        return false;
    }
    bool written = renderer.writePicture(temporary.string(), label, options.picture, error);
    std::error_code ec;
    if (written && toStream) {
        std::ifstream in(temporary, std::ios::binary);
        *pictureOut << in.rdbuf();
        pictureOut->flush();
        written = in && *pictureOut;
        if (!written) error = "cannot write the picture to standard output";
    } else if (written && claims && !claims->claim(target, options.output, line, error)) {
        written = false;
    } else if (written) {
        fs::rename(temporary, target, ec);
        written = !ec;
        if (!written) {
            error = "cannot write \"" + options.output + "\": " + ec.message();
            if (claims) claims->release(target, line);
        }
    }
    replaceAll(error, temporary.string(), options.output);
    fs::remove(temporary, ec);
    return written;
}

}  // namespace

std::string warningMessage(const std::string& text) { return kWarning + text; }

LabelWorker::LabelWorker(const LabelOptions& run) {
    qvrender::RendererSettings settings;
    settings.texFontDirs.assign(run.texFontDirs.begin(), run.texFontDirs.end());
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
        addTexReason(options.label, outcome.messages);
        return;
    }
    if (options.extent) {
        outcome.out = extentJson(label->geometry(), baselineOf(label->geometry()), line) + "\n";
        if (options.output.empty()) return;
    }
    if (!writePicture(options, *renderer_, *label, pictureOut, claims_, line, error)) {
        outcome.failed = true;
        outcome.out.clear();
        outcome.messages.push_back(error);
    }
}

}  // namespace qvlabel
