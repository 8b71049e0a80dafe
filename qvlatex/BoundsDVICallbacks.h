#pragma once
// A DVI sink that reads the box size recorded by the document template.

#include "qvgraphics_export.h"
#include "qvlatex/DVIParser.h"
#include "qvlatex/LaTeXParser.h"

namespace qvlatex {

// Whether a special of length bytes is the box-size record of the document
// template (it starts "bounds:"). A null or short special is not.
QVGRAPHICS_EXPORT bool isBoundsSpecial(const unsigned char* bytes, int length);

class QVGRAPHICS_EXPORT BoundsDVICallbacks : public NullDVICallbacks {
  public:
    BoundsDVICallbacks();
    ~BoundsDVICallbacks() override;

    // A special starting "bounds:" overwrites all of bounds with the width,
    // height and depth it carries (in points, as TeX prints them); other
    // specials are ignored. Never reads beyond length bytes.
    void doSpecial(const unsigned char* bytes, int length) override;

    TexRect bounds;
};

}  // namespace qvlatex
