#include "qvlatex/MyFileOpener.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/installation.h"

namespace qvlatex {

namespace {

// Each byte becomes one UTF-16 unit; names are ASCII.
void appendBytes(std::u16string& to, const std::string& bytes) {
    for (const char c : bytes) to += static_cast<char16_t>(static_cast<unsigned char>(c));
}

// A request may name a file inside the tree only, never a path out of it.
bool isBareName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

}  // namespace

MyFileOpener::MyFileOpener() : MyFileOpener(host::getInstallPath()) {}

MyFileOpener::MyFileOpener(const std::u16string& root) : searchDirs(host::texSearchDirs(root)) {}

MyFileOpener::~MyFileOpener() = default;

std::iostream* MyFileOpener::open(const std::string& name, std::ios_base::openmode mode) {
    if (!isBareName(name)) return nullptr;
    // The installation is only ever read: whatever the engine asks for, the
    // file itself is never opened for writing or truncated.
    const std::ios_base::openmode fileMode = std::ios_base::in | (mode & std::ios_base::binary);
    for (const std::u16string& dir : searchDirs) {
        std::u16string path = dir;
        appendBytes(path, name);
        const std::filesystem::path native = host::toNativePath(path);
        std::error_code error;
        if (!std::filesystem::is_regular_file(native, error)) continue;
        const std::uintmax_t size = std::filesystem::file_size(native, error);
        if (error) continue;
        std::ifstream file(native, fileMode);
        if (!file.is_open()) continue;
        // One read of the whole file: a format is several megabytes and is
        // asked for on every render.
        std::string content(size_t(size), '\0');
        file.read(&content[0], std::streamsize(size));
        if (file.bad()) continue;
        content.resize(size_t(file.gcount()));
        file.close();
        auto stream = std::make_unique<std::stringstream>(mode | std::ios_base::in | std::ios_base::out);
        stream->str(content);
        stream->seekg(0, std::ios_base::beg);
        return stream.release();
    }
    return nullptr;
}

}  // namespace qvlatex
