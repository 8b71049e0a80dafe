/*
 * Builds the shared font objects in member order, so that the mapping and glyph layout find the
 * files and faces they refer to.
 */
#include "render/FontSystem.hh"

namespace qvrender {

FontSystem::FontSystem(std::vector<std::filesystem::path> texFolders, const std::string& codePage,
                       std::function<void(const std::string&)> notice)
    : texFonts(std::move(texFolders)),
      texMap(texFonts),
      mapping(texFonts, std::move(notice)),
      glyphs(mapping, faces),
      decoder(codePage) {}

FontSystem::~FontSystem() = default;

}  // namespace qvrender
