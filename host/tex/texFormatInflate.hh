#pragma once
// TeX dumps a format gzip-compressed and reads one that is not compressed as
// it is: a format kept inflated spares every process started on it the
// inflation, most of what loading it costs.

#include <cstddef>
#include <string>

namespace host {

// Past this a format is kept as TeX dumped it.
constexpr std::size_t kMaxInflatedTexFormat = std::size_t{256} << 20;

// The format's bytes uncompressed: bytes themselves when they are not a
// gzip stream, or when inflating fails or would pass kMaxInflatedTexFormat
// (TeX then inflates it at each load, as it would have).
std::string inflatedTexFormat(std::string bytes);

}  // namespace host
