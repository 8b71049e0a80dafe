#include "render/TexFontMap.hh"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace qvrender {
namespace {

const char kType1Extension[] = ".pfb";
const char kEncodingExtension[] = ".enc";
// Design sizes in a font's name, in hundredths of a point, as the EC and TS1
// families spell them ("tcrm0700" is 7 pt).
const size_t kSizeDigits = 4;

bool endsWith(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() > t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The file's text, or empty when it cannot be read or is larger than limit.
std::string readText(const fs::path& path, size_t limit) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > limit) return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool sizeSuffix(const std::string& name, std::string& family, int& size) {
    if (name.size() <= kSizeDigits) return false;
    const std::string digits = name.substr(name.size() - kSizeDigits);
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    family = name.substr(0, name.size() - kSizeDigits);
    size = std::atoi(digits.c_str());
    return true;
}

// A map line's words: a quoted PostScript instruction is one word, and a
// file's "<", "<<" or "<[" may stand apart from its name.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        const unsigned char c = line[i];
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        size_t end;
        if (c == '"') {
            end = line.find('"', i + 1);
            end = end == std::string::npos ? line.size() : end + 1;
        } else {
            end = i;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != '"') ++end;
        }
        std::string w = line.substr(i, end - i);
        if (!out.empty() && (out.back() == "<" || out.back() == "<<" || out.back() == "<["))
            out.back() += w;
        else
            out.push_back(std::move(w));
        i = end;
    }
    return out;
}

}  // namespace

TexFontMap::TexFontMap(TexFontFiles& files, std::string mapName) : files_(files), mapName_(std::move(mapName)) {}

void TexFontMap::load() {
    if (loaded_) return;
    loaded_ = true;
    const fs::path path = files_.fontMap(mapName_);
    if (!path.empty()) read(readText(path, kMaxFileBytes));
}

void TexFontMap::read(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line) && entries_.size() < kMaxEntries) {
        if (line.empty() || std::string("%#*;").find(line[0]) != std::string::npos) continue;
        const std::vector<std::string> w = words(line);
        if (w.empty() || w[0][0] == '<' || w[0][0] == '"') continue;
        Entry e;
        for (size_t i = 1; i < w.size(); ++i) {
            const size_t start = w[i].find_first_not_of("<[");
            if (w[i][0] != '<' || start == std::string::npos) continue;
            const std::string file = w[i].substr(start);
            if (endsWith(file, kEncodingExtension))
                e.encoding = file;
            else if (endsWith(file, kType1Extension))
                e.outlines = file.substr(0, file.size() - (sizeof kType1Extension - 1));
        }
        // Fonts drawn from TrueType, OpenType or not embedded at all are
        // not drawn from this map.
        if (!e.outlines.empty()) entries_.emplace(w[0], std::move(e));
    }
}

bool TexFontMap::entry(const std::string& name, std::string& outlines, std::string& encoding) {
    load();
    auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    outlines = it->second.outlines;
    encoding = it->second.encoding;
    return true;
}

GlyphNames TexFontMap::parseEncoding(const std::string& text) {
    // Comments run from % to the end of the line; the vector is the first
    // bracketed list of /names.
    std::string clean;
    clean.reserve(text.size());
    bool comment = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') comment = false;
        if (c == '%') comment = true;
        clean += comment ? ' ' : c;
    }
    GlyphNames names;
    size_t i = clean.find('[');
    if (i == std::string::npos) return names;
    const std::string delimiters = "/[]{}()<> \t\r\n\f";
    for (++i; i < clean.size() && clean[i] != ']' && names.size() < kCodes;) {
        if (clean[i] != '/') {
            ++i;
            continue;
        }
        const size_t end = clean.find_first_of(delimiters, i + 1);
        const size_t stop = end == std::string::npos ? clean.size() : end;
        names.push_back(clean.substr(i + 1, stop - i - 1));
        i = stop;
    }
    return names;
}

std::shared_ptr<const GlyphNames> TexFontMap::names(const std::string& encoding) {
    auto it = encodings_.find(encoding);
    if (it != encodings_.end()) return it->second;
    auto vector = std::make_shared<GlyphNames>();
    const fs::path path = files_.encoding(encoding);
    if (!path.empty()) *vector = parseEncoding(readText(path, kMaxFileBytes));
    // A vector that cannot be read names no glyph, rather than drawing the
    // built-in encoding's wrong ones.
    if (encodings_.size() < kMaxEncodings) encodings_.emplace(encoding, vector);
    return vector;
}

TexOutline TexFontMap::resolve(const Entry& e) {
    TexOutline out;
    out.file = files_.type1(e.outlines);
    if (!out.file.empty() && !e.encoding.empty()) out.names = names(e.encoding);
    return out;
}

TexOutline TexFontMap::outline(const std::string& name) {
    load();
    auto exact = entries_.find(name);
    if (exact != entries_.end()) {
        TexOutline out = resolve(exact->second);
        if (!out.file.empty()) return out;
    }
    std::string family;
    int size = 0;
    if (sizeSuffix(name, family, size)) {
        // The family's other sizes, nearest first (the larger on a tie).
        std::multimap<std::pair<int, int>, const Entry*> bySize;
        for (auto it = entries_.lower_bound(family);
             it != entries_.end() && it->first.compare(0, family.size(), family) == 0; ++it) {
            std::string f;
            int s = 0;
            if (it->first != name && sizeSuffix(it->first, f, s) && f == family)
                bySize.emplace(std::make_pair(std::abs(s - size), -s), &it->second);
        }
        for (const auto& candidate : bySize) {
            TexOutline out = resolve(*candidate.second);
            if (!out.file.empty()) return out;
        }
    }
    return {files_.type1(name), nullptr};
}

}  // namespace qvrender
