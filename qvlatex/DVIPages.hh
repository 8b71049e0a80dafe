#pragma once
// Splitting a DVI file of many pages into files of their own, one per value
// of the pages' \count1: how a batch run's labels get the DVI a run of their
// own writes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace qvlatex {

// For every value c of \count1 that complete pages of dvi carry, a whole DVI
// file (preamble, those pages in order, postamble) holding just them, with
// \count1 set to 0 and each font defined before its first use. Reading stops
// at the first command that is cut short or unknown, so a file a run left
// unfinished gives its complete pages. Pages whose \count1 is 0 are left out.
std::map<int32_t, std::vector<unsigned char>> splitDVIByCount1(const unsigned char* dvi, size_t length);

}  // namespace qvlatex
