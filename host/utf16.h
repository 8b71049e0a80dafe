#pragma once
// Host service: zero-terminated UTF-16 string primitives used by the wide text
// engine. Lengths and counts are in UTF-16 code units; surrogate pairs are never
// combined.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qvgraphics_export.h"

namespace host {

// UTF-8 to UTF-16 and back, ill-formed sequences replaced by U+FFFD: the one
// conversion every folder uses (paths, font names, label text). Empty for a
// text longer than 2^31 - 1 code units, which ICU cannot take in one call.
QVGRAPHICS_EXPORT std::u16string utf8ToUtf16(std::string_view text);
QVGRAPHICS_EXPORT std::string utf16ToUtf8(std::u16string_view text);

// Number of code units before the terminating zero.
int32_t utf16Length(const char16_t* s);
// Copies src with its terminator into dst; returns dst.
char16_t* utf16Copy(char16_t* dst, const char16_t* src);
// Copies at most n units of src into dst; dst is terminated when src is shorter
// than n (the bounded-copy convention of the narrow string library). Returns dst.
char16_t* utf16CopyN(char16_t* dst, const char16_t* src, int32_t n);
// Appends at most n units of src to the zero-terminated dst and terminates it.
char16_t* utf16AppendN(char16_t* dst, const char16_t* src, int32_t n);
// Code-unit comparisons: zero when equal, negative or positive as for strcmp.
int utf16Compare(const char16_t* a, const char16_t* b);
int utf16CompareN(const char16_t* a, const char16_t* b, int32_t n);
// Case-insensitive comparison of at most n units after Unicode case folding
// (full folding, so U+212A KELVIN SIGN equals "k"); flags are the folding
// options, passed as 0 (the default folding) by the engine.
int utf16CompareNoCaseN(const char16_t* a, const char16_t* b, int32_t n, uint32_t flags);
// Formatted input on UTF-16 text with a narrow format, with the conventions of
// sscanf: literals, white space (any run, including none), %d (int*), %f,
// %e, %g, %a (float*, or double* with "l"), %% and %*[...] scan sets, each
// conversion optionally suppressed with "*". White space is ASCII white space
// and numbers are ASCII digits, converted as in the "C" locale; a scan set must
// match at least one unit. Returns the number of values assigned, or EOF (-1)
// when the input ends before the first assignment. Any other directive (field
// widths, storing scan sets, other conversions) stops the scan there, as a
// matching failure would. A null text is empty input.
int utf16Scan(const char16_t* text, const char* format, ...);
// Converts srcLength bytes of the local code page (see codePage.h) to UTF-16.
// On entry *dstLength is the capacity of dst in units, on return the number of
// units written, not counting the terminator that is added when room is left.
// flags = kLocalToUtf16Substitute substitutes unconvertible bytes instead of
// failing. Returns 0 on success, -1 on failure: bytes that cannot be converted
// (without the flag), too small a capacity (dst then holds what fitted), or
// invalid arguments.
constexpr int kLocalToUtf16Substitute = 1;
int localToUtf16(char16_t* dst, int32_t* dstLength, const char* src, int32_t srcLength, int flags);

}  // namespace host
