/*
 * Splits one DVI stream into separate files, one for each non-zero value of the second page
 * counter. The scan measures commands with commandLength, remembers font definitions in a table
 * shared by the outputs, and builds each page in a scratch buffer that joins its label's Output
 * only once its eop is reached. Whatever stops the scan, pages already added stay. A final pass
 * gives each kept output a postamble of its own.
 */
#include "qvlatex/DVIPages.hh"

#include <set>

namespace qvlatex {

namespace {

// DVI commands (the format's own numbering).
constexpr unsigned kSet1 = 128, kSetRule = 132, kPut1 = 133, kPutRule = 137, kNop = 138, kBop = 139, kEop = 140,
                   kPush = 141, kPop = 142, kRight1 = 143, kW0 = 147, kX0 = 152, kDown1 = 157, kY0 = 161, kZ0 = 166,
                   kFntNum0 = 171, kFntNum63 = 234, kFnt1 = 235, kXxx1 = 239, kFntDef1 = 243, kPre = 247, kPost = 248,
                   kPostPost = 249;
constexpr unsigned char kTrailer = 223;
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
    // Sign extension for the short forms: one byte 0xFF becomes 0xFFFFFFFF, that is -1. Four bytes
    // need none, and a shift by 32 would be undefined.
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
        // The last two fixed bytes are the lengths of the font's area and name, which follow them.
        // With m = 1, an area of 0 and a name of 5, the command takes 1 + 1 + 14 + 0 + 5 = 21
        // bytes.
        length = 1 + m + kFontDefFixed + d[at + 1 + m + 12] + d[at + 1 + m + 13];
    } else if (op == kPost) {
        length = kPostLength;
    }
    // A pre, a post_post and opcodes above 249 leave length at 0, so they read as unknown. A post
    // counts only its fixed part, not the font definitions after it.
    return length != 0 && length <= n - at ? length : 0;
}

// The font a selection or a definition names.
int32_t fontOf(const unsigned char* d, size_t at) {
    const unsigned op = d[at];
    if (op >= kFntNum0 && op <= kFntNum63) return static_cast<int32_t>(op - kFntNum0);
    const size_t m = op >= kFntDef1 ? op - kFntDef1 + 1 : op - kFnt1 + 1;
    // Only the four-byte form is signed; 0xFF in the one-byte form is font 255, not -1.
    return m == 4 ? signedAt(d, at + 1, 4) : static_cast<int32_t>(unsignedAt(d, at + 1, m));
}

bool selectsFont(unsigned op) { return (op >= kFntNum0 && op <= kFntNum63) || (op >= kFnt1 && op < kXxx1); }
bool definesFont(unsigned op) { return op >= kFntDef1 && op < kPre; }

// State of one output between pages. The defined set holds the fonts whose definitions are already
// in bytes, and lastBop is the offset of the latest page, -1 before the first.
struct Output {
    std::vector<unsigned char> bytes;
    std::set<int32_t> defined;
    int32_t lastBop = -1;
    int maxDepth = 0;
    uint16_t pages = 0;
};

}  // namespace

