#include "render/TexFontFiles.hh"

#include <system_error>

namespace fs = std::filesystem;

namespace qvrender {

TexFontFiles::TexFontFiles(std::vector<fs::path> roots) : roots_(std::move(roots)) {}

std::vector<fs::path> TexFontFiles::defaultRoots() {
    return {"/usr/share/texlive/texmf-dist/fonts", "/usr/share/texmf/fonts", "/usr/local/share/texmf/fonts"};
}

fs::path TexFontFiles::type1(const std::string& name) {
    index();
    auto it = type1_.find(name);
    return it == type1_.end() ? fs::path() : it->second;
}

fs::path TexFontFiles::metrics(const std::string& name) {
    index();
    auto it = metrics_.find(name);
    return it == metrics_.end() ? fs::path() : it->second;
}

void TexFontFiles::index() {
    if (indexed_) return;
    indexed_ = true;
    for (const fs::path& root : roots_) {
        std::error_code ec;
        if (!fs::is_directory(root, ec)) continue;
        // Unreadable folders inside a tree are skipped rather than ending the walk.
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            const fs::path& p = it->path();
            const std::string ext = p.extension().string();
            if (ext == ".pfb")
                type1_.emplace(p.stem().string(), p);
            else if (ext == ".tfm")
                metrics_.emplace(p.stem().string(), p);
        }
    }
}

}  // namespace qvrender
