// Reading the box size back from arbitrary DVI bytes: the result is either
// all zero (no bounds special) or a box at the reference point at least two
// units wide.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTexCallers.hh"
#include "qvlatex/DVI.h"
#include "qvlatex/LaTeXParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvlatex::DVI dvi(const_cast<unsigned char*>(data), size);
    const qvlatex::TexRect box = qvlatex::LaTeXParser().getExtents(dvi);
    const bool none = box.top == 0 && box.left == 0 && box.bottom == 0 && box.right == 0;
    fuzz::check(none || (box.left == 0 && box.right >= 2), "bounds box");
    return 0;
}
