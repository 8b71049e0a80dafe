#include "qvlatex/DVIPages.hh"

#include <algorithm>
#include <utility>

namespace qvlatex {

namespace {

// DVI commands (the format's own numbering).
constexpr unsigned kSet1 = 128, kSetRule = 132, kPut1 = 133, kPutRule = 137, kNop = 138, kBop = 139, kEop = 140,
                   kPush = 141, kPop = 142, kRight1 = 143, kW0 = 147, kX0 = 152, kDown1 = 157, kY0 = 161, kZ0 = 166,
                   kFntNum0 = 171, kFntNum63 = 234, kFnt1 = 235, kXxx1 = 239, kFntDef1 = 243, kPre = 247, kPost = 248,
                   kPostPost = 249;
constexpr unsigned char kTrailer = 223;
constexpr unsigned char kDviId = 2;  // the format TeX writes
constexpr size_t kCounts = 10;
constexpr size_t kBopLength = 1 + 4 * kCounts + 4;
constexpr size_t kPreFixed = 15;      // pre, i, num, den, mag, k
constexpr size_t kPostLength = 29;    // post, p, num, den, mag, l, u, s, t
constexpr size_t kFontDefFixed = 14;  // checksum, size, design size, a, l
constexpr size_t kMinTrailer = 4;

uint32_t unsignedAt(const unsigned char* d, size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = (v << 8) | d[at + i];
    return v;
}

int32_t signedAt(const unsigned char* d, size_t at, size_t bytes) {
    uint32_t v = unsignedAt(d, at, bytes);
    if (bytes < 4 && (v & (uint32_t{1} << (8 * bytes - 1))) != 0) v |= ~uint32_t{0} << (8 * bytes);
    return static_cast<int32_t>(v);
}

void put(std::vector<unsigned char>& out, uint32_t v, size_t bytes) {
    for (size_t i = bytes; i-- > 0;) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The length of the command at at, or 0 when it is cut short or unknown.
size_t commandLength(const unsigned char* d, size_t n, size_t at) {
    const unsigned op = d[at];
    size_t length = 0;
    if (op < kSet1 || op == kNop || op == kEop || op == kPush || op == kPop || op == kW0 || op == kX0 || op == kY0 ||
        op == kZ0 || (op >= kFntNum0 && op <= kFntNum63))
        length = 1;
    else if (op < kSetRule)
        length = 1 + (op - kSet1 + 1);
    else if (op == kSetRule || op == kPutRule)
        length = 9;
    else if (op < kPutRule)
        length = 1 + (op - kPut1 + 1);
    else if (op == kBop)
        length = kBopLength;
    else if (op >= kRight1 && op < kW0)
        length = 1 + (op - kRight1 + 1);
    else if (op > kW0 && op < kX0)
        length = 1 + (op - kW0);
    else if (op > kX0 && op < kDown1)
        length = 1 + (op - kX0);
    else if (op >= kDown1 && op < kY0)
        length = 1 + (op - kDown1 + 1);
    else if (op > kY0 && op < kZ0)
        length = 1 + (op - kY0);
    else if (op > kZ0 && op < kFntNum0)
        length = 1 + (op - kZ0);
    else if (op >= kFnt1 && op < kXxx1)
        length = 1 + (op - kFnt1 + 1);
    else if (op >= kXxx1 && op < kFntDef1) {
        const size_t m = op - kXxx1 + 1;
        if (n - at < 1 + m) return 0;
        length = 1 + m + unsignedAt(d, at + 1, m);
    } else if (op >= kFntDef1 && op < kPre) {
        const size_t m = op - kFntDef1 + 1;
        if (n - at < 1 + m + kFontDefFixed) return 0;
        length = 1 + m + kFontDefFixed + d[at + 1 + m + 12] + d[at + 1 + m + 13];
    } else if (op == kPost) {
        length = kPostLength;
    }
    return length != 0 && length <= n - at ? length : 0;
}

// The font a selection or a definition names.
int32_t fontOf(const unsigned char* d, size_t at) {
    const unsigned op = d[at];
    if (op >= kFntNum0 && op <= kFntNum63) return static_cast<int32_t>(op - kFntNum0);
    const size_t m = op >= kFntDef1 ? op - kFntDef1 + 1 : op - kFnt1 + 1;
    return m == 4 ? signedAt(d, at + 1, 4) : static_cast<int32_t>(unsignedAt(d, at + 1, m));
}

bool selectsFont(unsigned op) { return (op >= kFntNum0 && op <= kFntNum63) || (op >= kFnt1 && op < kXxx1); }
bool definesFont(unsigned op) { return op >= kFntDef1 && op < kPre; }
bool endsPage(unsigned op) { return op == kBop || op == kPre || op == kPost || op == kPostPost || op > kPostPost; }

// Where a definition's parameters (checksum, sizes, name) start.
size_t definitionTail(const unsigned char* d, size_t at) { return at + 1 + (d[at] - kFntDef1 + 1); }

// The fonts a file defines: where each is first defined, and whether a later
// definition of its number says the same.
class FontDefinitions {
  public:
    explicit FontDefinitions(const unsigned char* d) : d_(d) {}
    // Records the definition at at (length bytes); false when its number was
    // defined before with other parameters.
    bool add(size_t at, size_t length) {
        const int32_t font = fontOf(d_, at);
        const auto known = first_.find(font);
        if (known == first_.end()) {
            first_.emplace(font, std::make_pair(at, length));
            return true;
        }
        return same(known->second.first, known->second.second, at, length);
    }
    // True when the definition at at repeats the first of its number.
    bool repeats(size_t at, size_t length) const {
        const auto known = first_.find(fontOf(d_, at));
        return known != first_.end() && same(known->second.first, known->second.second, at, length);
    }
    bool has(int32_t font) const { return first_.count(font) != 0; }
    // The first definition of font: where it is and its length.
    std::pair<size_t, size_t> at(int32_t font) const { return first_.at(font); }

  private:
    bool same(size_t a, size_t aLength, size_t b, size_t bLength) const {
        const size_t aTail = definitionTail(d_, a), bTail = definitionTail(d_, b);
        return aLength - (aTail - a) == bLength - (bTail - b) && std::equal(d_ + aTail, d_ + a + aLength, d_ + bTail);
    }
    const unsigned char* d_;
    std::map<int32_t, std::pair<size_t, size_t>> first_;
};

size_t preambleLength(const unsigned char* d, size_t n) {
    if (d == nullptr || n < kPreFixed || d[0] != kPre || d[1] != kDviId) return 0;
    const size_t length = kPreFixed + d[kPreFixed - 1];
    return length <= n ? length : 0;
}

// The smallest operand width (1, 2 or 4 bytes) that holds v.
size_t widthOf(uint32_t v) { return v < 0x100 ? 1 : v < 0x10000 ? 2 : 4; }

// One file of the rewritten output: its bytes and its own font numbers.
struct Output {
    std::vector<unsigned char> bytes;
    std::map<int32_t, uint32_t> fonts;  // the input's number -> this file's
    int32_t lastBop = -1;
    int maxDepth = 0;
    uint16_t pages = 0;
};

// Rewrites the pages of a well-formed file into outputs keyed by \count1 (or
// all under 0 when byCount1 is false), in the form canonicalDVI describes.
std::map<int32_t, std::vector<unsigned char>> rewrite(const unsigned char* d, size_t n, bool byCount1) {
    std::map<int32_t, std::vector<unsigned char>> result;
    const size_t preLength = preambleLength(d, n);
    FontDefinitions definitions(d);
    std::map<int32_t, Output> outputs;
    Output skipped;  // pages of \count1 0 when split by it
    size_t at = preLength;
    size_t post = 0;
    while (post == 0) {
        const size_t length = commandLength(d, n, at);
        const unsigned op = d[at];
        if (op == kPost) {
            post = at;
            break;
        }
        if (op != kBop) {
            if (definesFont(op)) definitions.add(at, length);
            at += length;
            continue;
        }
        const int32_t label = signedAt(d, at + 1 + 4, 4);
        Output& out = byCount1 && label == 0 ? skipped : outputs[byCount1 ? label : 0];
        if (out.bytes.empty()) out.bytes.assign(d, d + preLength);
        const int32_t bop = static_cast<int32_t>(out.bytes.size());
        out.bytes.push_back(static_cast<unsigned char>(kBop));
        for (size_t c = 0; c < kCounts; ++c) put(out.bytes, c == 1 ? 0 : unsignedAt(d, at + 1 + 4 * c, 4), 4);
        put(out.bytes, static_cast<uint32_t>(out.lastBop), 4);
        out.lastBop = bop;
        ++out.pages;
        int depth = 0;
        size_t cmd = at + length;
        for (;;) {
            const size_t cmdLength = commandLength(d, n, cmd);
            const unsigned c = d[cmd];
            if (definesFont(c)) {
                definitions.add(cmd, cmdLength);
            } else if (selectsFont(c)) {
                const int32_t font = fontOf(d, cmd);
                auto mapped = out.fonts.find(font);
                if (mapped == out.fonts.end()) {
                    mapped = out.fonts.emplace(font, static_cast<uint32_t>(out.fonts.size())).first;
                    const auto [defAt, defLength] = definitions.at(font);
                    const size_t width = widthOf(mapped->second);
                    out.bytes.push_back(static_cast<unsigned char>(kFntDef1 + width - 1));
                    put(out.bytes, mapped->second, width);
                    out.bytes.insert(out.bytes.end(), d + definitionTail(d, defAt), d + defAt + defLength);
                }
                if (mapped->second <= kFntNum63 - kFntNum0) {
                    out.bytes.push_back(static_cast<unsigned char>(kFntNum0 + mapped->second));
                } else {
                    const size_t width = widthOf(mapped->second);
                    out.bytes.push_back(static_cast<unsigned char>(kFnt1 + width - 1));
                    put(out.bytes, mapped->second, width);
                }
            } else {
                if (c == kPush && ++depth > out.maxDepth) out.maxDepth = depth;
                if (c == kPop) --depth;
                out.bytes.insert(out.bytes.end(), d + cmd, d + cmd + cmdLength);
            }
            cmd += cmdLength;
            if (c == kEop) break;
        }
        at = cmd;
    }

    const uint32_t maxHeight = unsignedAt(d, post + 17, 4);
    const uint32_t maxWidth = unsignedAt(d, post + 21, 4);
    for (auto& [label, out] : outputs) {
        std::vector<unsigned char>& bytes = out.bytes;
        const uint32_t postAt = static_cast<uint32_t>(bytes.size());
        bytes.push_back(static_cast<unsigned char>(kPost));
        put(bytes, static_cast<uint32_t>(out.lastBop), 4);
        bytes.insert(bytes.end(), d + 2, d + 14);  // num, den, mag as the preamble has them
        put(bytes, maxHeight, 4);
        put(bytes, maxWidth, 4);
        put(bytes, static_cast<uint32_t>(out.maxDepth), 2);
        put(bytes, out.pages, 2);
        // As TeX lists them: the highest font number first.
        std::vector<std::pair<uint32_t, int32_t>> byNumber;
        for (const auto& [font, number] : out.fonts) byNumber.emplace_back(number, font);
        std::sort(byNumber.rbegin(), byNumber.rend());
        for (const auto& [number, font] : byNumber) {
            const auto [defAt, defLength] = definitions.at(font);
            const size_t width = widthOf(number);
            bytes.push_back(static_cast<unsigned char>(kFntDef1 + width - 1));
            put(bytes, number, width);
            bytes.insert(bytes.end(), d + definitionTail(d, defAt), d + defAt + defLength);
        }
        bytes.push_back(static_cast<unsigned char>(kPostPost));
        put(bytes, postAt, 4);
        bytes.push_back(static_cast<unsigned char>(kDviId));
        const size_t trailer = kMinTrailer + (4 - (bytes.size() + kMinTrailer) % 4) % 4;
        bytes.insert(bytes.end(), trailer, kTrailer);
        result[label] = std::move(bytes);
    }
    return result;
}

}  // namespace

bool isWellFormedDVI(const unsigned char* d, size_t n) {
    const size_t preLength = preambleLength(d, n);
    if (preLength == 0) return false;
    FontDefinitions definitions(d);
    int64_t lastBop = -1;
    uint32_t pages = 0;
    int maxDepth = 0;
    size_t at = preLength;
    for (;;) {
        if (at >= n) return false;
        const size_t length = commandLength(d, n, at);
        if (length == 0) return false;
        const unsigned op = d[at];
        if (op == kPost) break;
        if (op == kNop) {
            at += length;
            continue;
        }
        if (definesFont(op)) {
            if (!definitions.add(at, length)) return false;
            at += length;
            continue;
        }
        if (op != kBop || signedAt(d, at + 1 + 4 * kCounts, 4) != lastBop || ++pages > UINT16_MAX) return false;
        lastBop = static_cast<int64_t>(at);
        if (lastBop > INT32_MAX) return false;
        int depth = 0;
        size_t cmd = at + length;
        for (;;) {
            if (cmd >= n) return false;
            const size_t cmdLength = commandLength(d, n, cmd);
            if (cmdLength == 0) return false;
            const unsigned c = d[cmd];
            cmd += cmdLength;
            if (c == kEop) {
                if (depth != 0) return false;
                break;
            }
            if (endsPage(c)) return false;
            if (c == kPush && ++depth > maxDepth) maxDepth = depth;
            if (c == kPop && depth-- == 0) return false;
            if (definesFont(c) && !definitions.add(cmd - cmdLength, cmdLength)) return false;
            if (selectsFont(c) && !definitions.has(fontOf(d, cmd - cmdLength))) return false;
        }
        at = cmd;
    }
    const size_t post = at;
    if (signedAt(d, post + 1, 4) != lastBop || !std::equal(d + post + 5, d + post + 17, d + 2) ||
        unsignedAt(d, post + 25, 2) < static_cast<uint32_t>(maxDepth) || unsignedAt(d, post + 27, 2) != pages)
        return false;
    at = post + kPostLength;
    while (at < n && definesFont(d[at])) {
        const size_t length = commandLength(d, n, at);
        if (length == 0 || !definitions.repeats(at, length)) return false;
        at += length;
    }
    constexpr size_t kPostPostLength = 6;  // post_post, q, id
    if (at >= n || d[at] != kPostPost || n - at < kPostPostLength) return false;
    if (unsignedAt(d, at + 1, 4) != post || d[at + 5] != kDviId) return false;
    const size_t trailer = n - at - kPostPostLength;
    return trailer >= kMinTrailer && trailer < kMinTrailer + 4 && n % 4 == 0 &&
           std::all_of(d + n - trailer, d + n, [](unsigned char b) { return b == kTrailer; });
}

std::map<int32_t, std::vector<unsigned char>> splitDVIByCount1(const unsigned char* d, size_t n) {
    if (!isWellFormedDVI(d, n)) return {};
    return rewrite(d, n, true);
}

std::vector<unsigned char> canonicalDVI(const unsigned char* d, size_t n) {
    if (!isWellFormedDVI(d, n)) return {};
    auto whole = rewrite(d, n, false);
    return whole.empty() ? std::vector<unsigned char>() : std::move(whole.begin()->second);
}

}  // namespace qvlatex
