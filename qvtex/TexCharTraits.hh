#pragma once
// What differs between the narrow (char, local code page) and the wide
// (char16_t, UTF-16) text engine: the string primitives, the width of the
// current character, the argument handed to isSpace, formatted input, and how
// the engine's narrow ASCII literals become text of the engine's character type.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/codePage.h"
#include "host/utf16.h"

namespace qvtex {

template <class C>
struct TexCharTraits;

template <>
struct TexCharTraits<char> {
    // A current character holds one byte, or a lead byte and its trail byte,
    // followed by zero bytes.
    static constexpr int kCurrentCharUnits = 4;
    // Without TeX fonts, symbols are drawn from the "Symbol" font.
    static constexpr bool kUnicodeSymbolsWithoutTexFonts = false;

    static int32_t length(const char* s) { return static_cast<int32_t>(std::strlen(s)); }
    static void copy(char* dst, const char* src) { std::strcpy(dst, src); }
    // Bounded copy with the standard convention: dst is not terminated when src
    // has n or more characters.
    static void copyN(char* dst, const char* src, int32_t n) { std::strncpy(dst, src, static_cast<size_t>(n)); }
    static void appendN(char* dst, const char* src, int32_t n) { std::strncat(dst, src, static_cast<size_t>(n)); }
    static int compare(const char* a, const char* b) { return std::strcmp(a, b); }
    static int compareN(const char* a, const char* b, int32_t n) { return std::strncmp(a, b, static_cast<size_t>(n)); }
    // Case-insensitive bounded compare in the C locale's sense: only ASCII
    // letters fold.
    static int compareNoCaseN(const char* a, const char* b, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            int ca = foldAscii(static_cast<unsigned char>(a[i]));
            int cb = foldAscii(static_cast<unsigned char>(b[i]));
            if (ca != cb) return ca - cb;
            if (ca == 0) return 0;
        }
        return 0;
    }
    template <class... Out>
    static int scan(const char* text, const char* format, Out... out) {
        return std::sscanf(text, format, out...);
    }
    // The standard scanner measures the whole text before it reads a character.
    static constexpr bool kScanMeasuresText = true;
    // isSpace receives a byte sign-extended, as a signed char widens.
    static int32_t spaceArgument(char c) { return static_cast<int32_t>(static_cast<signed char>(c)); }

    static void setCurrentChar(char (&cur)[kCurrentCharUnits], int32_t code) {
        cur[0] = static_cast<char>(code);
        cur[1] = cur[2] = cur[3] = 0;
    }
    // Bytes of the current character: up to its first zero byte, at least one.
    static int32_t currentCharLength(const char (&cur)[kCurrentCharUnits]) {
        int32_t n = 1;
        while (n < kCurrentCharUnits && cur[n] != 0) ++n;
        return n;
    }
    // Double-byte characters exist only when the local code page has them.
    static bool scanPairsBytes() { return host::codePageIsMultiByte(); }
    static bool isLeadUnit(char c) { return host::isLeadByte(static_cast<unsigned char>(c)); }
    static void lineFeed(char (&out)[2]) {
        out[0] = '\n';
        out[1] = 0;
    }

    static int foldAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
};

template <>
struct TexCharTraits<char16_t> {
    static constexpr int kCurrentCharUnits = 1;
    // Without TeX fonts, symbols are drawn as their Unicode characters.
    static constexpr bool kUnicodeSymbolsWithoutTexFonts = true;

