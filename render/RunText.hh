#pragma once
// Turning the characters of a run into the codes its font is indexed by.
// Narrow runs are bytes of the host's local code page, wide runs UTF-16;
// a font that takes positions of its own encoding gets the bytes or code
// units as they are.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/FontMapping.hh"

struct UConverter;

namespace qvrender {

// Decodes bytes of one code page into Unicode (ICU); undecodable bytes give
// U+FFFD.
class CodePageDecoder {
  public:
    // An unknown converter name falls back to windows-1252.
    explicit CodePageDecoder(const std::string& converterName);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    std::u16string toUtf16(const std::string& bytes);
    // The same decoding into storage the decoder keeps and reuses, so that
    // measuring allocates nothing once it has seen its longest text. Valid
    // until the next call.
    const std::u16string& decode(const std::string& bytes);
    // Unicode to the code page; unencodable characters become '?'.
    std::string fromUtf16(const std::u16string& text);

  private:
    void decodeInto(const std::string& bytes, std::u16string& out);

    UConverter* converter_ = nullptr;
    std::u16string scratch_;
    // Decodings of one-byte texts (the engine measures character by
    // character), made on first use; length 0xFF: not yet decoded.
    std::array<std::array<char16_t, 2>, 256> byteUnits_{};
    std::array<unsigned char, 256> byteLength_;
};

// Code points of UTF-16 text, surrogate pairs joined; a lone surrogate is U+FFFD.
std::vector<uint32_t> codePoints(const std::u16string& text);

std::vector<uint32_t> runCodes(const std::string& text, GlyphCodes codes, CodePageDecoder& decoder);
std::vector<uint32_t> runCodes(const std::u16string& text, GlyphCodes codes, CodePageDecoder& decoder);
// The same codes into out, reusing its storage.
void runCodes(const std::string& text, GlyphCodes codes, CodePageDecoder& decoder, std::vector<uint32_t>& out);
void runCodes(const std::u16string& text, GlyphCodes codes, CodePageDecoder& decoder, std::vector<uint32_t>& out);

}  // namespace qvrender

namespace qvrender {

// Each hyphen-minus that a digit follows becomes U+2212 MINUS SIGN, as
// numbers are set in tick labels; codes are Unicode code points.
constexpr uint32_t kMinusSign = 0x2212;
void minusSignsBeforeDigits(std::vector<uint32_t>& codes);

// A font name of the engine as UTF-8: narrow names are in the local code page.
std::string fontNameUtf8(const std::string& name, CodePageDecoder& decoder);
std::string fontNameUtf8(const std::u16string& name, CodePageDecoder& decoder);

}  // namespace qvrender
