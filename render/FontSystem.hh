#pragma once
// Everything the tool draws text with, made once and shared by the font
// metrics and the painters: TeX's font files and font map, the open FreeType faces, the
// mapping from the engine's font names, glyph layout and the code page of
// narrow labels.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "render/DviFontFiles.hh"
#include "render/FontFaces.hh"
#include "render/FontMapping.hh"
#include "render/GlyphInk.hh"
#include "render/GlyphLayout.hh"
#include "render/Renderer.h"
#include "render/RunText.hh"
#include "render/TexFontFiles.hh"
#include "render/TexFontMap.hh"

namespace qvrender {

class FontSystem {
  public:
    // texFolders: folders searched for TeX's .pfb and .tfm files before TeX's
    // own search (may be empty); codePage: ICU
    // converter name of narrow labels; notice: receives a line for each font
    // name that had to be substituted (may be empty). Throws
    // std::runtime_error when FreeType cannot start.
    FontSystem(std::vector<std::filesystem::path> texFolders, const std::string& codePage,
               std::function<void(const std::string&)> notice);
    ~FontSystem();
    FontSystem(const FontSystem&) = delete;
    FontSystem& operator=(const FontSystem&) = delete;

    TexFontFiles texFonts;
    TexFontMap texMap;
    FontFaces faces;
    FontMapping mapping;
    GlyphLayout glyphs;
    GlyphInk ink;
    DviFontFileCache dviFonts;
    CodePageDecoder decoder;
    // RendererSettings::glyphImageBudget of the renderer that made it.
    int64_t glyphImageBudget = kDefaultGlyphImageBudget;
};

}  // namespace qvrender
