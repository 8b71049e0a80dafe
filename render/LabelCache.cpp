#include "render/LabelCache.hh"

#include <functional>
#include <string_view>

#include <boost/container_hash/hash.hpp>

namespace qvrender {
namespace {

// Equal doubles hash alike: 0 and -0 compare equal.
size_t hashOf(double v) { return std::hash<double>()(v == 0.0 ? 0.0 : v); }

// What a hashed entry costs besides its request and body: the container's
// node links and its share of the bucket array.
constexpr size_t kEntryOverhead = 8 * sizeof(void*);

// The heap a string holds: none while it fits in the string itself.
size_t bytesOf(const std::string& s) {
    static const size_t inPlace = std::string().capacity();
    return s.capacity() > inPlace ? s.capacity() + 1 : 0;
}

size_t bytesOf(const std::vector<std::string>& v) {
    size_t n = v.capacity() * sizeof(std::string);
    for (const std::string& s : v) n += bytesOf(s);
    return n;
}

}  // namespace

// Both walk every field by a structured binding, which names each member of
// the request: a field added to it breaks the build here until the cache
// knows whether it changes the layout. A field the label's body reads when
// it draws (snapRules) is part of the layout.
size_t LayoutHash::operator()(const LabelRequest& r) const {
    const auto& [lines, engine, interpret, texFonts, tight, minusSigns, font, size, weight, slant, dpi, halign, valign,
                 angle, colour, currentSource, snapRules, latex] = r;
    (void)colour;         // drawing only
    (void)currentSource;  // drawing only
    size_t h = lines.size();
    for (const std::string& line : lines) boost::hash_combine(h, std::hash<std::string_view>()(line));
    boost::hash_combine(h, std::hash<std::string_view>()(font));
    boost::hash_combine(h, static_cast<int>(engine) | interpret << 4 | texFonts << 5 | tight << 6 | minusSigns << 7 |
                               snapRules << 8 | weight << 9 | slant << 20 | halign << 24 | valign << 28);
    boost::hash_combine(h, hashOf(size));
    boost::hash_combine(h, hashOf(dpi));
    boost::hash_combine(h, hashOf(angle));
    for (const std::string& package : latex.packages) boost::hash_combine(h, std::hash<std::string_view>()(package));
    boost::hash_combine(h, std::hash<std::string_view>()(latex.preamble));
    boost::hash_combine(h, static_cast<int>(latex.family));
    return h;
}

bool SameLayout::operator()(const LabelRequest& a, const LabelRequest& b) const {
    const auto& [lines, engine, interpret, texFonts, tight, minusSigns, font, size, weight, slant, dpi, halign, valign,
                 angle, colour, currentSource, snapRules, latex] = a;
    (void)colour;
    (void)currentSource;
    return engine == b.engine && interpret == b.interpret && texFonts == b.texFonts && tight == b.tight &&
           minusSigns == b.minusSigns && snapRules == b.snapRules && size == b.size && weight == b.weight &&
           slant == b.slant && dpi == b.dpi && halign == b.halign && valign == b.valign && angle == b.angle &&
           font == b.font && lines == b.lines && latex.packages == b.latex.packages &&
           latex.preamble == b.latex.preamble && latex.family == b.latex.family;
}

LabelCache::LabelCache(size_t budget) : budget_(budget) {}

const LabelCache::Entry* LabelCache::find(const Key& key) {
    auto& byLayout = entries_.get<1>();
    const auto it = byLayout.find(key);
    if (it == byLayout.end()) return nullptr;
    const auto inOrder = entries_.project<0>(it);
    entries_.relocate(entries_.begin(), inOrder);
    return &*inOrder;
}

void LabelCache::insert(const Key& key, std::shared_ptr<LabelBody> body, std::vector<std::string> warnings) {
    // The body's request is equal in layout to the caller's, and lives as
    // long as the entry.
    Entry entry{{key.hash, &body->request()}, std::move(body), std::move(warnings), 0};
    entry.bytes = sizeof(Entry) + kEntryOverhead + bytesOf(entry.warnings) + entry.body->bytes();
    if (entry.bytes > budget_) return;
    const size_t bytes = entry.bytes;
    const auto placed = entries_.push_front(std::move(entry));
    if (!placed.second) return;  // laid out twice; the first is kept
    bytes_ += bytes;
    trim();
}

void LabelCache::setBudget(size_t budget) {
    budget_ = budget;
    trim();
}

void LabelCache::trim() {
    while (bytes_ > budget_ && !entries_.empty()) {
        bytes_ -= entries_.back().bytes;
        entries_.pop_back();
    }
}

}  // namespace qvrender
