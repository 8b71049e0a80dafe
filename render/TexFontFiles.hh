#pragma once
// Finds TeX's own font files on this machine: the Type 1 outlines (.pfb) that
// draw Computer Modern and AMS glyphs, and the font metric files (.tfm) whose
// widths TeX typeset with.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qvgraphics_render_export.h"

namespace qvrender {

class QVGRAPHICS_RENDER_EXPORT TexFontFiles {
  public:
    // Searches each root recursively, on first use, for .pfb and .tfm files.
    // Roots that do not exist are skipped; the first root holding a name wins.
    explicit TexFontFiles(std::vector<std::filesystem::path> roots = defaultRoots());

    // The TeX Live font trees of a Debian installation.
    static std::vector<std::filesystem::path> defaultRoots();

    // Path of <name>.pfb or <name>.tfm, or an empty path when no root has it.
    std::filesystem::path type1(const std::string& name);
    std::filesystem::path metrics(const std::string& name);

  private:
    void index();

    std::vector<std::filesystem::path> roots_;
    bool indexed_ = false;
    std::map<std::string, std::filesystem::path> type1_;
    std::map<std::string, std::filesystem::path> metrics_;
};

}  // namespace qvrender
