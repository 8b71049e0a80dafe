#pragma once
// Host service: where the application is installed and how paths are spelled
// for the platform's file-open calls.

#include <array>
#include <filesystem>
#include <string>

#include "qvgraphics_export.h"

namespace host {

// The installation root, as UTF-16. Until setInstallPath is called it is the
// TeX tree at its fixed place relative to the directory of the shared library
// (share/qvgraphics beside lib/), found from where the library is loaded, so
// an installed prefix may move; in the build tree, the tree the build makes.
// The application may point it elsewhere. Both calls are safe from any
// thread; a render started before setInstallPath keeps the old root. With a
// root that holds no tree, a LaTeX render throws std::runtime_error naming
// the directory it did not find.
QVGRAPHICS_EXPORT std::u16string getInstallPath();
QVGRAPHICS_EXPORT void setInstallPath(const std::u16string& root);

// The platform's form of a UTF-16 path (the identity on POSIX, apart from the
// UTF-8 encoding the file system expects). A lone surrogate becomes U+FFFD
// rather than failing.
QVGRAPHICS_EXPORT std::filesystem::path toNativePath(const std::u16string& path);

// The four directories that hold the TeX files of the installation at root,
// in search order: font metrics, the class directory, the LaTeX base files,
// the format. Each is root followed by a fixed ASCII suffix (one UTF-16 unit
// per byte) and ends with "/". The TeX engine's own file look-up and the
// renderer's file opener both search exactly these, in this order.
constexpr int kTexDirectoryCount = 4;
QVGRAPHICS_EXPORT std::array<std::u16string, kTexDirectoryCount> texSearchDirs(const std::u16string& root);

}  // namespace host