std::map<int32_t, std::vector<unsigned char>> splitDVIByCount1(const unsigned char* d, size_t n) {
    std::map<int32_t, std::vector<unsigned char>> result;
    if (d == nullptr || n < kPreFixed || d[0] != kPre || n < kPreFixed + d[kPreFixed - 1]) return result;
    const size_t preLength = kPreFixed + d[kPreFixed - 1];
    const unsigned char id = d[1];
    uint32_t maxHeight = 0, maxWidth = 0;  // from the postamble, when the file has one

    std::map<int32_t, std::vector<unsigned char>> definitions;
    std::map<int32_t, Output> outputs;
    size_t at = preLength;
    while (at < n) {
        const size_t length = commandLength(d, n, at);
        if (length == 0) break;
        const unsigned op = d[at];
        if (op == kPost) {
            // The opcode and four 4-byte fields come first, hence offset 17. Without a postamble
            // both maxima stay 0.
            maxHeight = unsignedAt(d, at + 17, 4);
            maxWidth = unsignedAt(d, at + 21, 4);
            break;
        }
        if (definesFont(op)) definitions[fontOf(d, at)].assign(d + at, d + at + length);
        if (op != kBop) {
            if (op != kNop && !definesFont(op)) break;  // nothing else belongs between pages
            at += length;
            continue;
        }
        // A page goes to its label's output only when it is complete.
        const int32_t label = signedAt(d, at + 1 + 4, 4);
        // This creates an entry even if the page proves incomplete; pages then stays 0 and the
        // final pass skips it.
        Output& out = outputs[label];
        std::vector<unsigned char> page;
        // A working copy: were out.defined changed directly, a page cut short could leave fonts in
        // the postamble's list that this output's pages never define.
        std::set<int32_t> defined = out.defined;
        page.push_back(static_cast<unsigned char>(kBop));
        for (size_t c = 0; c < kCounts; ++c) put(page, c == 1 ? 0 : unsignedAt(d, at + 1 + 4 * c, 4), 4);
        put(page, static_cast<uint32_t>(out.lastBop), 4);
        int depth = 0, maxDepth = out.maxDepth;
        size_t cmd = at + length;
        bool complete = false;
        while (cmd < n) {
            const size_t cmdLength = commandLength(d, n, cmd);
            const unsigned c = cmdLength == 0 ? 0 : d[cmd];
            if (cmdLength == 0 || c == kBop || c == kPre || c == kPost || c == kPostPost || c > kPostPost) break;
            if (definesFont(c)) {
                const int32_t font = fontOf(d, cmd);
                definitions[font].assign(d + cmd, d + cmd + cmdLength);
                if (defined.insert(font).second) page.insert(page.end(), d + cmd, d + cmd + cmdLength);
            } else {
                if (selectsFont(c)) {
                    const int32_t font = fontOf(d, cmd);
                    const auto def = definitions.find(font);
                    // The font may have been defined on a page that went to another label, so its
                    // definition is inserted just before its first selection in this output.
                    // Without a known definition the selection is copied alone.
                    if (def != definitions.end() && defined.insert(font).second)
                        page.insert(page.end(), def->second.begin(), def->second.end());
                }
                if (c == kPush && ++depth > maxDepth) maxDepth = depth;
                if (c == kPop) --depth;
                page.insert(page.end(), d + cmd, d + cmd + cmdLength);
            }
            cmd += cmdLength;
            if (c == kEop) {
                complete = true;
                break;
            }
        }
        if (!complete) break;
        // The preamble must be in place before lastBop is taken: the first page then starts at
        // preLength, while its own back pointer is -1.
        if (out.bytes.empty()) out.bytes.assign(d, d + preLength);
        out.lastBop = static_cast<int32_t>(out.bytes.size());
        out.bytes.insert(out.bytes.end(), page.begin(), page.end());
        out.defined = std::move(defined);
        out.maxDepth = maxDepth;
        ++out.pages;
        at = cmd;
    }

    for (auto& [label, out] : outputs) {
        // Pages labelled 0 are still scanned for font definitions but yield no file.
        if (label == 0 || out.pages == 0) continue;
        std::vector<unsigned char>& bytes = out.bytes;
        const uint32_t post = static_cast<uint32_t>(bytes.size());
        bytes.push_back(static_cast<unsigned char>(kPost));
        put(bytes, static_cast<uint32_t>(out.lastBop), 4);
        bytes.insert(bytes.end(), d + 2, d + 14);  // num, den, mag as the preamble has them
        put(bytes, maxHeight, 4);
        put(bytes, maxWidth, 4);
        put(bytes, static_cast<uint32_t>(out.maxDepth), 2);
        put(bytes, out.pages, 2);
        // As TeX lists them: the highest font number first.
        for (auto font = out.defined.rbegin(); font != out.defined.rend(); ++font) {
            // The lookup finds an existing entry, as a number enters defined only when definitions
            // already holds it.
            const std::vector<unsigned char>& def = definitions[*font];
            bytes.insert(bytes.end(), def.begin(), def.end());
        }
        bytes.push_back(static_cast<unsigned char>(kPostPost));
        put(bytes, post, 4);
        bytes.push_back(id);
        // Pads to a multiple of four with at least four bytes: size 98 gets 4 + (4 - 102 % 4) % 4
        // = 6, making 104. The outer % 4 keeps size 100 at four bytes rather than eight.
        const size_t trailer = kMinTrailer + (4 - (bytes.size() + kMinTrailer) % 4) % 4;
        bytes.insert(bytes.end(), trailer, kTrailer);
        result[label] = std::move(bytes);
    }
    return result;
}

}  // namespace qvlatex
