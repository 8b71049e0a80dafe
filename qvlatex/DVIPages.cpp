#include "qvlatex/DVIPages.hh"

#include <algorithm>
#include <utility>

#include "qvlatex/DVIFormat.hh"

namespace qvlatex {

namespace {

using dvi::Command;
using dvi::commandLength;

Command commandOf(unsigned char op) { return dvi::kLayouts[op].command; }
bool selectsFont(unsigned char op) { return commandOf(op) == Command::FntNum || commandOf(op) == Command::Fnt; }
bool definesFont(unsigned char op) { return commandOf(op) == Command::FntDef; }
bool endsPage(unsigned char op) {
    const Command c = commandOf(op);
    return c == Command::Bop || c == Command::Pre || c == Command::Post || c == Command::PostPost ||
           c == Command::Undefined;
}

uint32_t unsignedAt(const unsigned char* d, size_t at, unsigned bytes) { return dvi::readUnsigned(d + at, bytes); }
int32_t signedAt(const unsigned char* d, size_t at, unsigned bytes) { return dvi::readSigned(d + at, bytes); }

// The font a selection or a definition at at names.
int32_t fontOf(const unsigned char* d, size_t at) {
    return dvi::asSigned(dvi::valueOf(dvi::kLayouts[d[at]], d + at + 1));
}

// Where a definition's fields (checksum, sizes, name) start.
size_t definitionFields(const unsigned char* d, size_t at) { return at + 1 + dvi::kLayouts[d[at]].valueBytes; }

// The fonts a file defines: where each is first defined, and whether a later
// definition of its number says the same.
class FontDefinitions {
  public:
    explicit FontDefinitions(const unsigned char* d) : d_(d) {}
    // Records the definition at at (length bytes); false when its number was
    // defined before with other fields.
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
    // The fields of font's first definition, wherever its number stood.
    std::pair<const unsigned char*, const unsigned char*> fields(int32_t font) const {
        const auto [at, length] = first_.at(font);
        return {d_ + definitionFields(d_, at), d_ + at + length};
    }

  private:
    bool same(size_t a, size_t aLength, size_t b, size_t bLength) const {
        const size_t aFields = definitionFields(d_, a), bFields = definitionFields(d_, b);
        return aLength - (aFields - a) == bLength - (bFields - b) &&
               std::equal(d_ + aFields, d_ + a + aLength, d_ + bFields);
    }
    const unsigned char* d_;
    std::map<int32_t, std::pair<size_t, size_t>> first_;
};

// The length of the preamble, or 0 when there is none of the format TeX writes.
size_t preambleLength(const unsigned char* d, size_t n) {
    if (d == nullptr || n < dvi::pre::kFixedLength || d[0] != dvi::kPre || d[dvi::pre::kId] != dvi::kId) return 0;
    return commandLength(d, n, 0);
}

// What the pages of a file hold that its postamble must agree with.
struct PagesSeen {
    int64_t lastBop = -1;
    uint32_t pages = 0;
    int maxDepth = 0;
};

// Checks the page whose bop is at at: it points back at the page before,
// keeps push and pop balanced, selects only fonts defined before and ends at
// its eop. The offset after the eop, or 0.
size_t checkPage(const unsigned char* d, size_t n, size_t at, FontDefinitions& definitions, PagesSeen& seen) {
    if (signedAt(d, at + dvi::bop::kPrevious, 4) != seen.lastBop || ++seen.pages > UINT16_MAX || at > INT32_MAX)
        return 0;
    seen.lastBop = static_cast<int64_t>(at);
    int depth = 0;
    for (size_t cmd = at + dvi::bop::kLength;;) {
        const size_t length = cmd < n ? commandLength(d, n, cmd) : 0;
        if (length == 0) return 0;
        const unsigned char op = d[cmd];
        if (op == dvi::kEop) return depth == 0 ? cmd + length : 0;
        if (endsPage(op)) return 0;
        if (op == dvi::kPush && ++depth > seen.maxDepth) seen.maxDepth = depth;
        if (op == dvi::kPop && depth-- == 0) return 0;
        if (definesFont(op) && !definitions.add(cmd, length)) return 0;
        if (selectsFont(op) && !definitions.has(fontOf(d, cmd))) return 0;
        cmd += length;
    }
}

// Checks the postamble at post against the preamble's units and the pages.
bool checkPostamble(const unsigned char* d, size_t post, const PagesSeen& seen) {
    const unsigned char* units = d + post + dvi::post::kUnits;
    return signedAt(d, post + dvi::post::kLastBop, 4) == seen.lastBop &&
           std::equal(units, units + dvi::kUnitsBytes, d + dvi::pre::kUnits) &&
           unsignedAt(d, post + dvi::post::kMaxStack, 2) >= static_cast<uint32_t>(seen.maxDepth) &&
           unsignedAt(d, post + dvi::post::kPages, 2) == seen.pages;
}

// Checks what follows the postamble at post: its fonts as first defined, the
// post_post pointing back at it and the trailer to the end.
bool checkClosing(const unsigned char* d, size_t n, size_t post, const FontDefinitions& definitions) {
    size_t at = post + dvi::post::kLength;
    while (at < n && definesFont(d[at])) {
        const size_t length = commandLength(d, n, at);
        if (length == 0 || !definitions.repeats(at, length)) return false;
        at += length;
    }
    if (at >= n || d[at] != dvi::kPostPost || n - at < dvi::postPost::kLength) return false;
    if (unsignedAt(d, at + dvi::postPost::kPost, 4) != post || d[at + dvi::postPost::kId] != dvi::kId) return false;
    const size_t trailer = n - at - dvi::postPost::kLength;
    return trailer >= dvi::kMinTrailer && trailer < dvi::kMinTrailer + 4 && n % 4 == 0 &&
           std::all_of(d + n - trailer, d + n, [](unsigned char b) { return b == dvi::kTrailerByte; });
}

// The smallest operand width (1, 2 or 4 bytes) that holds v.
unsigned widthOf(uint32_t v) { return v < 0x100 ? 1 : v < 0x10000 ? 2 : 4; }

// One file of the rewritten output: its bytes and its own font numbers.
struct Output {
    std::vector<unsigned char> bytes;
    std::map<int32_t, uint32_t> fonts;  // the input's number -> this file's
    int32_t lastBop = -1;
    int maxDepth = 0;
    uint16_t pages = 0;
};

// Rewrites the pages of a well-formed file into outputs in the form
// canonicalDVI describes.
class Rewriter {
  public:
    Rewriter(const unsigned char* d, size_t n) : d_(d), n_(n), preLength_(preambleLength(d, n)), definitions_(d) {}

