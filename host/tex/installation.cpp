#include "host/installation.h"

#include <mutex>

#include "host/utf16.h"

namespace host {

namespace {

// Font metrics come first so that they win over a file of the same name in a
// later directory; the format directory is searched last.
constexpr const char* kTexDirectorySuffixes[kTexDirectoryCount] = {
    "/sys/tex/tfm/",
    "/sys/tex/",
    "/sys/tex/latex/base/",
    "/sys/tex/format/smallendian/",
};

struct InstallRoot {
    std::mutex mutex;
    std::u16string root = utf8ToUtf16(QVGRAPHICS_DEFAULT_INSTALL_PATH);
};

InstallRoot& installRoot() {
    static InstallRoot instance;
    return instance;
}

}  // namespace

std::u16string getInstallPath() {
    InstallRoot& r = installRoot();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return r.root;
}

void setInstallPath(const std::u16string& root) {
    InstallRoot& r = installRoot();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.root = root;
}

std::filesystem::path toNativePath(const std::u16string& path) { return std::filesystem::path(utf16ToUtf8(path)); }

std::array<std::u16string, kTexDirectoryCount> texSearchDirs(const std::u16string& root) {
    std::array<std::u16string, kTexDirectoryCount> dirs;
    for (int i = 0; i < kTexDirectoryCount; ++i) {
        dirs[i] = root;
        for (const char* c = kTexDirectorySuffixes[i]; *c != '\0'; ++c)
            dirs[i] += static_cast<char16_t>(static_cast<unsigned char>(*c));
    }
    return dirs;
}

}  // namespace host
