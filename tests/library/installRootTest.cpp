// Where the shared library looks for its TeX tree when nobody set a root.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/installation.h"

namespace {

namespace fs = std::filesystem;

// The library file this program loaded.
fs::path loadedLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&host::texSearchDirs), &info) == 0 || info.dli_fname == nullptr) return {};
    return fs::canonical(info.dli_fname);
}

TEST(InstallRoot, BuildTreeLibraryFindsTheBuildsTree) {
    const fs::path root = host::toNativePath(host::getInstallPath());
    EXPECT_EQ(root, fs::path(QVGRAPHICS_BUILD_TEXDIR).lexically_normal());
    // A build without LaTeX makes no tree.
    EXPECT_EQ(fs::is_regular_file(root / "sys/tex/format/smallendian/latex.fmt"), bool(QVGRAPHICS_TEST_WITH_LATEX))
        << root;
}

// A copy of the library in another prefix (its path not ASCII), loaded
// beside the first one, answers the tree of its own prefix; loaded through a
// link from a third directory, still the prefix of the real file.
TEST(InstallRoot, CopiedLibraryFindsTheTreeBesideItself) {
    const fs::path original = loadedLibrary();
    ASSERT_FALSE(original.empty());
    const fs::path scratch = fs::temp_directory_path() / (u8"qvgraphics-root-\u00e9-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    // The prefix's layout: the libraries' folder may be several deep
    // (lib/<multiarch triplet>).
    fs::create_directories(scratch / "prefix" / QVGRAPHICS_INSTALL_LIBDIR);
    fs::create_directories(scratch / "elsewhere");
    const fs::path copy = scratch / "prefix" / QVGRAPHICS_INSTALL_LIBDIR / original.filename();
    fs::copy_file(original, copy);
    fs::create_symlink(copy, scratch / "elsewhere/libqvgraphics.so.0");
    const std::string expected = (scratch / "prefix/share/qvgraphics").string();

    for (const fs::path& loaded : {copy, scratch / "elsewhere/libqvgraphics.so.0"}) {
        void* handle = dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        // std::u16string host::getInstallPath(), as the Itanium C++ ABI names it.
        using GetInstallPath = std::u16string (*)();
        auto get = reinterpret_cast<GetInstallPath>(dlsym(handle, "_ZN4host14getInstallPathB5cxx11Ev"));
        ASSERT_NE(get, nullptr) << dlerror();
        EXPECT_EQ(host::toNativePath(get()).string(), expected) << loaded;
        dlclose(handle);
    }
    // The library this program loaded is not moved by the copy.
    EXPECT_EQ(host::toNativePath(host::getInstallPath()), fs::path(QVGRAPHICS_BUILD_TEXDIR).lexically_normal());
    fs::remove_all(scratch);
}

}  // namespace
