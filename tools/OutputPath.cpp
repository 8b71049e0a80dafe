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

fs::path OutputClaims::key(const fs::path& file) {
    // The folder with its links resolved; the name as it is, since a link
    // there is replaced, not written through.
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    if (ec) return file.lexically_normal();
    const fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
    return ec ? absolute.lexically_normal() : folder / absolute.filename();
}

bool OutputClaims::claim(const fs::path& key, const std::string& name, size_t line, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto [at, taken] = holders_.emplace(key, line);
    if (taken || at->second == line) return true;
    error = "output \"" + name + "\" was written by line " + std::to_string(at->second) + " of this batch already";
    return false;
}

void OutputClaims::release(const fs::path& key, size_t line) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = holders_.find(key);
    if (at != holders_.end() && at->second == line) holders_.erase(at);
}

}  // namespace qvlabel
