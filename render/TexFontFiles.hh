#pragma once
// Finds TeX's own font files on this machine: the Type 1 outlines (.pfb) that
// draw Computer Modern and AMS glyphs, the font metric files (.tfm) whose
// widths TeX typeset with, and the font map and encoding files (.map, .enc)
// that say which outlines draw a TeX font and how its codes name glyphs. They are found as TeX finds them (kpathsea,
// with the installation's texmf.cnf and file databases), after any folders the caller names.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qvrender {

class TexFontFiles {
  public:
    // folders: searched first, each recursively on first use, the first
    // holding a name winning; folders that do not exist are skipped.
    explicit TexFontFiles(std::vector<std::filesystem::path> folders = {});

    // Path of <name>.pfb or <name>.tfm, or an empty path when no folder and no
    // TeX installation has it, or when name is not a plain font name (empty,
    // longer than kMaxNameLength, starting with a dot, or with a character
    // other than ASCII letters, digits and - _ . +). The first
    // search of a process reads TeX's file databases (a few milliseconds).
    // TeX's search is shared by the process and serialised, and its answers
    // are remembered by the process: each name is searched once, and after
    // kMaxSearched searches other names are not searched (found nowhere but
    // in the folders), which bounds what the search keeps (TeX has a few
    // thousand fonts; a process draws with a few dozen).
    // Safe from any thread, one object from one thread at a time. TeX's search
    // starts (and writes the environment) when this library loads, never later.
    std::filesystem::path type1(const std::string& name);
    std::filesystem::path metrics(const std::string& name);

    // Path of the font map or encoding file of that full name (with its
    // extension, such as "pdftex.map" or "cm-super-ts1.enc"), from TeX's own
    // search only, on the same terms as above.
    std::filesystem::path fontMap(const std::string& name);
    std::filesystem::path encoding(const std::string& name);

    // Makes the first searches a formula's drawing makes (TeX's file
    // databases read, the searches for metrics, outlines and the font map
    // set up), so that a caller with time to spare, such as a batch while its
    // TeX runs go, spares its first formula that wait. Safe from any thread;
    // after the first call it only looks up remembered answers.
    static void prepareSearch();

    static constexpr size_t kMaxNameLength = 255;
    static constexpr size_t kMaxSearched = 8192;

  private:
    enum class Kind { Type1, Metrics, FontMap, Encoding };
    std::filesystem::path find(const std::string& name, Kind kind);
    void index();

    std::vector<std::filesystem::path> folders_;
    bool indexed_ = false;
    std::map<std::string, std::filesystem::path> folderType1_;
    std::map<std::string, std::filesystem::path> folderMetrics_;
};

}  // namespace qvrender
