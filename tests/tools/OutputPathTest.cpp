/*
 * Checks which names outputInside takes as files inside an output folder and which it refuses,
 * against real folders and links made for the test. For a name it takes, the returned path is
 * compared; for one it refuses, a part of the error text.
 */
#include "tools/OutputPath.hh"

#include <filesystem>

#include <gtest/gtest.h>

#include "tools/support/TempDir.hh"

namespace qvlabel {
namespace {

namespace fs = std::filesystem;

TEST(OutputPathTest, NamesStayInsideTheOutputFolder) {
    const TempDir temp("qvlabel-output-path-test");
    const fs::path& root = temp.path();
    fs::create_directories(root / "out" / "sub");
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", root / "out" / "away");
    fs::create_directory_symlink(root / "out" / "sub", root / "out" / "here");
    // Accepted paths come back with links resolved, so here/a.png gives sub/a.png, and the
    // expected folder has to be canonical too.
    const fs::path out = fs::canonical(root / "out");
    struct Case {
        const char* name;
        const char* inside;  // the file, relative to out; null: refused
        const char* reason;
    };
    // A .. is refused even in sub/../a.png, which would end up inside, while a folder that does
    // not exist is accepted.
    const Case cases[] = {
        {"a.png", "a.png", nullptr},
        {"sub/a.png", "sub/a.png", nullptr},
        {"./sub/./a.png", "sub/a.png", nullptr},
        {"here/a.png", "sub/a.png", nullptr},
        {"missing/a.png", "missing/a.png", nullptr},
        {"../a.png", nullptr, "climbs out"},
        {"sub/../../a.png", nullptr, "climbs out"},
        {"sub/../a.png", nullptr, "climbs out"},
        {"/tmp/a.png", nullptr, "must be a file name inside"},
        {"", nullptr, "must be a file name inside"},
        {"sub/", nullptr, "must be a file name inside"},
        {"away/a.png", nullptr, "leads out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file;
        std::string error;
        const bool ok = outputInside(root / "out", c.name, file, error);
        EXPECT_EQ(ok, c.inside != nullptr) << error;
        if (c.inside)
            EXPECT_EQ(file, out / c.inside);
        else
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace qvlabel
