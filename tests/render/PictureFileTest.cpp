// Picture files under concurrent writers of one name: every write that
// succeeds leaves a whole picture under the name, never a torn one, and no
// temporary is left beside it.
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "render/Renderer.h"

namespace qvrender {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class PictureFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qvrender-picture-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(PictureFileTest, ConcurrentWritersOfOneNameNeverTearIt) {
    struct Case {
        const char* name;
        const char* head;
        std::string tail;  // what a whole file of the format ends with
    };
    const Case cases[] = {
        {"same.png", "\x89PNG\r\n", std::string("IEND\xae\x42\x60\x82", 8)},
        {"same.svg", "<?xml", "</svg>\n"},
        {"same.pdf", "%PDF-", "%%EOF\n"},
    };
    constexpr int kWriters = 8;
    constexpr int kWritesEach = 25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / c.name;
        // Each writer draws a label of its own, so a file mixing two writers
        // differs from every whole one.
        std::vector<std::string> whole(kWriters);
        std::atomic<int> torn{0}, written{0}, failed{0};
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                Renderer renderer;
                LabelRequest r;
                r.engine = Engine::Wide;
                r.lines = {"writer " + std::string(static_cast<size_t>(w + 1), 'x') + "^2"};
                r.size = 30.0 + w;
                std::string error;
                std::unique_ptr<Label> label = renderer.layOut(r, error);
                if (!label) {
                    ++failed;
                    return;
                }
                const fs::path own = dir / (std::to_string(w) + "-" + c.name);
                if (!renderer.writePicture(own.string(), *label, {}, error)) {
                    ++failed;
                    return;
                }
                whole[static_cast<size_t>(w)] = readAll(own);
                for (int i = 0; i < kWritesEach; ++i) {
                    if (!renderer.writePicture(target.string(), *label, {}, error)) {
                        ++failed;
                        continue;
                    }
                    ++written;
                    // Whatever writer's picture it holds now, it is whole.
                    const std::string back = readAll(target);
                    if (back.rfind(c.head, 0) != 0 || !endsWith(back, c.tail)) ++torn;
                }
            });
        }
        for (std::thread& t : writers) t.join();
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(written, kWriters * kWritesEach);
        EXPECT_EQ(torn, 0);
        // PNG bytes depend on the label alone: the last picture is exactly
        // one writer's.
        const std::string last = readAll(target);
        if (c.name == std::string("same.png")) {
            EXPECT_NE(std::set<std::string>(whole.begin(), whole.end()).count(last), 0u);
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_NE(name[0], '.') << "temporary left: " << name;
        }
    }
}

TEST_F(PictureFileTest, AFailedWriteLeavesNoTemporary) {
    Renderer renderer;
    LabelRequest r;
    r.engine = Engine::Wide;
    r.lines = {"x"};
    std::string error;
    std::unique_ptr<Label> label = renderer.layOut(r, error);
    ASSERT_TRUE(label) << error;
    // The target is a directory: the rename fails after the temporary was
    // written beside it.
    fs::create_directories(dir / "taken.svg" / "inside");
    EXPECT_FALSE(renderer.writePicture((dir / "taken.svg").string(), *label, {}, error));
    EXPECT_NE(error.find("taken.svg"), std::string::npos) << error;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"taken.svg"});
}

// Whatever held the name before, the new file takes it whole and the
// temporary is gone; what is not a file's to replace is left as it was.
TEST_F(PictureFileTest, ReplaceFilePutsTheNewFileInPlaceOrLeavesBothAlone) {
    enum class Before { Nothing, File, LinkToFile, Folder, NoTemporary };
    struct Case {
        const char* what;
        Before before;
        bool replaced;
    };
    const Case cases[] = {
        {"no file of that name", Before::Nothing, true},
        {"an older file", Before::File, true},
        {"a link to a file elsewhere", Before::LinkToFile, true},
        {"a folder", Before::Folder, false},
        {"no temporary", Before::NoTemporary, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path temporary = dir / ".new.part", target = dir / "picture.png", elsewhere = dir / "elsewhere";
        if (c.before != Before::NoTemporary) std::ofstream(temporary) << "new";
        if (c.before == Before::File) std::ofstream(target) << "old";
        if (c.before == Before::LinkToFile) {
            std::ofstream(elsewhere) << "kept";
            fs::create_symlink(elsewhere, target);
        }
        if (c.before == Before::Folder) fs::create_directory(target);
        errno = 0;
        EXPECT_EQ(replaceFile(temporary.string(), target.string()), c.replaced);
        if (c.replaced) {
            EXPECT_FALSE(fs::is_symlink(target));
            EXPECT_EQ(readAll(target), "new");
            EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
        } else {
            EXPECT_NE(errno, 0);
            EXPECT_EQ(fs::exists(temporary), c.before != Before::NoTemporary);
            EXPECT_EQ(fs::is_directory(target), c.before == Before::Folder);
        }
        if (c.before == Before::LinkToFile) {
            EXPECT_EQ(readAll(elsewhere), "kept");
        }
    }
}

}  // namespace
}  // namespace qvrender
