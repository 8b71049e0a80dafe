/*
 * Checks how MyFileOpener finds a TeX file by its bare name in four directories below an
 * installation root and returns its content as a stream. The fixture builds a small tree under the
 * temporary directory, tests write files into it, and openers get its root as UTF-16 text. The
 * caller owns the stream returned by open, so the tests wrap it in a unique_ptr. Null stands for a
 * name that cannot be found or is not accepted.
 */
#include "qvlatex/MyFileOpener.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "host/installation.h"

namespace qvlatex {
namespace {

namespace fs = std::filesystem;

// Widens each char to one UTF-16 unit, which is right for ASCII only; the temporary directory's
// path must therefore be ASCII as well.
std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A private installation tree with the four TeX directories, removed afterwards.
class MyFileOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random number keeps test processes that run at the same time out of each other's
        // trees.
        root = fs::temp_directory_path() / ("qvlatex-opener-" + std::to_string(std::random_device()()));
        // Three paths are enough for four directories, since sys/tex is created as a parent of the
        // others.
        for (const char* dir : {"sys/tex/tfm", "sys/tex/latex/base", "sys/tex/format/smallendian"})
            fs::create_directories(root / dir);
    }
    void TearDown() override { fs::remove_all(root); }

    // The directory must already exist, because an ofstream does not create one. An empty dir
    // writes straight into the root.
    void write(const std::string& dir, const std::string& name, const std::string& content) {
        std::ofstream(root / dir / name, std::ios::binary) << content;
    }

    // Reads from the current position to the end, and keeps white space and zero bytes because it
    // bypasses formatted input.
    static std::string readAll(std::iostream& stream) {
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    std::u16string rootText() const { return utf16(root.string()); }

    fs::path root;
};

TEST_F(MyFileOpenerTest, SearchesTheFourDirectoriesInOrder) {
    const MyFileOpener opener(u"/opt/app");
    const std::array<std::u16string, 4> expected = {u"/opt/app/sys/tex/tfm/", u"/opt/app/sys/tex/",
                                                    u"/opt/app/sys/tex/latex/base/",
                                                    u"/opt/app/sys/tex/format/smallendian/"};
    EXPECT_EQ(opener.directories(), expected);
}

TEST_F(MyFileOpenerTest, DefaultRootIsTheInstallPath) {
    const std::u16string before = host::getInstallPath();
    host::setInstallPath(rootText());
    const MyFileOpener opener;
    // The old path is back before the opener is asked, so the expected result requires that the
    // root was read when the opener was constructed.
    host::setInstallPath(before);
    EXPECT_EQ(opener.directories()[0], rootText() + u"/sys/tex/tfm/");
}

TEST_F(MyFileOpenerTest, FindsAFileInEachDirectory) {
    const struct {
        const char* dir;
        const char* name;
    } cases[] = {
        {"sys/tex/tfm", "cmr10.tfm"},
        {"sys/tex", "qvarticle.cls"},
        {"sys/tex/latex/base", "size10.clo"},
        {"sys/tex/format/smallendian", "latex.fmt"},
    };
    // Each name exists in one directory only, so finding it proves that this directory is
    // searched.
    for (const auto& c : cases) write(c.dir, c.name, std::string("content of ") + c.name);
    MyFileOpener opener(rootText());
    for (const auto& c : cases) {
        std::unique_ptr<std::iostream> stream(opener.open(c.name, std::ios::binary));
        ASSERT_NE(stream, nullptr) << c.name;
        EXPECT_EQ(readAll(*stream), std::string("content of ") + c.name);
    }
}

TEST_F(MyFileOpenerTest, EarlierDirectoryWins) {
    // The two names cover two pairs in the search order: tfm, the first, before
    // format/smallendian, the last, and sys/tex before latex/base.
    write("sys/tex/format/smallendian", "twice.tfm", "format copy");
    write("sys/tex/tfm", "twice.tfm", "metric copy");
    write("sys/tex/latex/base", "thrice.sty", "base copy");
    write("sys/tex", "thrice.sty", "class copy");
    MyFileOpener opener(rootText());
    std::unique_ptr<std::iostream> twice(opener.open("twice.tfm", std::ios::in));
    std::unique_ptr<std::iostream> thrice(opener.open("thrice.sty", std::ios::in));
    ASSERT_NE(twice, nullptr);
    ASSERT_NE(thrice, nullptr);
    EXPECT_EQ(readAll(*twice), "metric copy");
    EXPECT_EQ(readAll(*thrice), "class copy");
}

TEST_F(MyFileOpenerTest, CopiesTheWholeFileIntoAStreamOfItsOwn) {
    std::string bytes;
    // Since 7 is odd, i * 7 passes through all 256 byte values, zero and line ends among them, so
    // text conversion or stopping at a zero would show.
    for (int i = 0; i < 70000; ++i) bytes += char(i * 7);
    write("sys/tex/format/smallendian", "latex.fmt", bytes);
    write("sys/tex", "empty.tex", "");
    MyFileOpener opener(rootText());
    std::unique_ptr<std::iostream> stream(opener.open("latex.fmt", std::ios::in | std::ios::binary));
    std::unique_ptr<std::iostream> empty(opener.open("empty.tex", std::ios::in));
    ASSERT_NE(stream, nullptr);
    // An empty file is still a found file, so it gives an empty stream and not null.
    ASSERT_NE(empty, nullptr);
    // With the source gone before anything is read, the bytes can come only from a copy made by
    // open.
    fs::remove_all(root / "sys/tex/format");
    EXPECT_EQ(stream->tellg(), 0);
    EXPECT_EQ(readAll(*stream), bytes);
    EXPECT_EQ(readAll(*empty), "");

    // Open for writing too; writing changes the copy, never the file.
    std::unique_ptr<std::iostream> again(opener.open("empty.tex", std::ios::in));
    *again << "written";
    // Goes back to the first character, so that the read sees the written text wherever the write
    // left the position.
    again->seekg(0);
    EXPECT_EQ(readAll(*again), "written");
    EXPECT_EQ(fs::file_size(root / "sys/tex/empty.tex"), 0u);
}

TEST_F(MyFileOpenerTest, NeverTruncatesTheInstallation) {
    write("sys/tex", "keep.tex", "kept");
    MyFileOpener opener(rootText());
    // Opening the file itself with these flags would empty it. The stream must still hold the old
    // content, and the file must keep its 4 bytes.
    std::unique_ptr<std::iostream> stream(opener.open("keep.tex", std::ios::out | std::ios::trunc));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readAll(*stream), "kept");
    EXPECT_EQ(fs::file_size(root / "sys/tex/keep.tex"), 4u);
}

