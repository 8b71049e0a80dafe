#include "render/TfmFile.hh"

#include <fstream>
#include <iterator>

namespace qvrender {
namespace {

uint32_t half(const std::vector<uint8_t>& b, size_t at) { return (uint32_t(b[at]) << 8) | b[at + 1]; }

int32_t word(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>((uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
                                b[at + 3]);
}

// Font metric files never exceed this; a larger claim is a damaged file.
const size_t kMaxTfmBytes = 1u << 20;

}  // namespace

bool TfmFile::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return parse({});
    std::vector<uint8_t> bytes;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() > kMaxTfmBytes) return parse({});
    }
    return parse(bytes);
}

bool TfmFile::parse(const std::vector<uint8_t>& b) {
    firstChar_ = 1;
    lastChar_ = 0;
    charWidth_.clear();
    exists_.clear();
    if (b.size() < 24) return false;
    const uint32_t lf = half(b, 0), lh = half(b, 2), bc = half(b, 4), ec = half(b, 6), nw = half(b, 8);
    if (ec + 1 < bc || ec > 255 || lh < 2 || nw < 1) return false;
    const uint32_t chars = ec + 1 - bc;
    // The header's twelve sizes must add up to the length it states, and the
    // bytes must hold that length.
    uint32_t words = 6 + lh + chars;
    for (size_t i = 8; i < 24; i += 2) words += half(b, i);
    if (lf != words || size_t(lf) * 4 > b.size()) return false;
    const size_t charInfo = size_t(6 + lh) * 4;
    const size_t widths = charInfo + size_t(chars) * 4;
    charWidth_.assign(chars, 0);
    exists_.assign(chars, false);
    for (uint32_t i = 0; i < chars; ++i) {
        const uint32_t index = b[charInfo + i * 4];
        if (index == 0 || index >= nw) continue;  // width 0 is reserved for "no such character"
        charWidth_[i] = word(b, widths + size_t(index) * 4);
        exists_[i] = true;
    }
    firstChar_ = bc;
    lastChar_ = ec;
    return true;
}

bool TfmFile::hasChar(uint32_t c) const { return c >= firstChar_ && c <= lastChar_ && exists_[c - firstChar_]; }

int32_t TfmFile::scaledWidth(uint32_t c, int32_t s) const {
    if (!hasChar(c) || !validSize(s)) return 0;
    const uint32_t fix = static_cast<uint32_t>(charWidth_[c - firstChar_]);
    const int64_t a = fix >> 24, bb = (fix >> 16) & 0xFF, cc = (fix >> 8) & 0xFF, d = fix & 0xFF;
    // TeX's own product of a fix_word and a scaled size, which rounds the
    // same way on every machine. Below kSizeLimit, z ends below 2^23 and
    // alpha at most 256, so beta is at least 1.
    int64_t z = s;
    int64_t alpha = 16;
    while (z >= 0x800000) {
        z /= 2;
        alpha += alpha;
    }
    const int64_t beta = 256 / alpha;
    alpha *= z;
    const int64_t sw = (((d * z) / 256 + cc * z) / 256 + bb * z) / beta;
    if (a == 0) return static_cast<int32_t>(sw);
    if (a == 255) return static_cast<int32_t>(sw - alpha);
    return 0;  // not a valid fix_word for a width
}

}  // namespace qvrender
