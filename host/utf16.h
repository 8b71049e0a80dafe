#pragma once
// Host service: zero-terminated UTF-16 string primitives used by the wide text
// engine. Lengths and counts are in UTF-16 code units; surrogate pairs are never
// combined.

#include <cstddef>
#include <cstdint>

namespace host {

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
// Case-insensitive comparison of at most n units (simple case folding); flags
// are passed as 0 by the engine.
int utf16CompareNoCaseN(const char16_t* a, const char16_t* b, int32_t n, uint32_t flags);
// Formatted input on UTF-16 text with a narrow format, with the conventions of
// sscanf: literals, white space, %d, %lf, %*[...] scan sets; returns the number
// of values assigned, or EOF (-1) when the input ends before the first conversion.
int utf16Scan(const char16_t* text, const char* format, ...);
// Converts srcLength bytes of the local code page (see codePage.h) to UTF-16.
// On entry *dstLength is the capacity of dst in units, on return the number of
// units written, not counting the terminator that is added when room is left.
// flags = 1 substitutes unconvertible bytes instead of failing. Returns 0 on
// success, -1 on failure.
int localToUtf16(char16_t* dst, int32_t* dstLength, const char* src, int32_t srcLength, int flags);

}  // namespace host
