/*
 * Inflates a gzip stream in memory into a buffer that grows as it fills, and hands back the input
 * unchanged unless all of it decoded as one complete stream.
 */
#include "host/tex/texFormatInflate.hh"

#include <zlib.h>

#include <algorithm>

namespace host {

std::string inflatedTexFormat(std::string bytes) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1f ||
        static_cast<unsigned char>(bytes[1]) != 0x8b)
        return bytes;
    z_stream z{};
    // 16 + the largest window: a gzip header and trailer, as TeX writes them.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return bytes;
    std::string out;
    out.resize(bytes.size() * 4);
    z.next_in = reinterpret_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    while (status == Z_OK) {
        // Growing only when full keeps avail_out above zero; 10 MiB of input gets 40 MiB, then 80,
        // 160 and 256.
        if (z.total_out == out.size()) {
            if (out.size() >= kMaxInflatedTexFormat) break;
            out.resize(std::min(out.size() * 2, kMaxInflatedTexFormat));
        }
        z.next_out = reinterpret_cast<Bytef*>(&out[z.total_out]);
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        status = inflate(&z, Z_NO_FLUSH);
    }
    // Stopping at the cap leaves Z_OK and truncated input ends in Z_BUF_ERROR, so neither counts
    // as whole, nor does a stream with bytes after its end.
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    return whole ? out : bytes;
}

}  // namespace host
