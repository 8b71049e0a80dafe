#pragma once
// Which Type 1 outlines draw a TeX font, and which glyph each of its codes
// names, as pdfTeX's font map says: "tcrm1000 SFRM1000 "..." <cm-super-ts1.enc
// <sfrm1000.pfb" draws tcrm1000 with sfrm1000.pfb, its codes re-encoded by the
// glyph names of cm-super-ts1.enc. A font the map does not name, or names
// with outlines missing here, is drawn by the outlines of its own name in the
// font's built-in encoding.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/TexFontFiles.hh"

namespace qvrender {

// The glyph name of each code of a font, ".notdef" or empty for none.
using GlyphNames = std::vector<std::string>;

struct TexOutline {
    std::filesystem::path file;               // empty when nothing here draws the font
    std::shared_ptr<const GlyphNames> names;  // null: the outlines' own encoding
};

class TexFontMap {
  public:
    // files must outlive the map. The map file is read on first use.
    explicit TexFontMap(TexFontFiles& files, std::string mapName = kMapName);

    // The outlines of a TeX font: the map's entry for name when its outlines
    // are here; else, for a name ending in a four-digit design size
    // ("tcrm0700"), the same family's entry at the nearest size whose
    // outlines are here (the DVI's size scales them); else <name>.pfb. Cost:
    // a few file searches, remembered by TeX's search; an encoding file is
    // read once per map.
    TexOutline outline(const std::string& name);

    // The map's entry for a TeX font: outlines' file name without ".pfb" and
    // the encoding file's name, either empty. False when the map has none.
    bool entry(const std::string& name, std::string& outlines, std::string& encoding);

    // Reads a map's text: one entry per line, first entry of a name winning;
    // comments, blank lines and entries without Type 1 outlines are skipped.
    // Public so that a map can be checked without a TeX installation.
    void read(const std::string& text);

    // Glyph names of an encoding file's text ("/Name [ /a /b ... ] def"),
    // at most kCodes of them; empty when the text holds no vector.
    static GlyphNames parseEncoding(const std::string& text);

    static constexpr const char* kMapName = "pdftex.map";
    static constexpr size_t kCodes = 256;
    // Bounds on what a damaged or hostile file makes the map hold: TeX Live's
    // pdftex.map is about 50 kB with a few thousand entries and a few dozen
    // encodings; the real ones are far inside these.
    static constexpr size_t kMaxFileBytes = size_t(16) << 20;
    static constexpr size_t kMaxEntries = 1 << 16;
    static constexpr size_t kMaxEncodings = 256;

  private:
    struct Entry {
        std::string outlines;
        std::string encoding;
    };
    void load();
    TexOutline resolve(const Entry& e);
    std::shared_ptr<const GlyphNames> names(const std::string& encoding);

    TexFontFiles& files_;
    std::string mapName_;
    bool loaded_ = false;
    std::map<std::string, Entry> entries_;
    std::map<std::string, std::shared_ptr<const GlyphNames>> encodings_;
};

}  // namespace qvrender
