#pragma once
// The text that TeX is given: the caller's strings stacked and aligned into a
// body, and the fixed one-line document around it.

#include <cstddef>
#include <string>

#include "qvgraphics_export.h"
#include "qvlatex/LaTeXParser.h"

namespace qvlatex {

// The longest document that is rendered.
constexpr size_t kMaxDocumentLength = 1300;

// The body: a leading space, the strings wrapped for their count and align,
// and "$$" pairs turned into in-line math in display style. Empty when any
// string holds a byte above 126. A null entry is an empty line; a count of 0
// or less gives no line.
QVGRAPHICS_EXPORT std::string buildLaTeXBody(const unsigned char** strings, int count, HAlign align);

// head + body + tail; its length is the body's plus documentOverhead().
QVGRAPHICS_EXPORT std::string buildLaTeXDocument(const std::string& body);

// Characters the head and the tail add to every body.
QVGRAPHICS_EXPORT size_t documentOverhead();

}  // namespace qvlatex
