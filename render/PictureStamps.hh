#pragma once
// What makes a vector picture's bytes depend on the label alone: the ids of
// an SVG numbered within the picture (Cairo numbers some from a counter of
// the whole process), and the creation date of PDF and PostScript taken from
// SOURCE_DATE_EPOCH, or else fixed, rather than from the clock.

#include <ctime>
#include <string>

namespace qvrender {

// SOURCE_DATE_EPOCH when it holds a plain count of seconds that the C
// library can convert, else 0 (1970-01-01 00:00:00 UTC).
std::time_t pictureDate();

// The date as PDF metadata takes it ("1970-01-01T00:00:00Z").
std::string pdfDate(std::time_t date);

// svg with every id of the form letters+digits renumbered from 1 for its
// letters, in the order the ids are defined, and every reference to one
// ("#id" in an attribute or url()) renamed with it; other ids untouched.
std::string svgWithOwnIds(const std::string& svg);

// PostScript whose header's "%%CreationDate:" line states date (in UTC)
// instead; text without that line in its header is returned as it is.
std::string postScriptDated(const std::string& ps, std::time_t date);

}  // namespace qvrender
