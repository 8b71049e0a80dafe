/*
 * Turns the engine's warnings into prefixed lines on a stream. The callbacks convert their texts
 * to UTF-8 and fill the format where there is one, then hand the line to write, which counts and
 * prints it.
 */
#include "tools/StreamWarner.h"

#include "host/codePage.h"
#include "tools/RunText.h"

namespace qvlabel {
namespace {

std::string toUtf8(const char* text) {
    if (!text) return {};
    CodePageDecoder decoder(host::localCodePage());
    return utf16ToUtf8(decoder.toUtf16(text));
}

std::string toUtf8(const char16_t* text) { return text ? utf16ToUtf8(text) : std::string(); }

}  // namespace

// Inserted arguments are not scanned again, so a "%s" inside a label's text stays as it is. "%s:
// 5%%" with "a" gives "a: 5%". A null format counts as empty, and surplus arguments are ignored.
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
StreamWarner<C>::StreamWarner(std::ostream& out, std::string prefix) : out_(out), prefix_(std::move(prefix)) {}

template <class C>
void StreamWarner<C>::write(const std::string& line) {
    ++count_;
    out_ << prefix_ << line << '\n';
}

template <class C>
void StreamWarner<C>::warnWithDetail(const char* format, const char* message, const C* text) {
    // The order is that of the "%s" marks: message first, then text.
    const std::string args[] = {message ? message : "", toUtf8(text)};
    write(fillFormat(format, args, 2));
}

template <class C>
void StreamWarner<C>::warnWithText(const char* format, const C* text) {
    const std::string args[] = {toUtf8(text)};
    write(fillFormat(format, args, 1));
}

template <class C>
void StreamWarner<C>::warnMessage(const char* message) {
    // Written without fillFormat, so percent signs stay unchanged.
    write(message ? message : "");
}

// The member templates are defined only in this file, so another character type needs its own line
// here and a toUtf8 overload.
template class StreamWarner<char>;
template class StreamWarner<char16_t>;

}  // namespace qvlabel