TEST_F(MyFileOpenerTest, AnswersNullForWhatItMustNotOpen) {
    write("sys/tex", "inside.tex", "x");
    // Lies in the root, above the searched directories; from sys/tex/ the name ../../outside.tex
    // would lead to it.
    write("", "outside.tex", "secret");
    MyFileOpener opener(rootText());
    // Some of these would reach a real file if simply appended: latex/base/../../inside.tex
    // resolves from sys/tex/ to inside.tex itself. They must be turned down for their form, not
    // because nothing is there.
    const char* const names[] = {"missing.tfm",
                                 "",
                                 ".",
                                 "..",
                                 "../outside.tex",
                                 "../../outside.tex",
                                 "latex/base/../../inside.tex",
                                 "tfm/x",
                                 "..\\outside.tex",
                                 "c:inside.tex"};
    for (const char* name : names)
        EXPECT_EQ(std::unique_ptr<std::iostream>(opener.open(name, std::ios::in)), nullptr) << name;
    // The explicit length of 12 keeps the zero byte and the x after it. A C-style path would end
    // at the zero and find the existing inside.tex.
    EXPECT_EQ(std::unique_ptr<std::iostream>(opener.open(std::string("inside.tex\0x", 12), std::ios::in)), nullptr);
}

TEST_F(MyFileOpenerTest, DirectoriesAreNotFiles) {
    // Placed in the directory searched first. On Linux, opening a directory for reading can
    // succeed, so a successful open alone does not prove that the name is a file.
    fs::create_directories(root / "sys/tex/tfm/folder.tfm");
    MyFileOpener opener(rootText());
    EXPECT_EQ(std::unique_ptr<std::iostream>(opener.open("folder.tfm", std::ios::in)), nullptr);
    write("sys/tex", "folder.tfm", "the file");
    // The search must pass over the directory and go on to sys/tex. The same opener answered null
    // a moment ago, so it may not remember that miss.
    std::unique_ptr<std::iostream> stream(opener.open("folder.tfm", std::ios::in));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readAll(*stream), "the file");
}

TEST_F(MyFileOpenerTest, MissingTreeGivesNull) {
    // Constructing an opener for a root that does not exist is allowed; open then reports null, as
    // for any file not found, and does not throw.
    MyFileOpener opener(rootText() + u"/nowhere");
    EXPECT_EQ(std::unique_ptr<std::iostream>(opener.open("latex.fmt", std::ios::in)), nullptr);
}

}  // namespace
}  // namespace qvlatex
