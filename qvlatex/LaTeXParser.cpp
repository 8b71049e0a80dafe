#include "qvlatex/LaTeXParser.h"

#include <istream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "host/texEngine.h"
#include "qvlatex/BoundsDVICallbacks.h"
#include "qvlatex/DVIParser.h"
#include "qvlatex/DVIRegistry.h"
#include "qvlatex/LaTeXDocument.h"
#include "qvlatex/MyFileOpener.h"

namespace qvlatex {

namespace {

// The output of a run that the renderer keeps.
constexpr char kDviOutputName[] = "direvivuz.dvi";

// One engine runs at a time in the whole process. Created at the first render;
// the registry, created after it, is torn down before it.
boost::mutex& renderLock() {
    static boost::mutex lock;
    return lock;
}

std::vector<unsigned char> readWhole(std::istream* stream) {
    std::vector<unsigned char> bytes;
    if (stream == nullptr) return bytes;
    stream->seekg(0, std::ios_base::end);
    const std::streamoff size = stream->tellg();
    stream->seekg(0, std::ios_base::beg);
    if (size <= 0 || !*stream) return bytes;
    bytes.resize(size_t(size));
    stream->read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(size_t(stream->gcount()));
    return bytes;
}

// Why each cached failure failed, kept beside the registry's failure marks
// under the render lock and bounded like the registry.
std::map<std::string, LaTeXFailure>& failureReasons() {
    static std::map<std::string, LaTeXFailure> reasons;
    return reasons;
}

thread_local LaTeXFailure lastFailureOnThread;

constexpr const char* kRefusedByteMessage = "the text holds a byte above 126";
constexpr const char* kTooLongMessage = "the text makes a document longer than 1300 characters";
constexpr const char* kFailedEarlierMessage = "TeX rejected this text earlier";

LaTeXFailureKind kindOf(host::TexStop stop) {
    switch (stop) {
        case host::TexStop::None:
        case host::TexStop::Error:
            return LaTeXTexError;
        case host::TexStop::TimeLimit:
            return LaTeXTimeLimit;
        case host::TexStop::OutputLimit:
            return LaTeXOutputLimit;
        case host::TexStop::MemoryLimit:
            return LaTeXMemoryLimit;
        case host::TexStop::ShellEscape:
            return LaTeXShellEscape;
        case host::TexStop::FileAccess:
            return LaTeXFileAccess;
        case host::TexStop::Startup:
        case host::TexStop::Source:
        case host::TexStop::Unavailable:
            break;
    }
    return LaTeXEngineFailure;
}

void rememberFailure(const std::string& body, const host::TexFailure& failure) {
    std::map<std::string, LaTeXFailure>& reasons = failureReasons();
    if (reasons.size() >= DVIRegistry::kFlushAbove) reasons.clear();
    LaTeXFailure& reason = reasons[body];
    reason.kind = kindOf(failure.stop);
    reason.message = failure.message;
    lastFailureOnThread = reason;
}

void recallFailure(const std::string& body) {
    const std::map<std::string, LaTeXFailure>& reasons = failureReasons();
    const auto it = reasons.find(body);
    lastFailureOnThread = it != reasons.end() ? it->second : LaTeXFailure{LaTeXTexError, kFailedEarlierMessage};
}

std::vector<unsigned char> dviOutput(const host::TexEngine& engine) {
    for (const host::TexNamedStream* output : engine.outputs())
        if (output != nullptr && output->name == kDviOutputName) return readWhole(output->stream);
    return {};
}

}  // namespace

LaTeXParser::LaTeXParser() = default;
LaTeXParser::LaTeXParser(const LaTeXParser&) = default;
LaTeXParser& LaTeXParser::operator=(const LaTeXParser&) = default;
LaTeXParser::~LaTeXParser() = default;

int LaTeXParser::parse(const unsigned char** strings, int count, DVI** out, HAlign align) {
    if (out == nullptr) return 0;
    const boost::lock_guard<boost::mutex> lock(renderLock());
    *out = nullptr;
    lastFailureOnThread = LaTeXFailure();

    const std::string body = buildLaTeXBody(strings, count, align);
    const std::string document = buildLaTeXDocument(body);
    if (body.empty() || document.size() > kMaxDocumentLength) {
        lastFailureOnThread = {LaTeXRefusedText, body.empty() ? kRefusedByteMessage : kTooLongMessage};
        return 0;
    }

    DVIRegistry& registry = DVIRegistry::instance();
    if (registry.find(body, out)) {
        if (*out != nullptr) return 1;
        recallFailure(body);
        return 0;
    }
    if (registry.flushIfFull()) failureReasons().clear();

    std::istringstream source(document);
    MyFileOpener opener;
    host::TexEngine engine(source, false, opener);
    if (!engine.run()) {
        registry.store(body, nullptr);
        rememberFailure(body, engine.failure());
        return 0;
    }
    std::vector<unsigned char> bytes = dviOutput(engine);
    std::unique_ptr<DVI> dvi(new DVI(bytes.data(), bytes.size()));
    registry.store(body, dvi.get());
    // Handed over only once cached, so an exception leaves *out null.
    *out = dvi.release();
    return 1;
}

LaTeXFailure LaTeXParser::lastFailure() const { return lastFailureOnThread; }

void LaTeXParser::destroyDVI(DVI* dvi) { delete dvi; }

TexRect LaTeXParser::getExtents(const DVI& dvi) {
    BoundsDVICallbacks sink;
    DVIParser parser(sink);
    parser.process(dvi);
    return sink.bounds;
}

}  // namespace qvlatex
