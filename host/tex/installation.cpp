#include "host/installation.h"

#include <mutex>

#include <unicode/ustring.h>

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

std::u16string fromUtf8(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    std::u16string result(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(result.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                         nullptr, &status);
    return U_SUCCESS(status) ? result : std::u16string();
}

struct InstallRoot {
    std::mutex mutex;
    std::u16string root = fromUtf8(QVGRAPHICS_DEFAULT_INSTALL_PATH);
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

std::filesystem::path toNativePath(const std::u16string& path) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(nullptr, 0, &length, path.data(), static_cast<int32_t>(path.size()), 0xFFFD, nullptr, &status);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(utf8.data(), length, nullptr, path.data(), static_cast<int32_t>(path.size()), 0xFFFD, nullptr,
                       &status);
    return U_SUCCESS(status) ? std::filesystem::path(utf8) : std::filesystem::path();
}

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
