#pragma once
// Rendering LaTeX strings into DVI, and the size of what was rendered.

#include <cstdint>

#include "qvgraphics_export.h"
#include "qvlatex/DVI.h"

namespace qvlatex {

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
    // null: a byte above 126, a document over 1300 characters, or a TeX run
    // that failed (remembered, so it fails at once the next time). Equal
    // requests are answered from a process-wide cache; renders are serialised
    // by one process-wide lock. Exceptions of the engine, the streams and
    // allocation propagate with nothing cached. A null out renders nothing
    // and gives 0.
    int parse(const unsigned char** strings, int count, DVI** out, HAlign align);

    // Frees a DVI handed out by parse; null is ignored.
    void destroyDVI(DVI* dvi);

    // The box that the last bounds special in dvi records (see TexRect), or
    // all fields 0 when there is none. Takes no lock and changes nothing.
    TexRect getExtents(const DVI& dvi);
};

}  // namespace qvlatex
