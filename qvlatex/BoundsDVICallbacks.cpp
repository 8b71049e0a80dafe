#include "qvlatex/BoundsDVICallbacks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qvlatex {

namespace {

constexpr char kBoundsTag[] = "bounds:";
constexpr size_t kBoundsTagLength = sizeof kBoundsTag - 1;
constexpr double kScaledPerPoint = 65536.0;
constexpr int32_t kMinimumWidth = 2;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// For a number out of a double's range: whether it is too small rather than
// too large, that is, whether its exponent ("e", or "p" in hexadecimal) is
// negative or, without an exponent, it has no non-zero digit before the point.
bool underflows(const char* first, const char* last, bool hex) {
    const char* exponent =
        std::find_if(first, last, [hex](char c) { return hex ? c == 'p' || c == 'P' : c == 'e' || c == 'E'; });
    if (exponent != last) return exponent + 1 < last && exponent[1] == '-';
    const char* point = std::find(first, last, '.');
    return std::find_if(first, point, [](char c) { return c != '0'; }) == point;
}

// Where a hexadecimal number's digits start, or null when q holds none: "0x"
// followed by a digit, or by a point and a digit. A bare "0x" is read as the
// decimal 0, as the conversion does.
const char* hexDigits(const char* q, const char* end) {
    if (end - q < 3 || q[0] != '0' || (q[1] != 'x' && q[1] != 'X')) return nullptr;
    const char* digits = q + 2;
    if (isHexDigit(digits[0]) || (digits[0] == '.' && end - digits >= 2 && isHexDigit(digits[1]))) return digits;
    return nullptr;
}

// The end of the longest hexadecimal number that starts at digits: digits, a
// point and digits, then an exponent only when it is complete. The library's
// own hexadecimal parsing takes an exponent with two signs, so it is only
// ever given this much.
const char* hexNumberEnd(const char* digits, const char* end) {
    const char* q = digits;
    while (q < end && isHexDigit(*q)) ++q;
    if (q < end && *q == '.')
        for (++q; q < end && isHexDigit(*q);) ++q;
    if (q == end || (*q != 'p' && *q != 'P')) return q;
    const char* e = q + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    if (e == end || *e < '0' || *e > '9') return q;
    while (e < end && *e >= '0' && *e <= '9') ++e;
    return e;
}

// Reads a number the way a "%lg" conversion does (leading white space, an
// optional sign, decimal or "0x" hexadecimal digits with a point and an
// exponent, infinity and NaN), without looking beyond end and independently
// of the process's locale. p moves past what was read; value is left alone
// when there is no number.
void readNumber(const char*& p, const char* end, double& value) {
    const char* q = p;
    while (q < end && isSpace(*q)) ++q;
    p = q;
    bool negate = false;
    if (q < end && (*q == '+' || *q == '-')) {
        negate = *q == '-';
        ++q;
        // A second sign is no number.
        if (q < end && (*q == '+' || *q == '-')) return;
    }
    const char* const hex = hexDigits(q, end);
    const char* const digits = hex != nullptr ? hex : q;
    double read = 0;
    const auto result = hex != nullptr ? std::from_chars(hex, hexNumberEnd(hex, end), read, std::chars_format::hex)
                                       : std::from_chars(q, end, read, std::chars_format::general);
    if (result.ptr == digits) return;
    p = result.ptr;
    // Out of a double's range the conversion gives infinity when the number
    // is too large and zero when it is too small.
    if (result.ec == std::errc::result_out_of_range)
        read = underflows(digits, result.ptr, hex != nullptr) ? 0.0 : std::numeric_limits<double>::infinity();
    value = negate ? -read : read;
}

void skipPastT(const char*& p, const char* end) {
    const void* t = p < end ? std::memchr(p, 't', size_t(end - p)) : nullptr;
    p = t != nullptr ? static_cast<const char*>(t) + 1 : end;
}

// Points to scaled points, the nearest integer with halves away from zero,
// held within the 32 bits of a TexRect field.
int32_t toScaled(double points) {
    const double scaled = std::round(points * kScaledPerPoint);
    if (std::isnan(scaled)) return 0;
    if (scaled >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (scaled <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

}  // namespace

bool isBoundsSpecial(const unsigned char* bytes, int length) {
    return bytes != nullptr && length >= int(kBoundsTagLength) && std::memcmp(bytes, kBoundsTag, kBoundsTagLength) == 0;
}

BoundsDVICallbacks::BoundsDVICallbacks() : bounds{0, 0, 0, 0} {}

BoundsDVICallbacks::~BoundsDVICallbacks() = default;

void BoundsDVICallbacks::doSpecial(const unsigned char* bytes, int length) {
    if (!isBoundsSpecial(bytes, length)) return;
    const char* const end = reinterpret_cast<const char*>(bytes) + length;
    // The byte after the colon is the template's space; it is not looked at.
    const char* p = reinterpret_cast<const char*>(bytes) + std::min<size_t>(kBoundsTagLength + 1, size_t(length));
    double width = 0, height = 0, depth = 0;
    readNumber(p, end, width);
    skipPastT(p, end);
    readNumber(p, end, height);
    skipPastT(p, end);
    readNumber(p, end, depth);

    bounds.top = toScaled(-height);
    bounds.left = 0;
    bounds.bottom = toScaled(depth);
    bounds.right = toScaled(width);
    if (bounds.right < kMinimumWidth) bounds.right = kMinimumWidth;
}

}  // namespace qvlatex
