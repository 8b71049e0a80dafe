#include "render/TexFontFiles.hh"

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

extern char** environ;

namespace qvrender {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> environment() {
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) all.emplace_back(*e);
    return all;
}

class TexFontFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("texfontfiles-" + std::to_string(getpid()));
        fs::create_directories(folder / "deeper");
        // Lies one level down, so finding it shows that subfolders are searched. Only its path is
        // compared.
        std::ofstream(folder / "deeper" / "cmr10.tfm") << "not TeX's";
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(TexFontFilesTest, CallersFoldersFirstThenTexsOwnSearch) {
    // A folder that does not exist is passed over without an error.
    TexFontFiles files({folder, folder / "missing"});
    EXPECT_EQ(files.metrics("cmr10"), folder / "deeper" / "cmr10.tfm");
    // Not in the folder: found where TeX finds it.
    const fs::path outlines = files.type1("cmr10");
    EXPECT_EQ(outlines.filename(), "cmr10.pfb");
    EXPECT_TRUE(fs::is_regular_file(outlines));
    const fs::path msam = TexFontFiles().metrics("msam10");
    EXPECT_EQ(msam.filename(), "msam10.tfm");
    EXPECT_TRUE(fs::is_regular_file(msam));
    EXPECT_NE(TexFontFiles().metrics("cmr10"), files.metrics("cmr10"));
}

TEST_F(TexFontFilesTest, UnknownAndMalformedNamesFindNothing) {
    // A variable naming a file that exists: kpathsea would expand it.
    setenv("QVGRAPHICS_TEST_TFM", (folder / "deeper" / "cmr10").c_str(), 1);
    TexFontFiles files;
    EXPECT_TRUE(files.metrics("$QVGRAPHICS_TEST_TFM").empty());
    // The explicit length 6 keeps the NUL byte inside the name; the long name is one character
    // over the limit.
    for (const std::string& name :
         {std::string("qvgraphicsnosuchfont"), std::string(), std::string("../cmr10"), std::string("fonts/cmr10"),
          std::string("/cmr10"), std::string(".cmr10"), std::string(TexFontFiles::kMaxNameLength + 1, 'a'),
          std::string("cm\0r10", 6), std::string("$HOME"), std::string("~root"), std::string("cm{r,mi}10"),
          std::string("cmr10 "), std::string("c\xC3\xA9")}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(files.type1(name).empty());
        EXPECT_TRUE(files.metrics(name).empty());
    }
}

// The process remembers what TeX's search answered: another object, with
// other folders, gets the same answers.
TEST_F(TexFontFilesTest, TexsAnswersAreSharedByTheProcess) {
    TexFontFiles first, second({folder});
    EXPECT_EQ(second.type1("cmmi10"), first.type1("cmmi10"));
    EXPECT_FALSE(first.type1("cmmi10").empty());
    EXPECT_TRUE(second.metrics("qvgraphicsnosuch").empty());
    // Answers from a caller's folder stay with that object: cmr10 is in the folder of second, and
    // first must not get it.
    EXPECT_NE(second.metrics("cmr10"), first.metrics("cmr10"));
}

// Other threads read the environment with no lock (fontconfig, the C library),
// so no search may write it: the first search of a process included.
TEST_F(TexFontFilesTest, SearchesLeaveTheEnvironmentAlone) {
    char** const before = environ;
    const std::vector<std::string> variables = environment();
    TexFontFiles files;
    EXPECT_FALSE(files.metrics("cmmi7").empty());
    EXPECT_FALSE(files.type1("cmr10").empty());
    EXPECT_FALSE(files.fontMap("pdftex.map").empty());
    files.encoding("cm-super-ts1.enc");
    EXPECT_EQ(environ, before);
    EXPECT_EQ(environment(), variables);
}

// Prepared beside other threads' searches: the same answers, the caller's
// folders still first, the environment untouched.
TEST_F(TexFontFilesTest, PreparedSearchesAnswerAsSearchesDo) {
    char** const before = environ;
    const std::vector<std::string> variables = environment();
    std::vector<std::thread> preparing;
    for (int i = 0; i < 3; ++i) preparing.emplace_back(&TexFontFiles::prepareSearch);
    TexFontFiles files({folder});
    const fs::path metrics = files.metrics("cmr10"), outlines = files.type1("cmr10"), map = files.fontMap("pdftex.map");
    for (std::thread& t : preparing) t.join();
    TexFontFiles::prepareSearch();
    EXPECT_EQ(metrics, folder / "deeper" / "cmr10.tfm");
    EXPECT_EQ(files.metrics("cmr10"), metrics);
    EXPECT_EQ(outlines.filename(), "cmr10.pfb");
    EXPECT_EQ(TexFontFiles().type1("cmr10"), outlines);
    EXPECT_EQ(map.filename(), "pdftex.map");
    EXPECT_EQ(TexFontFiles().metrics("cmr10").filename(), "cmr10.tfm");
    EXPECT_NE(TexFontFiles().metrics("cmr10"), metrics);
    EXPECT_EQ(environ, before);
    EXPECT_EQ(environment(), variables);
}

}  // namespace
}  // namespace qvrender
