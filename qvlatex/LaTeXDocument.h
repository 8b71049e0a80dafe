#pragma once
// The text that TeX is given: the caller's strings stacked and aligned into a
// body, and the fixed one-line document around it.

#include <cstddef>
#include <string>
#include <vector>

#include "qvgraphics_export.h"
#include "qvlatex/LaTeXParser.h"

namespace qvlatex {

// The body: a leading space, the strings wrapped for their count and align,
// and "$$" pairs turned into in-line math in display style. Empty when any
// string holds a byte above kMaxLaTeXByte. A null entry is an empty line; a count of 0
// or less gives no line.
QVGRAPHICS_EXPORT std::string buildLaTeXBody(const unsigned char** strings, int count, HAlign align);

// The strings as the body holds them, one per line: "$$" pairs turned into
// in-line math in display style (pairs taken across lines in order). False,
// with no lines, when any string holds a byte above kMaxLaTeXByte.
QVGRAPHICS_EXPORT bool buildLaTeXLines(const unsigned char** strings, int count, std::vector<std::string>& lines);

// head + body + tail; its length is the body's plus documentOverhead().
QVGRAPHICS_EXPORT std::string buildLaTeXDocument(const std::string& body);

// The document of body under a setting: settingText (latexSettingText's)
// between the class and the document's beginning. An empty settingText gives
// buildLaTeXDocument(body).
QVGRAPHICS_EXPORT std::string buildLaTeXDocument(const std::string& body, const std::string& settingText);

// The part of a setting's documents before their body, past the format line
// ("%&latex"): the class, settingText and \begin{document}. Every document of
// buildLaTeXDocument(body, settingText) begins with "%&latex" and it.
QVGRAPHICS_EXPORT std::string latexSettingHead(const std::string& settingText);

// Characters the head and the tail add to every body.
QVGRAPHICS_EXPORT size_t documentOverhead();

// One document for many bodies: each body typeset as buildLaTeXDocument
// typesets it, in a group and on a page of its own whose \count1 (in the
// DVI's page header) is the body's index plus 1, with the page number 1.
QVGRAPHICS_EXPORT std::string buildLaTeXBatchDocument(const std::vector<std::string>& bodies);
// Characters a batch document adds around the body at index, besides its
// start and end.
QVGRAPHICS_EXPORT size_t batchLabelOverhead(size_t index);

}  // namespace qvlatex
