#pragma once
// Rendering LaTeX strings into DVI, and the size of what was rendered.

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvgraphics_export.h"
#include "qvlatex/DVI.h"
#include "qvlatex/LaTeXSetting.h"

namespace qvlatex {

// What every render refuses before any TeX run: a byte above kMaxLaTeXByte
// anywhere in its strings (DEL and every byte with the top bit set), and a
// document longer than kMaxDocumentLength characters. Callers that check text
// themselves ask the same rule.
inline constexpr unsigned char kMaxLaTeXByte = 126;
inline constexpr std::size_t kMaxDocumentLength = 1300;
inline constexpr bool isLaTeXByte(unsigned char byte) { return byte <= kMaxLaTeXByte; }

// Alignment of the lines of a multi-line request. Any other value is taken as
// HAlignCenter.
enum HAlign : int32_t {
    HAlignLeft = 0,
    HAlignCenter = 1,
    HAlignRight = 2,
};

// A box in DVI units (65536 per point) around the reference point of the
// rendered formula, y growing downwards.
struct TexRect {
    int32_t top;     // minus the height
    int32_t left;    // 0
    int32_t bottom;  // the depth
    int32_t right;   // the width, at least 2
};

// Why a render gave no DVI.
enum LaTeXFailureKind : int32_t {
    LaTeXNoFailure = 0,      // it gave a DVI, or nothing was rendered yet
    LaTeXRefusedText = 1,    // a byte above kMaxLaTeXByte, a document over kMaxDocumentLength characters, or a
                             // refused setting
    LaTeXTexError = 2,       // TeX rejected the text; the message is TeX's own error
    LaTeXTimeLimit = 3,      // the run overran its time limit (or a batch its deadline)
    LaTeXOutputLimit = 4,    // the run wrote more than its output limit
    LaTeXMemoryLimit = 5,    // TeX ran out of a capacity, or the engine out of memory
    LaTeXShellEscape = 6,    // the text tried to run a shell command
    LaTeXFileAccess = 7,     // it asked for a file outside the installation's TeX tree, or wrote one
    LaTeXEngineFailure = 8,  // the engine could not run (see its exception) or was ended from outside; or no engine
    LaTeXWaitLimit = 9,      // the renders ahead of it took longer than the wait limit; nothing ran or was cached
};

struct LaTeXFailure {
    LaTeXFailureKind kind = LaTeXNoFailure;
    // For LaTeXTexError (and a capacity or a missing file), TeX's error line
    // and its context as TeX wrote them, lines separated by '\n', e.g.
    // "! Undefined control sequence.\nl.1 ... \\foo"; otherwise what stopped
    // the run, in English. At most about a kilobyte.
    std::string message;
};

// The most labels parseBatch typesets in one engine run; a caller that
// gathers labels for it pays the fewest engine starts handing over this many
// (or more) at once.
inline constexpr std::size_t kMaxLabelsPerRun = 64;

// One label of a batch: what parse takes besides its out-pointer.
struct LaTeXLabel {
    const unsigned char** strings;  // count zero-terminated strings; null entries are empty lines
    int count;
    HAlign align;
    // The packages and preamble it is typeset with; null (or an empty
    // setting) for none. Not owned; it must outlive the call.
    const LaTeXSetting* setting = nullptr;
};

class QVGRAPHICS_EXPORT LaTeXParser {
  public:
    // Objects hold nothing; every object shares the one render lock and cache.
    LaTeXParser();
    LaTeXParser(const LaTeXParser&);
    LaTeXParser& operator=(const LaTeXParser&);
    virtual ~LaTeXParser();

    // Typesets count zero-terminated strings (null entries are empty lines),
    // stacked with align when there are two or more, and returns 1 with a new
    // DVI in *out that the caller releases with destroyDVI, or 0 with *out
    // null: a byte above kMaxLaTeXByte, a document over kMaxDocumentLength
    // characters, or a TeX run
    // that failed (remembered with its reason, so it fails at once the next
    // time, unless the failure was none of the text's doing: an engine ended
    // by a signal or that could not start, or a DVI that is not well formed,
    // which the next call tries again). Equal
    // requests are answered from a process-wide cache; renders are serialised
    // by one process-wide lock, taken in the order the calls asked for it and
    // waited for at most host::texRenderWaitLimit (then 0, LaTeXWaitLimit,
    // nothing cached, so a later call tries again). Exceptions of the engine, the streams and
    // allocation propagate with nothing cached. A null out renders nothing
    // and gives 0.
    int parse(const unsigned char** strings, int count, DVI** out, HAlign align);
    // As parse, typeset with setting's packages and preamble (an empty
    // setting is the parse above). The cache keeps each setting's results
    // apart. A setting outside latexSettingText's rules fails at once with
    // LaTeXRefusedText; a package the installation does not hold fails with
    // TeX's error naming its file; an error in the preamble fails with TeX's
    // own message, cached as the text's own failure.
    int parse(const unsigned char** strings, int count, DVI** out, HAlign align, const LaTeXSetting& setting);

    // Typesets count labels as parse would one by one: outs[i] gets a new DVI
    // the caller releases with destroyDVI, or null, and failures[i] (when
    // failures is not null) why it got none. Labels missing from the cache
    // are typeset together, many to one engine run, each on a page of its own
    // in a group of its own; runs are bounded in labels (kMaxLabelsPerRun) and
    // text, as few as those bounds allow with the labels shared evenly, and
    // go at once, each on an engine process of its own, as many as
    // host::texRunsAtOnce allows (the calling thread is one of the threads
    // that wait for them). They neither start the engine's pool of waiting
    // processes nor count toward it (a batch sends what it has at once),
    // though they take a process it has waiting. Only labels
    // made of characters and commands that act inside their group and read
    // no state of the run (math symbols, \frac, \sqrt, \left, \text, font
    // styles and sizes, amsmath's unnumbered matrices and cases, ...) share a
    // run; any other label, and one a shared run stopped in, runs alone, up
    // to four at once on engines of their own. Every DVI is byte for byte the
    // one parse gives (fonts numbered as first used). The whole call ends its
    // runs two time limits after it began: a label stopped there rather than
    // at its own time limit fails for this call only (LaTeXTimeLimit), and
    // is not cached. Returns how many DVIs were handed out; lastFailure() then
    // tells about the last label. Takes the render lock for the whole call
    // (past the wait limit every label fails with LaTeXWaitLimit);
    // exceptions of the engine, the streams and allocation propagate with
    // every outs[i] null. Null labels or outs (with count above 0) give 0 and
    // touch nothing. A label with a setting of its own never shares a run:
    // its preamble may redefine any command the run's other labels use.
    int parseBatch(const LaTeXLabel* labels, int count, DVI** outs, LaTeXFailure* failures = nullptr);

    // Why the last parse on the calling thread returned 0 (kind
    // LaTeXNoFailure after one that returned 1). A failure answered from the
    // cache gives the reason of the run that failed, while the cache holds it.
    LaTeXFailure lastFailure() const;

    // Frees a DVI handed out by parse; null is ignored.
    void destroyDVI(DVI* dvi);

    // The box that the last bounds special in dvi records (see TexRect), or
    // all fields 0 when there is none. Takes no lock and changes nothing.
    TexRect getExtents(const DVI& dvi);
};

}  // namespace qvlatex