    static int32_t length(const char16_t* s) { return host::utf16Length(s); }
    static void copy(char16_t* dst, const char16_t* src) { host::utf16Copy(dst, src); }
    static void copyN(char16_t* dst, const char16_t* src, int32_t n) { host::utf16CopyN(dst, src, n); }
    static void appendN(char16_t* dst, const char16_t* src, int32_t n) { host::utf16AppendN(dst, src, n); }
    static int compare(const char16_t* a, const char16_t* b) { return host::utf16Compare(a, b); }
    static int compareN(const char16_t* a, const char16_t* b, int32_t n) { return host::utf16CompareN(a, b, n); }
    static int compareNoCaseN(const char16_t* a, const char16_t* b, int32_t n) {
        return host::utf16CompareNoCaseN(a, b, n, 0);
    }
    template <class... Out>
    static int scan(const char16_t* text, const char* format, Out... out) {
        return host::utf16Scan(text, format, out...);
    }
    // The UTF-16 scanner reads unit by unit and stops where the format does.
    static constexpr bool kScanMeasuresText = false;
    // UTF-16 units reach isSpace zero-extended.
    static int32_t spaceArgument(char16_t c) { return static_cast<int32_t>(static_cast<uint16_t>(c)); }
    static void setCurrentChar(char16_t (&cur)[kCurrentCharUnits], int32_t code) {
        cur[0] = static_cast<char16_t>(code);
    }
    static int32_t currentCharLength(const char16_t (&)[kCurrentCharUnits]) { return 1; }
    // Every UTF-16 unit is a character of its own; surrogates are not paired.
    static bool scanPairsBytes() { return false; }
    static bool isLeadUnit(char16_t) { return false; }
    // The line feed between the lines of a warning, through the local code page.
    static void lineFeed(char16_t (&out)[2]) {
        out[0] = 0;
        out[1] = 0;
        int32_t written = 2;
        host::localToUtf16(out, &written, "\n", 1, host::kLocalToUtf16Substitute);
        out[1] = 0;
    }
};

// Widens a narrow literal byte by byte, each byte sign-extended to 16 bits,
// into dst of `units` code units (always terminated). Used for the fixed
// symbol-font names, which are plain ASCII.
inline void widenBytes(char16_t* dst, int units, const char* src) {
    int i = 0;
    for (; i + 1 < units && src[i] != 0; ++i) {
        dst[i] = static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(src[i])));
    }
    dst[i] = 0;
}

// A table of narrow literals (command names, colour names) converted to
// UTF-16 through the local code page. Converting each name on every lookup
// gives the same result as converting once per code page, so the table is
// converted when first needed and again only when the local code page changes.
// Names are at most kUnits - 1 characters long. Safe for concurrent use.
template <int kRows, int kUnits>
class TexWideNameTable {
  public:
    using NameAt = const char* (*)(int row);

    explicit TexWideNameTable(NameAt nameAt) : nameAt_(nameAt) {}

    // Copies row's widened name into out (kUnits units, terminated).
    void get(int row, char16_t* out) {
        std::lock_guard<std::mutex> lock(mutex_);
        refresh();
        std::memcpy(out, names_[row], sizeof(names_[row]));
    }

    // Calls visit(row, widenedName) for each row in order until it returns true;
    // returns that row, or -1. The names stay valid during the walk.
    template <class Visit>
    int find(Visit visit) {
        std::lock_guard<std::mutex> lock(mutex_);
        refresh();
        for (int row = 0; row < kRows; ++row) {
            if (visit(row, static_cast<const char16_t*>(names_[row]))) return row;
        }
        return -1;
    }

  private:
    void refresh() {
        std::string page = host::localCodePage();
        if (ready_ && page.size() < sizeof(codePage_) && page == codePage_) return;
        for (int row = 0; row < kRows; ++row) {
            const char* name = nameAt_(row);
            int32_t n = static_cast<int32_t>(std::strlen(name));
            if (n > kUnits - 1) n = kUnits - 1;
            char16_t* dst = names_[row];
            std::memset(dst, 0, sizeof(names_[row]));
            int32_t written = kUnits;
            host::localToUtf16(dst, &written, name, n, host::kLocalToUtf16Substitute);
            dst[n] = 0;  // terminated after the narrow name's length
            dst[kUnits - 1] = 0;
        }
        std::snprintf(codePage_, sizeof(codePage_), "%s", page.c_str());
        ready_ = page.size() < sizeof(codePage_);
    }

    NameAt nameAt_;
    std::mutex mutex_;
    bool ready_ = false;
    char codePage_[64] = {};
    char16_t names_[kRows][kUnits] = {};
};

}  // namespace qvtex
