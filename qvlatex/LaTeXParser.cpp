#include "qvlatex/LaTeXParser.h"

#include <istream>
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

    const std::string body = buildLaTeXBody(strings, count, align);
    const std::string document = buildLaTeXDocument(body);
    if (body.empty() || document.size() > kMaxDocumentLength) return 0;

    DVIRegistry& registry = DVIRegistry::instance();
    if (registry.find(body, out)) return *out != nullptr ? 1 : 0;
    registry.flushIfFull();

    std::istringstream source(document);
    MyFileOpener opener;
    host::TexEngine engine(source, false, opener);
    if (!engine.run()) {
        registry.store(body, nullptr);
        return 0;
    }
    std::vector<unsigned char> bytes = dviOutput(engine);
    std::unique_ptr<DVI> dvi(new DVI(bytes.data(), bytes.size()));
    registry.store(body, dvi.get());
    // Handed over only once cached, so an exception leaves *out null.
    *out = dvi.release();
    return 1;
}

void LaTeXParser::destroyDVI(DVI* dvi) { delete dvi; }

TexRect LaTeXParser::getExtents(const DVI& dvi) {
    BoundsDVICallbacks sink;
    DVIParser parser(sink);
    parser.process(dvi);
    return sink.bounds;
}

}  // namespace qvlatex
