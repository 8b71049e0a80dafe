#pragma once
// Host service: where the application is installed and how paths are spelled
// for the platform's file-open calls.

#include <filesystem>
#include <string>

#include "qvgraphics_export.h"

namespace host {

// The installation root, as UTF-16. Defaults to the installation tree that the
// build makes; the application may point it elsewhere.
std::u16string getInstallPath();
QVGRAPHICS_EXPORT void setInstallPath(const std::u16string& root);

// The platform's form of a UTF-16 path (the identity on POSIX, apart from the
// UTF-8 encoding the file system expects).
std::filesystem::path toNativePath(const std::u16string& path);

}  // namespace host
