#pragma once
// Host service: where the application is installed and how paths are spelled
// for the platform's file-open calls.

#include <array>
#include <filesystem>
#include <string>

#include "qvgraphics_export.h"

namespace host {

// The installation root, as UTF-16. Defaults to the installation tree that the
// build makes; the application may point it elsewhere. Both calls are safe
// from any thread; a render started before setInstallPath keeps the old root.
std::u16string getInstallPath();
QVGRAPHICS_EXPORT void setInstallPath(const std::u16string& root);

// The platform's form of a UTF-16 path (the identity on POSIX, apart from the
// UTF-8 encoding the file system expects). A lone surrogate becomes U+FFFD
// rather than failing.
std::filesystem::path toNativePath(const std::u16string& path);

// The four directories that hold the TeX files of the installation at root,
// in search order: font metrics, the class directory, the LaTeX base files,
// the format. Each is root followed by a fixed ASCII suffix (one UTF-16 unit
// per byte) and ends with "/". The TeX engine's own file look-up and the
// renderer's file opener both search exactly these, in this order.
constexpr int kTexDirectoryCount = 4;
std::array<std::u16string, kTexDirectoryCount> texSearchDirs(const std::u16string& root);

}  // namespace host
