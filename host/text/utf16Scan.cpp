// Formatted input on UTF-16 text with the narrow library's conventions.
//
// ICU's own UTF-16 scanf counts a number that fails to convert as an assigned
// zero, so a malformed argument would read as a valid one; this scanner keeps
// the narrow conventions instead. Numbers are collected as the narrow library
// collects them (so the same units are consumed, including a dangling exponent
// mark like the "e" of "1e"), then converted from their ASCII form in the "C"
// locale, so values are bit-identical to the narrow scan.

#include <locale.h>
#include <stdlib.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/utf16.h"

namespace host {
namespace {

#ifdef _WIN32
using CLocale = _locale_t;
CLocale makeCLocale() { return _create_locale(LC_ALL, "C"); }
double toDouble(const char* s, char** end, CLocale loc) { return _strtod_l(s, end, loc); }
float toFloat(const char* s, char** end, CLocale loc) { return _strtof_l(s, end, loc); }
#else
using CLocale = locale_t;
CLocale makeCLocale() { return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0)); }
double toDouble(const char* s, char** end, CLocale loc) { return strtod_l(s, end, loc); }
float toFloat(const char* s, char** end, CLocale loc) { return strtof_l(s, end, loc); }
#endif

CLocale cLocale() {
    // Made once, never freed: conversions may run while statics are torn down.
    static const CLocale loc = makeCLocale();
    return loc;
}

constexpr int kEnd = -1;

