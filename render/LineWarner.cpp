/*
 * Turns each warning into one line of UTF-8: the text argument is converted by the toUtf8 overload
 * for its character type, filled into the format, and passed to write, which every warning goes
 * through.
 */
#include "render/LineWarner.hh"

#include "host/codePage.h"
#include "host/utf16.h"
#include "render/RunText.hh"

namespace qvrender {
namespace {

// Opens a decoder for each call, so one warning leaves no converter state to the next; null gives
// an empty string.
std::string toUtf8(const char* text) {
    if (!text) return {};
    CodePageDecoder decoder(host::localCodePage());
    return host::utf16ToUtf8(decoder.toUtf16(text));
}

std::string toUtf8(const char16_t* text) { return text ? host::utf16ToUtf8(text) : std::string(); }

}  // namespace

// With "%s: %s" and the single argument "a" the result is "a: ". A "%" before any other character
// is copied as it stands, and a null format gives an empty line.
std::string fillFormat(const char* format, const std::string* args, size_t argCount) {
    std::string out;
    size_t next = 0;
    for (const char* p = format ? format : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < argCount) out += args[next];
            ++next;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

template <class C>
LineWarner<C>::LineWarner(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}

template <class C>
void LineWarner<C>::write(const std::string& line) {
    // Counted before the sink is tested, so dropped warnings count too.
    ++count_;
    if (sink_) sink_(line);
}

template <class C>
void LineWarner<C>::warnWithDetail(const char* format, const char* message, const C* text) {
    // The order matters: the first "%s" takes the message, the second the text.
    const std::string args[] = {message ? message : "", toUtf8(text)};
    write(fillFormat(format, args, 2));
}

template <class C>
void LineWarner<C>::warnWithText(const char* format, const C* text) {
    const std::string args[] = {toUtf8(text)};
    write(fillFormat(format, args, 1));
}

template <class C>
void LineWarner<C>::warnMessage(const char* message) {
    write(message ? message : "");
}

template class LineWarner<char>;
template class LineWarner<char16_t>;

}  // namespace qvrender