    // The outputs keyed by \count1, or all pages under 0 when byCount1 is false.
    std::map<int32_t, std::vector<unsigned char>> run(bool byCount1) {
        std::map<int32_t, Output> outputs;
        Output skipped;  // pages of \count1 0 when split by it
        size_t at = preLength_;
        while (d_[at] != dvi::kPost) {
            if (d_[at] == dvi::kBop) {
                const int32_t label = signedAt(d_, at + dvi::bop::count(1), 4);
                at = copyPage(at, byCount1 && label == 0 ? skipped : outputs[byCount1 ? label : 0]);
                continue;
            }
            const size_t length = commandLength(d_, n_, at);
            if (definesFont(d_[at])) definitions_.add(at, length);
            at += length;
        }
        std::map<int32_t, std::vector<unsigned char>> result;
        for (auto& [label, out] : outputs) result[label] = finish(out, at);
        return result;
    }

  private:
    // Appends the page whose bop is at at to out; the offset after its eop.
    size_t copyPage(size_t at, Output& out) {
        std::vector<unsigned char>& bytes = out.bytes;
        if (bytes.empty()) bytes.assign(d_, d_ + preLength_);
        const int32_t bop = static_cast<int32_t>(bytes.size());
        bytes.push_back(static_cast<unsigned char>(dvi::kBop));
        for (size_t c = 0; c < dvi::kCounts; ++c)
            dvi::writeUnsigned(bytes, c == 1 ? 0 : unsignedAt(d_, at + dvi::bop::count(c), 4), 4);
        dvi::writeUnsigned(bytes, static_cast<uint32_t>(out.lastBop), 4);
        out.lastBop = bop;
        ++out.pages;
        int depth = 0;
        for (size_t cmd = at + dvi::bop::kLength;;) {
            const size_t length = commandLength(d_, n_, cmd);
            const unsigned char op = d_[cmd];
            if (definesFont(op)) {
                definitions_.add(cmd, length);
            } else if (selectsFont(op)) {
                selectFont(fontOf(d_, cmd), out);
            } else {
                if (op == dvi::kPush && ++depth > out.maxDepth) out.maxDepth = depth;
                if (op == dvi::kPop) --depth;
                bytes.insert(bytes.end(), d_ + cmd, d_ + cmd + length);
            }
            cmd += length;
            if (op == dvi::kEop) return cmd;
        }
    }

