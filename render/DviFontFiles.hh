#pragma once
// What a TeX font's name finds on this machine for drawing a DVI: its metric
// file, the outlines the font map gives it and how its codes name their
// glyphs. Read once per name for a renderer's fonts: the formulas one
// renderer lays out use the same few dozen fonts again and again.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/FontMapping.hh"
#include "render/GlyphLayout.hh"
#include "render/TexFontFiles.hh"
#include "render/TexFontMap.hh"
#include "render/TfmFile.hh"

namespace qvrender {

struct DviFontFiles {
    TfmFile tfm;
    bool hasMetrics = false;
    MappedFont outlines;
    bool hasOutlines = false;
    // Glyph index of each code when the map re-encodes the outlines; empty
    // when codes are positions in their own encoding.
    std::vector<unsigned> reencoded;
};

class DviFontFileCache {
  public:
    // Names remembered; a damaged DVI's further names are read each time
    // they are asked for.
    static constexpr size_t kMaxNames = 1024;

    // The files of name, read (metric file, font map entry, outline face's
    // glyph names) on its first use. Never null. One thread at a time, as
    // the font system it belongs to.
    std::shared_ptr<const DviFontFiles> find(const std::string& name, TexFontFiles& texFonts, TexFontMap& texMap,
                                             GlyphLayout& glyphs);

  private:
    std::map<std::string, std::shared_ptr<const DviFontFiles>> byName_;
};

}  // namespace qvrender