inline bool isSpaceUnit(int u) { return u == ' ' || (u >= '\t' && u <= '\r'); }
inline bool isDigitUnit(int u) { return u >= '0' && u <= '9'; }
inline bool isHexDigitUnit(int u) { return isDigitUnit(u) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'); }
inline int lowerUnit(int u) { return (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u; }

// How a directive ended: scanning goes on, the input ran out (an input
// failure), or the input did not match (a matching failure).
enum class Step { Ok, InputFailure, MatchFailure };

class Input {
  public:
    explicit Input(const char16_t* text) : p_(text) {}
    int peek() const { return *p_ ? static_cast<int>(*p_) : kEnd; }
    void advance() { ++p_; }
    void skipSpace() {
        while (isSpaceUnit(peek())) advance();
    }

  private:
    const char16_t* p_;
};

// Collects the units of a decimal integer with optional sign.
Step collectInteger(Input& in, std::string& buf) {
    int u = in.peek();
    if (u == kEnd) return Step::InputFailure;
    if (u == '+' || u == '-') {
        buf += static_cast<char>(u);
        in.advance();
        u = in.peek();
    }
    while (isDigitUnit(u)) {
        buf += static_cast<char>(u);
        in.advance();
        u = in.peek();
    }
    const size_t signs = (!buf.empty() && (buf[0] == '+' || buf[0] == '-')) ? 1 : 0;
    return buf.size() > signs ? Step::Ok : Step::MatchFailure;
}

// Takes `word` (lower case) from the input, ignoring case, appending what it
// took to buf; fails on the first unit that differs.
bool takeWord(Input& in, std::string& buf, const char* word) {
    for (; *word; ++word) {
        const int u = in.peek();
        if (u == kEnd || lowerUnit(u) != *word) return false;
        buf += static_cast<char>(u);
        in.advance();
    }
    return true;
}

// Collects the units of a floating-point number as the narrow library does:
// sign, "nan", "inf" or "infinity", hexadecimal "0x" form, digits, one
// decimal point, an exponent mark with optional sign. What is collected is
// consumed even where the conversion afterwards uses less of it.
Step collectFloat(Input& in, std::string& buf) {
    int u = in.peek();
    if (u == kEnd) return Step::InputFailure;
    size_t signs = 0;
    if (u == '+' || u == '-') {
        buf += static_cast<char>(u);
        signs = 1;
        in.advance();
        u = in.peek();
        if (u == kEnd) return Step::MatchFailure;
    }
    if (lowerUnit(u) == 'n') return takeWord(in, buf, "nan") ? Step::Ok : Step::MatchFailure;
    if (lowerUnit(u) == 'i') {
        if (!takeWord(in, buf, "inf")) return Step::MatchFailure;
        // Once past "inf", an "i" commits to the whole of "infinity".
        if (lowerUnit(in.peek()) == 'i' && !takeWord(in, buf, "inity")) return Step::MatchFailure;
        return Step::Ok;
    }

    bool hex = false;
    bool gotDigit = false;
    bool gotDot = false;
    bool gotExponent = false;
    char exponentMark = 'e';
    if (u == '0') {
        buf += '0';
        in.advance();
        u = in.peek();
        if (lowerUnit(u) == 'x') {
            buf += static_cast<char>(u);
            hex = true;
            exponentMark = 'p';
            in.advance();
            u = in.peek();
        } else {
            gotDigit = true;
        }
    }
    for (; u != kEnd; in.advance(), u = in.peek()) {
        if (isDigitUnit(u) || (hex && !gotExponent && isHexDigitUnit(u))) {
            buf += static_cast<char>(u);
            gotDigit = true;
        } else if (gotExponent && buf.back() == exponentMark && (u == '+' || u == '-')) {
            buf += static_cast<char>(u);
        } else if (gotDigit && !gotExponent && lowerUnit(u) == exponentMark) {
            buf += exponentMark;
            gotExponent = gotDot = true;
        } else if (!gotDot && u == '.') {
            buf += '.';
            gotDot = true;
        } else {
            break;
        }
    }
    if (buf.size() == signs || (hex && buf.size() == 2 + signs)) return Step::MatchFailure;
    return Step::Ok;
}

// A scan set "[...]" starting after the "[" at f; on return f is past the
// closing "]", or null when there is none. Units above 255 are never listed.
struct ScanSet {
    bool listed[256] = {};
    bool negated = false;
    bool contains(int u) const { return (u < 256 && listed[u]) != negated; }
};

const char* parseScanSet(const char* f, ScanSet& set) {
    if (*f == '^') {
        set.negated = true;
        ++f;
    }
    // A "]" or "-" first in the set is a member, not the end or a range.
    if (*f == ']' || *f == '-') set.listed[static_cast<unsigned char>(*f++)] = true;
    for (;;) {
        const unsigned char fc = static_cast<unsigned char>(*f++);
        if (fc == '\0') return nullptr;
        if (fc == ']') return f;
        const unsigned char before = static_cast<unsigned char>(f[-2]);
        const unsigned char after = static_cast<unsigned char>(*f);
        if (fc == '-' && after != '\0' && after != ']' && before <= after) {
            // The range runs up to, not including, its last member, which the
            // next round adds as an ordinary member.
            for (unsigned c = before; c < after; ++c) set.listed[c] = true;
        } else {
            set.listed[fc] = true;
        }
    }
}

class Scanner {
  public:
    Scanner(const char16_t* text, va_list& args) : in_(text), args_(args) {}

    int run(const char* format) {
        const char* f = format;
        Step step = Step::Ok;
        while (*f && step == Step::Ok) {
            const unsigned char fc = static_cast<unsigned char>(*f);
            if (isSpaceUnit(fc)) {
                in_.skipSpace();
                ++f;
            } else if (fc != '%') {
                step = literal(fc);
                ++f;
            } else {
                step = directive(f);
            }
        }
        if (step == Step::InputFailure && assigned_ == 0) return EOF;
        return assigned_;
    }

  private:
    Step literal(int fc) {
        const int u = in_.peek();
        if (u == kEnd) return Step::InputFailure;
        if (u != fc) return Step::MatchFailure;
        in_.advance();
        return Step::Ok;
    }

    // f points at the "%"; on return it is past the directive.
    Step directive(const char*& f) {
        ++f;
        bool suppress = false;
        bool isLong = false;
        if (*f == '*') {
            suppress = true;
            ++f;
        }
        if (*f == 'l') {
            isLong = true;
            ++f;
        }
        const char conversion = *f ? *f++ : '\0';
        switch (conversion) {
            case '%':
                if (suppress || isLong) return Step::MatchFailure;
                in_.skipSpace();
                return literal('%');
            case 'd':
                in_.skipSpace();
                return integer(suppress, isLong);
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                in_.skipSpace();
                return floating(suppress, isLong);
            case '[':
                if (!suppress || isLong) return Step::MatchFailure;
                return scanSet(f);
            default:
                return Step::MatchFailure;
        }
    }

    Step integer(bool suppress, bool isLong) {
        std::string buf;
        const Step step = collectInteger(in_, buf);
        if (step != Step::Ok) return step;
        // The narrow library converts through a 64-bit long and narrows an int
        // target by truncation; out of range saturates first.
        const long long value = strtoll(buf.c_str(), nullptr, 10);
        if (!suppress) {
            if (isLong) {
                *va_arg(args_, long*) = static_cast<long>(value);
            } else {
                *va_arg(args_, int*) = static_cast<int>(static_cast<unsigned int>(value));
            }
            ++assigned_;
        }
        return Step::Ok;
    }

    Step floating(bool suppress, bool isLong) {
        std::string buf;
        const Step step = collectFloat(in_, buf);
        if (step != Step::Ok) return step;
        char* end = nullptr;
        if (isLong) {
            const double value = toDouble(buf.c_str(), &end, cLocale());
            if (end == buf.c_str()) return Step::MatchFailure;
            if (!suppress) *va_arg(args_, double*) = value;
        } else {
            const float value = toFloat(buf.c_str(), &end, cLocale());
            if (end == buf.c_str()) return Step::MatchFailure;
            if (!suppress) *va_arg(args_, float*) = value;
        }
        if (!suppress) ++assigned_;
        return Step::Ok;
    }

    Step scanSet(const char*& f) {
        ScanSet set;
        const char* next = parseScanSet(f, set);
        if (!next) {
            while (*f) ++f;
            return Step::MatchFailure;
        }
        f = next;
        int u = in_.peek();
        if (u == kEnd) return Step::InputFailure;
        if (!set.contains(u)) return Step::MatchFailure;
        while (u != kEnd && set.contains(u)) {
            in_.advance();
            u = in_.peek();
        }
        return Step::Ok;
    }

    Input in_;
    va_list& args_;
    int assigned_ = 0;
};

}  // namespace

int utf16Scan(const char16_t* text, const char* format, ...) {
    static const char16_t kEmpty[] = {0};
    if (!format) return EOF;
    va_list args;
    va_start(args, format);
    Scanner scanner(text ? text : kEmpty, args);
    const int result = scanner.run(format);
    va_end(args);
    return result;
}

}  // namespace host
