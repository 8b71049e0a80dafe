#include "host/tex/texLog.hh"

#include <vector>

namespace host {

namespace {

constexpr const char kErrorMark[] = "! ";
constexpr const char kRunawayMark[] = "Runaway ";
constexpr const char kCapacityMark[] = "! TeX capacity exceeded";
// Context lines beyond this many are not TeX's error display but the rest of
// the log (a log cut short, a help text).
constexpr std::size_t kMaxContextLines = 24;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "l.<digits> " starts the line of the input where TeX stopped.
bool isLocationLine(const std::string& s) {
    if (!startsWith(s, "l.")) return false;
    std::size_t i = 2;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > 2 && i < s.size() && s[i] == ' ';
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string texErrorFromLog(const std::string& log) {
    const std::vector<std::string> lines = linesOf(log);
    std::size_t first = 0;
    while (first < lines.size() && !startsWith(lines[first], kErrorMark)) ++first;
    if (first == lines.size()) return std::string();
    std::size_t last = first;
    for (std::size_t i = first + 1; i < lines.size() && i <= first + kMaxContextLines; ++i) {
        if (isLocationLine(lines[i])) {
            last = i + 1 < lines.size() ? i + 1 : i;
            break;
        }
    }
    // TeX reports the runaway text on the two lines before the error.
    if (first >= 2 && startsWith(lines[first - 2], kRunawayMark)) first -= 2;
    std::string text;
    for (std::size_t i = first; i <= last; ++i) {
        if (lines[i].empty() && i == last) break;
        const std::string piece = (text.empty() ? "" : "\n") + lines[i];
        if (text.size() + piece.size() > kMaxTexErrorText) {
            if (text.empty()) text = piece.substr(0, kMaxTexErrorText);
            break;
        }
        text += piece;
    }
    return text;
}

bool isTexCapacityError(const std::string& error) { return error.find(kCapacityMark) != std::string::npos; }

}  // namespace host
