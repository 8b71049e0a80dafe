/*
 * Checks how the installation root turns into TeX search directories and how UTF-16 paths become
 * native ones. The root is state of the whole process, so the test that replaces it puts the old
 * one back.
 */
#include "host/installation.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Installation, TexSearchDirsAreTheFourSuffixesInOrder) {
    const auto dirs = host::texSearchDirs(u"/opt/app");
    EXPECT_EQ(dirs[0], u"/opt/app/sys/tex/tfm/");
    EXPECT_EQ(dirs[1], u"/opt/app/sys/tex/");
    EXPECT_EQ(dirs[2], u"/opt/app/sys/tex/latex/base/");
    EXPECT_EQ(dirs[3], u"/opt/app/sys/tex/format/smallendian/");
    // The root is taken as it is, non-ASCII units included.
    EXPECT_EQ(host::texSearchDirs(u"C:\\\u00e9")[1], u"C:\\\u00e9/sys/tex/");
}

TEST(Installation, DefaultRootIsTheBuildsTreeAndCanBeReplaced) {
    const std::u16string original = host::getInstallPath();
    for (const std::u16string& dir : host::texSearchDirs(original))
        EXPECT_TRUE(std::filesystem::is_directory(host::toNativePath(dir))) << host::toNativePath(dir);
    EXPECT_TRUE(std::filesystem::is_regular_file(host::toNativePath(original + u"/sys/tex/qvarticle.cls")));
    // The checks around the change are EXPECTs, not ASSERTs: a failure still reaches the line that
    // restores the root.
    host::setInstallPath(u"/elsewhere");
    EXPECT_EQ(host::getInstallPath(), u"/elsewhere");
    host::setInstallPath(original);
    EXPECT_EQ(host::getInstallPath(), original);
}

TEST(Installation, NativePathIsUtf8) {
    struct Case {
        const char* label;
        std::u16string path;
        std::string native;
    };
    // U+1D11E is the two units D834 DD1E and has to come out as one four-byte sequence, not as two
    // of three bytes. D800 alone has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD.
    const Case cases[] = {
        {"ascii", u"/a/b.tfm", "/a/b.tfm"},
        {"latin", u"/caf\u00e9", "/caf\xc3\xa9"},
        {"cjk", u"/\u6587", "/\xe6\x96\x87"},
        {"surrogate pair", u"/\U0001D11E", "/\xf0\x9d\x84\x9e"},
        {"lone surrogate", std::u16string(u"/x") + char16_t(0xD800), "/x\xef\xbf\xbd"},
        {"empty", u"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(host::toNativePath(c.path).string(), c.native) << c.label;
}

}  // namespace
