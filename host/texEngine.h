#pragma once
// Host service: the TeX engine that typesets a LaTeX document into DVI.
// The renderer builds one engine per render over a source stream and a file
// opener, calls run() once, copies what it needs out of outputs() and destroys
// the engine before the opener and the source.

#include <iosfwd>
#include <ios>
#include <memory>
#include <string>
#include <vector>

namespace host {

// Answers the engine's requests for input files (format, classes, font
// metrics) by bare name. open returns a new stream the caller owns, holding the
// whole file with its read position at the start, or null when the file is not
// found.
class TexFileOpener {
public:
    virtual ~TexFileOpener();
    virtual std::iostream* open(const std::string& name, std::ios_base::openmode mode) = 0;
};

// One output file of a run. stream may be null.
struct TexNamedStream {
    std::istream* stream = nullptr;
    std::string name;
};

class TexEngine {
public:
    // source holds the whole document; interactive is passed as false by the
    // renderer. Both source and opener must outlive the engine.
    TexEngine(std::istream& source, bool interactive, TexFileOpener& opener);
    ~TexEngine();
    TexEngine(const TexEngine&) = delete;
    TexEngine& operator=(const TexEngine&) = delete;

    // Runs TeX over the source; true when the document was typeset.
    bool run();
    // The files the run wrote, in the engine's order; owned by the engine and
    // valid until it is destroyed.
    const std::vector<TexNamedStream*>& outputs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
