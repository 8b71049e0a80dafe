#include "host/installation.h"

#include <dlfcn.h>

#include <mutex>
#include <system_error>

#include "host/utf16.h"

#if defined(__linux__)
#include <sys/auxv.h>
#endif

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

// Any object of this file: its address tells which loaded module holds the code.
const char kModuleAnchor = 0;

// True when the module at self is the program itself rather than a shared
// library: the component archives linked straight into one of the build's
// own programs.
bool linkedIntoProgram(const Dl_info& self) {
#if defined(__linux__)
    Dl_info program{};
    const unsigned long headers = getauxval(AT_PHDR);
    return headers != 0 && dladdr(reinterpret_cast<const void*>(headers), &program) != 0 &&
           program.dli_fbase == self.dli_fbase;
#else
    (void)self;
    return false;
#endif
}

// The root nobody has set: the tree at its fixed place relative to the shared
// library's own directory, the same in the build tree as after installation,
// so a moved or copied prefix keeps working. A program that holds this code
// itself is one of the build's and uses the build's tree.
std::string defaultRoot() {
    Dl_info self{};
    if (dladdr(&kModuleAnchor, &self) == 0 || self.dli_fname == nullptr || self.dli_fname[0] == '\0' ||
        linkedIntoProgram(self))
        return QVGRAPHICS_BUILD_INSTALL_PATH;
    // Through symbolic links to where the library file really is, since the
    // tree was installed beside it.
    std::error_code error;
    std::filesystem::path library = std::filesystem::weakly_canonical(self.dli_fname, error);
    if (error) library = self.dli_fname;
    return (library.parent_path() / QVGRAPHICS_TREE_FROM_LIBRARY).lexically_normal().string();
}

struct InstallRoot {
    std::mutex mutex;
    std::u16string root = utf8ToUtf16(defaultRoot());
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