    // Selects the input's font in out by out's own number, defining it there
    // first when out has not used it yet.
    void selectFont(int32_t font, Output& out) const {
        auto mapped = out.fonts.find(font);
        if (mapped == out.fonts.end()) {
            mapped = out.fonts.emplace(font, static_cast<uint32_t>(out.fonts.size())).first;
            defineFont(out.bytes, mapped->second, font);
        }
        const uint32_t number = mapped->second;
        if (number <= dvi::kFntNum63 - dvi::kFntNum0) {
            out.bytes.push_back(static_cast<unsigned char>(dvi::kFntNum0 + number));
        } else {
            const unsigned width = widthOf(number);
            out.bytes.push_back(static_cast<unsigned char>(dvi::kFnt1 + width - 1));
            dvi::writeUnsigned(out.bytes, number, width);
        }
    }

    // Appends a definition of number with the fields of the input's font.
    void defineFont(std::vector<unsigned char>& bytes, uint32_t number, int32_t font) const {
        const unsigned width = widthOf(number);
        bytes.push_back(static_cast<unsigned char>(dvi::kFntDef1 + width - 1));
        dvi::writeUnsigned(bytes, number, width);
        const auto [begin, end] = definitions_.fields(font);
        bytes.insert(bytes.end(), begin, end);
    }

    // The whole file of out: its pages, then a postamble with the input's
    // page sizes (the input's postamble is at post), the fonts and the trailer.
    std::vector<unsigned char> finish(Output& out, size_t post) const {
        std::vector<unsigned char>& bytes = out.bytes;
        const uint32_t postAt = static_cast<uint32_t>(bytes.size());
        bytes.push_back(static_cast<unsigned char>(dvi::kPost));
        dvi::writeUnsigned(bytes, static_cast<uint32_t>(out.lastBop), 4);
        bytes.insert(bytes.end(), d_ + dvi::pre::kUnits, d_ + dvi::pre::kUnits + dvi::kUnitsBytes);
        dvi::writeUnsigned(bytes, unsignedAt(d_, post + dvi::post::kMaxHeight, 4), 4);
        dvi::writeUnsigned(bytes, unsignedAt(d_, post + dvi::post::kMaxWidth, 4), 4);
        dvi::writeUnsigned(bytes, static_cast<uint32_t>(out.maxDepth), 2);
        dvi::writeUnsigned(bytes, out.pages, 2);
        // As TeX lists them: the highest font number first.
        std::vector<std::pair<uint32_t, int32_t>> byNumber;
        for (const auto& [font, number] : out.fonts) byNumber.emplace_back(number, font);
        std::sort(byNumber.rbegin(), byNumber.rend());
        for (const auto& [number, font] : byNumber) defineFont(bytes, number, font);
        bytes.push_back(static_cast<unsigned char>(dvi::kPostPost));
        dvi::writeUnsigned(bytes, postAt, 4);
        bytes.push_back(dvi::kId);
        const size_t trailer = dvi::kMinTrailer + (4 - (bytes.size() + dvi::kMinTrailer) % 4) % 4;
        bytes.insert(bytes.end(), trailer, dvi::kTrailerByte);
        return std::move(bytes);
    }

    const unsigned char* const d_;
    const size_t n_;
    const size_t preLength_;
    FontDefinitions definitions_;
};

}  // namespace

bool isWellFormedDVI(const unsigned char* d, size_t n) {
    size_t at = preambleLength(d, n);
    if (at == 0) return false;
    FontDefinitions definitions(d);
    PagesSeen seen;
    // Between pages only fonts and no-ops, up to the postamble.
    for (;;) {
        const size_t length = at < n ? commandLength(d, n, at) : 0;
        if (length == 0) return false;
        const unsigned char op = d[at];
        if (op == dvi::kPost) break;
        if (op == dvi::kBop) {
            at = checkPage(d, n, at, definitions, seen);
            if (at == 0) return false;
        } else if (op == dvi::kNop || (definesFont(op) && definitions.add(at, length))) {
            at += length;
        } else {
            return false;
        }
    }
    return checkPostamble(d, at, seen) && checkClosing(d, n, at, definitions);
}

std::map<int32_t, std::vector<unsigned char>> splitDVIByCount1(const unsigned char* d, size_t n) {
    if (!isWellFormedDVI(d, n)) return {};
    return Rewriter(d, n).run(true);
}

std::vector<unsigned char> canonicalDVI(const unsigned char* d, size_t n) {
    if (!isWellFormedDVI(d, n)) return {};
    auto whole = Rewriter(d, n).run(false);
    return whole.empty() ? std::vector<unsigned char>() : std::move(whole.begin()->second);
}

}  // namespace qvlatex
