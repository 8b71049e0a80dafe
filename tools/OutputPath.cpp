#include "tools/OutputPath.hh"

#include <system_error>

namespace qvlabel {

namespace fs = std::filesystem;

bool outputInside(const fs::path& dir, const std::string& name, fs::path& file, std::string& error) {
    const fs::path relative(name);
    if (name.empty() || relative.has_root_path() || !relative.has_filename()) {
        error = "output \"" + name + "\" must be a file name inside the output folder";
        return false;
    }
    for (const fs::path& part : relative)
        if (part == "..") {
            error = "output \"" + name + "\" climbs out of the output folder";
            return false;
        }
    std::error_code ec;
    const fs::path root = fs::canonical(dir, ec);
    if (ec) {
        error = "output folder \"" + dir.string() + "\": " + ec.message();
        return false;
    }
    // The folder the file lands in, with every link resolved; a missing part
    // stays as written, so it cannot lead anywhere but below root.
    const fs::path candidate = root / relative;
    const fs::path folder = fs::weakly_canonical(candidate.parent_path(), ec);
    if (ec) {
        error = "output \"" + name + "\": " + ec.message();
        return false;
    }
    const auto [rootEnd, folderPos] = std::mismatch(root.begin(), root.end(), folder.begin(), folder.end());
    if (rootEnd != root.end()) {
        error = "output \"" + name + "\" leads out of the output folder";
        return false;
    }
    // A link at the file's own place is replaced when the picture is
    // renamed into place, never written through.
    file = folder / relative.filename();
    return true;
}

}  // namespace qvlabel
