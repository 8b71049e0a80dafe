#pragma once
// The one reader of whole DVI files that the renderer trusts before it keeps
// or hands out a run's output: it checks that a file is well formed, and
// rewrites it into the form every run of a formula gives, alone or among
// others, so that a label's bytes never depend on what else TeX typeset.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace qvlatex {

// True for a whole DVI file as TeX writes one: the preamble (format 2), pages
// whose back pointers chain, each balanced in push and pop and selecting only
// fonts defined before, nothing but fonts and no-ops between pages, then the
// postamble (pointing at the last page, with the preamble's units, the page
// count and a stack depth the pages keep within), the fonts again as first
// defined, the post-postamble pointing back at it and four to seven trailer
// bytes to a multiple of four. Reads nothing beyond length.
bool isWellFormedDVI(const unsigned char* dvi, size_t length);

// For every value c of \count1 that pages of a well-formed dvi carry, a whole
// DVI file holding just those pages in order, in the canonical form of
// canonicalDVI. Nothing for a file that is not well formed; pages whose
// \count1 is 0 are left out.
std::map<int32_t, std::vector<unsigned char>> splitDVIByCount1(const unsigned char* dvi, size_t length);

// A well-formed dvi with its fonts numbered from 0 in the order the file
// first uses them, each defined just before its first use, \count1 of every
// page 0, back pointers and postamble recomputed: the same bytes for the same
// pages whatever fonts the run had loaded before. Empty for a file that is not
// well formed.
std::vector<unsigned char> canonicalDVI(const unsigned char* dvi, size_t length);

}  // namespace qvlatex
