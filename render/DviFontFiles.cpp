/*
 * Builds one shared record per font name from its metric file, outline face and encoding, and
 * keeps it for later calls. Failed look-ups are remembered as well, with their flags false.
 */
#include "render/DviFontFiles.hh"

#include <utility>

namespace qvrender {

std::shared_ptr<const DviFontFiles> DviFontFileCache::find(const std::string& name, TexFontFiles& texFonts,
                                                           TexFontMap& texMap, GlyphLayout& glyphs) {
    auto known = byName_.find(name);
    if (known != byName_.end()) return known->second;
    auto files = std::make_shared<DviFontFiles>();
    const auto tfm = texFonts.metrics(name);
    files->hasMetrics = !tfm.empty() && files->tfm.load(tfm);
    const TexOutline outline = texMap.outline(name);
    files->outlines.file = outline.file.string();
    files->outlines.codes = GlyphCodes::FontEncoding;
    files->outlines.drawnAs = name;
    FT_Face face = files->outlines.file.empty() ? nullptr : glyphs.face(files->outlines);
    files->hasOutlines = face != nullptr;
    // The table keeps one entry per code, so a code indexes it directly; codes without a name, or
    // whose name the face lacks, stay 0.
    if (face && outline.names) {
        // Named once per font here, so that drawing a glyph is a table look-up.
        files->reencoded.assign(outline.names->size(), 0);
        for (size_t code = 0; code < outline.names->size(); ++code) {
            const std::string& glyphName = (*outline.names)[code];
            if (!glyphName.empty()) files->reencoded[code] = FT_Get_Name_Index(face, glyphName.c_str());
        }
    }
    // Once full, the cache still returns the new record, which then lives only as long as its
    // callers hold it.
    if (byName_.size() < kMaxNames) byName_.emplace(name, files);
    return files;
}

}  // namespace qvrender
