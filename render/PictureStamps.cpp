/*
 * Makes vector picture text repeatable by replacing ids and dates in it. For SVG, one pass maps
 * ids to new numbers in the order they are defined, and a second copies the text and swaps
 * definitions and references through that map, since a reference may come before its definition.
 * For dates, a time read from the environment is formatted as UTC text. Text without the expected
 * form comes back unchanged, and an unusable date becomes the epoch.
 */
#include "render/PictureStamps.hh"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <utility>

namespace qvrender {
namespace {

constexpr char kSourceDateVariable[] = "SOURCE_DATE_EPOCH";
constexpr char kIdAttribute[] = "id=\"";
constexpr char kDateComment[] = "%%CreationDate: ";
constexpr char kEndComments[] = "%%EndComments";

bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The length of a letters+digits name at text[at] that ends before one of
// ends, or 0.
size_t numberedName(const std::string& text, size_t at, const char* ends) {
    size_t i = at;
    while (i < text.size() && isLetter(text[i])) ++i;
    const size_t digits = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    // Both parts must be present and something must follow: glyph12 before a closing quote gives
    // 7, while glyph-0-1 stops at the hyphen without digits and gives 0.
    if (digits == at || i == digits || i >= text.size()) return 0;
    for (const char* e = ends; *e != '\0'; ++e)
        if (text[i] == *e) return i - at;
    return 0;
}

}  // namespace

std::time_t pictureDate() {
    const char* text = std::getenv(kSourceDateVariable);
    if (text == nullptr || *text == '\0') return 0;
    // strtoll would also accept leading spaces and a sign, so anything but digits is turned away
    // first.
    for (const char* c = text; *c != '\0'; ++c)
        if (!isDigit(*c)) return 0;
    errno = 0;
    char* end = nullptr;
    const long long seconds = std::strtoll(text, &end, 10);
    struct tm parts;
    const std::time_t date = static_cast<std::time_t>(seconds);
    // A string of digits can still overflow long long, which errno tells apart from a genuine
    // largest value, exceed time_t, or give a year gmtime_r cannot express.
    if (errno != 0 || static_cast<long long>(date) != seconds || gmtime_r(&date, &parts) == nullptr) return 0;
    return date;
}

std::string pdfDate(std::time_t date) {
    struct tm parts;
    if (gmtime_r(&date, &parts) == nullptr) return "1970-01-01T00:00:00Z";
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string svgWithOwnIds(const std::string& svg) {
    std::map<std::string, std::string> renamed;
    std::map<std::string, int> counts;  // per letters
    const size_t idLength = sizeof kIdAttribute - 1;
    for (size_t at = svg.find(kIdAttribute); at != std::string::npos; at = svg.find(kIdAttribute, at + 1)) {
        // An attribute of its own, not the end of another name.
        if (at > 0 && !std::isspace(static_cast<unsigned char>(svg[at - 1]))) continue;
        const size_t start = at + idLength;
        const size_t length = numberedName(svg, start, "\"");
        if (length == 0) continue;
        const std::string name = svg.substr(start, length);
        if (renamed.count(name) != 0) continue;
        size_t letters = 0;
        while (isLetter(name[letters])) ++letters;
        const std::string prefix = name.substr(0, letters);
        // Each run of letters has its own count: ids clip7, glyph3, clip1 become clip1, glyph1,
        // clip2.
        renamed.emplace(name, prefix + std::to_string(++counts[prefix]));
    }
    if (renamed.empty()) return svg;
    std::string out;
    out.reserve(svg.size());
    size_t copied = 0;
    for (size_t at = 0; at < svg.size(); ++at) {
        size_t start = 0;
        const char* ends = nullptr;
        // A colour such as #abc123 has this shape too; it stays unless an id of that name was
        // collected.
        if (svg[at] == '#') {
            start = at + 1;
            ends = "\")";
        } else if (svg.compare(at, idLength, kIdAttribute) == 0 &&
                   (at == 0 || std::isspace(static_cast<unsigned char>(svg[at - 1])))) {
            start = at + idLength;
            ends = "\"";
        } else {
            continue;
        }
        const size_t length = numberedName(svg, start, ends);
        if (length == 0) continue;
        const auto it = renamed.find(svg.substr(start, length));
        if (it == renamed.end()) continue;
        // Replacement text is not scanned again, so when clip7 becomes clip1 and clip1 becomes
        // clip2, the new clip1 stays.
        out.append(svg, copied, start - copied);
        out += it->second;
        copied = start + length;
        at = copied - 1;
    }
    out.append(svg, copied, std::string::npos);
    return out;
}

std::string postScriptDated(const std::string& ps, std::time_t date) {
    const size_t header = ps.find(kEndComments);
    const size_t at = ps.find(std::string("\n") + kDateComment);
    // Only a date line ahead of the header's end is changed; a later one may be page content.
    if (at == std::string::npos || header == std::string::npos || at > header) return ps;
    const size_t start = at + 1 + sizeof kDateComment - 1;
    const size_t end = ps.find('\n', start);
    if (end == std::string::npos) return ps;
    struct tm parts;
    char text[64] = "Thu Jan  1 00:00:00 1970";
    if (gmtime_r(&date, &parts) != nullptr) std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &parts);
    std::string out = ps;
    out.replace(start, end - start, text);
    return out;
}

}  // namespace qvrender
