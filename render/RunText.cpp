/*
 * Converts narrow or UTF-16 text into the numeric codes used to pick glyphs, and font names into
 * UTF-8. The runCodes overloads branch on GlyphCodes: FontEncoding passes values through,
 * SymbolCodes maps each one separately, and anything else becomes Unicode code points. On that
 * last path narrow text goes through CodePageDecoder::decode before appendCodePoints, while wide
 * text goes there directly. A decoder's converter, scratch string and byte cache change during
 * calls without a lock, so threads must not use one decoder at the same time.
 */
#include "render/RunText.hh"

#include <algorithm>

#include <unicode/ucnv.h>

#include "host/utf16.h"
#include "qvtex/TexFontNames.h"

namespace qvrender {
namespace {
const char kDefaultCodePage[] = "windows-1252";
const uint32_t kReplacement = 0xFFFD;
// Cannot clash with a real length, since a cached decoding has at most two units.
const unsigned char kNotDecoded = 0xFF;

// Code points of UTF-16 units appended to out, surrogate pairs joined.
void appendCodePoints(const char16_t* text, size_t size, std::vector<uint32_t>& out) {
    for (size_t i = 0; i < size; ++i) {
        const uint32_t u = text[i];
        // The bounds test comes before the look-ahead, so a high surrogate ending the text falls
        // through to the replacement branch.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(kReplacement);
        } else {
            out.push_back(u);
        }
    }
}
}  // namespace

CodePageDecoder::CodePageDecoder(const std::string& converterName) {
    byteLength_.fill(kNotDecoded);
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open(converterName.c_str(), &status);
    if (U_FAILURE(status)) {
        // ICU calls do nothing when handed a failed status, so it must be cleared before the
        // second open.
        status = U_ZERO_ERROR;
        converter_ = ucnv_open(kDefaultCodePage, &status);
    }
    if (U_SUCCESS(status)) {
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(converter_, "?", 1, &status);
    }
}

CodePageDecoder::~CodePageDecoder() {
    if (converter_) ucnv_close(converter_);
}

std::u16string CodePageDecoder::toUtf16(const std::string& bytes) {
    std::u16string out;
    decodeInto(bytes, out);
    return out;
}

const std::u16string& CodePageDecoder::decode(const std::string& bytes) {
    if (bytes.size() != 1) {
        decodeInto(bytes, scratch_);
        return scratch_;
    }
    // The converter is reset before every text, so a byte alone always
    // decodes the same way.
    const unsigned char b = static_cast<unsigned char>(bytes[0]);
    if (byteLength_[b] == kNotDecoded) {
        decodeInto(bytes, scratch_);
        // A decoding too long for its slot is returned uncached; its length stays kNotDecoded, so
        // the byte is converted again next time.
        if (scratch_.size() > byteUnits_[b].size()) return scratch_;
        std::copy(scratch_.begin(), scratch_.end(), byteUnits_[b].begin());
        byteLength_[b] = static_cast<unsigned char>(scratch_.size());
    }
    // Cached answers are copied into scratch_ too, so each path returns the same storage and the
    // next call overwrites it.
    scratch_.assign(byteUnits_[b].data(), byteLength_[b]);
    return scratch_;
}

void CodePageDecoder::decodeInto(const std::string& bytes, std::u16string& out) {
    out.clear();
    if (!converter_ || bytes.empty()) return;
    // Room for two units per byte plus two: 3 bytes get 8 units. A longer result fails with an
    // overflow status and gives empty text, not a truncated one.
    out.resize(bytes.size() * 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(converter_);
    int32_t n = ucnv_toUChars(converter_, reinterpret_cast<UChar*>(&out[0]), static_cast<int32_t>(out.size()),
                              bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
        out.clear();
        return;
    }
    out.resize(static_cast<size_t>(n));
}

std::string CodePageDecoder::fromUtf16(const std::u16string& text) {
    if (!converter_ || text.empty()) return {};
    std::string out(text.size() * 4 + 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    // Drops any shift state or partial character left by an earlier conversion.
    ucnv_reset(converter_);
    int32_t n =
        ucnv_fromUChars(converter_, &out[0], static_cast<int32_t>(out.size()),
                        reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

std::vector<uint32_t> codePoints(const std::u16string& text) {
    std::vector<uint32_t> out;
    out.reserve(text.size());
    appendCodePoints(text.data(), text.size(), out);
    return out;
}

std::vector<uint32_t> runCodes(const std::string& text, GlyphCodes codes, CodePageDecoder& decoder) {
    std::vector<uint32_t> out;
    runCodes(text, codes, decoder, out);
    return out;
}

std::vector<uint32_t> runCodes(const std::u16string& text, GlyphCodes codes, CodePageDecoder& decoder) {
    std::vector<uint32_t> out;
    runCodes(text, codes, decoder, out);
    return out;
}

void runCodes(const std::string& text, GlyphCodes codes, CodePageDecoder& decoder, std::vector<uint32_t>& out) {
    out.clear();
    if (codes == GlyphCodes::FontEncoding) {
        // The unsigned loop variable keeps high bytes positive: 0xE9 becomes 233, not 0xFFFFFFE9.
        for (unsigned char b : text) out.push_back(b);
        return;
    }
    if (codes == GlyphCodes::SymbolCodes) {
        for (unsigned char b : text) out.push_back(qvtex::symbolCodeCharacter(b));
        return;
    }
    // Refers to the decoder's scratch_, so it must be used up before anything decodes again.
    const std::u16string& units = decoder.decode(text);
    // At most one code point per unit: a run grows its storage once.
    out.reserve(units.size());
    appendCodePoints(units.data(), units.size(), out);
}

void runCodes(const std::u16string& text, GlyphCodes codes, CodePageDecoder&, std::vector<uint32_t>& out) {
    out.clear();
    if (codes == GlyphCodes::FontEncoding) {
        // Surrogates are not joined here: a pair stays two codes.
        out.assign(text.begin(), text.end());
        return;
    }
    if (codes == GlyphCodes::SymbolCodes) {
        for (char16_t u : text) out.push_back(qvtex::symbolCodeCharacter(u));
        return;
    }
    out.reserve(text.size());
    appendCodePoints(text.data(), text.size(), out);
}

}  // namespace qvrender

namespace qvrender {

std::string fontNameUtf8(const std::string& name, CodePageDecoder& decoder) {
    // Uses toUtf16 rather than decode, leaving a reference from an earlier decode intact.
    return host::utf16ToUtf8(decoder.toUtf16(name));
}

std::string fontNameUtf8(const std::u16string& name, CodePageDecoder&) { return host::utf16ToUtf8(name); }

void minusSignsBeforeDigits(std::vector<uint32_t>& codes) {
    // Writing i + 1 < size() avoids the wraparound size() - 1 would have on an empty vector. What
    // precedes the hyphen is not checked, so "1-2" changes as well as "-2", and in "--2" only the
    // second hyphen does.
    for (size_t i = 0; i + 1 < codes.size(); ++i)
        if (codes[i] == '-' && codes[i + 1] >= '0' && codes[i + 1] <= '9') codes[i] = kMinusSign;
}

}  // namespace qvrender
