#pragma once
// Character widths from a TeX font metric (.tfm) file, scaled to a font size
// exactly as TeX scales them, so that a DVI sink can move h as TeX did.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace qvrender {

class TfmFile {
  public:
    // Reads and checks a .tfm file. Returns false (and holds no characters)
    // when the file cannot be read or its header does not describe its size.
    bool load(const std::filesystem::path& file);
    bool parse(const std::vector<uint8_t>& bytes);

    // Width of character c in a font of scale size s (DVI units), TeX's
    // fixed-point product; 0 for a character the font does not have or an s
    // that TeX cannot make (validScale is false).
    int32_t scaledWidth(uint32_t c, int32_t s) const;

    // TeX makes fonts, and writes scale and design sizes, only below
    // 2048 pt: its fixed-point product needs the size below 2^27.
    static constexpr int32_t kSizeLimit = int32_t(1) << 27;
    static constexpr bool validSize(int32_t s) { return s > 0 && s < kSizeLimit; }

    bool hasChar(uint32_t c) const;

  private:
    uint32_t firstChar_ = 1;
    uint32_t lastChar_ = 0;
    std::vector<int32_t> charWidth_;  // fix_word per character, by c - firstChar_
    std::vector<bool> exists_;
};

}  // namespace qvrender
