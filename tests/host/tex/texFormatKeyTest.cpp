// Which runs a kept format serves: runs whose opener is of the same class,
// told apart by the class itself, and the installation's own file only for an
// opener that says it serves the installation's files.
#include "host/tex/texFormatStore.hh"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>

#include <unistd.h>

#include <gtest/gtest.h>

#include "host/tex/sameNamedOpener.hh"

namespace {

namespace fs = std::filesystem;

// Named as the class in sameNamedOpener.cpp, in an unnamed namespace too.
class Opener : public host::TexFileOpener {
  public:
    std::iostream* open(const std::string&, std::ios_base::openmode) override { return nullptr; }
};

class InstallationFiles : public host::TexInstallationOpener {
  public:
    std::iostream* open(const std::string&, std::ios_base::openmode) override { return nullptr; }
};

TEST(TexFormatKeyTest, KeptFormatsServeOpenersOfTheSameClassOnly) {
    char pattern[] = "/tmp/qvtexkey-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = std::string(pattern) + "/";
    std::ofstream(dir + "latex.fmt") << "format";
    host::TexSite site;
    site.texDirs.fill(dir);

    Opener first, second;
    const std::unique_ptr<host::TexFileOpener> sameNamed = hosttest::sameNamedOpener();
    InstallationFiles installation;
    // The two classes' names are alike: only the classes differ.
    ASSERT_STREQ(typeid(first).name(), typeid(*sameNamed).name());
    const auto key = [&](const host::TexFileOpener& opener) {
        return host::texFormatKey(site, "latex", opener, "/tmp");
    };
    struct Case {
        const char* label;
        const host::TexFileOpener& a;
        const host::TexFileOpener& b;
        bool shared;  // a format kept for a serves b
    };
    const Case cases[] = {
        {"two openers of one class", first, second, true},
        {"same-named classes of two files", first, *sameNamed, false},
        {"an installation opener and another", installation, first, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(key(c.a) == key(c.b), c.shared);
    }
    // Only the opener that serves the installation's files is linked to the
    // installation's own format.
    EXPECT_EQ(key(installation).file, dir + "latex.fmt");
    EXPECT_EQ(key(first).file, "");
    fs::remove_all(pattern);
}

}  // namespace
