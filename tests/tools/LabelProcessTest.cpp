// qvlabel as a process of its own: what it writes depends on the label alone,
// whatever the process drew before.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/support/Process.hh"
#include "tools/support/TempDir.hh"

namespace qvlabel {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LabelProcessTest, TwoProcessesWriteByteIdenticalVectorPictures) {
    const TempDir temp("qvlabel-process-test");
    const fs::path& dir = temp.path();
    struct Case {
        const char* label;
        std::vector<std::string> options;
        const char* text;
    };
    const Case cases[] = {
        {"markup", {}, "x^2 + \\alpha_i"},
        {"latex", {"--latex"}, "$\\frac{a}{b} + \\sqrt{x}$"},
    };
    for (const Case& c : cases) {
        for (const char* format : {"svg", "pdf", "eps"}) {
            SCOPED_TRACE(std::string(c.label) + " " + format);
            const std::string alone = (dir / (std::string("alone.") + format)).string();
            const std::string after = (dir / (std::string("after.") + format)).string();
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"-o", alone, c.text});
            const ProcessResult first = runLabelProcess(args);
            ASSERT_TRUE(first.exited(0)) << first.err;
            // The second process draws other pictures of every kind first,
            // so any counter of the whole process has moved on.
            const std::string opts = c.options.empty() ? "" : c.options[0] + " ";
            std::ofstream(dir / "batch.txt") << "-o " << (dir / "o1.svg").string() << " 'other'\n"
                                             << "-o " << (dir / "o2.pdf").string() << " 'y_3'\n"
                                             << "-o " << (dir / "o3.eps").string() << " 'z'\n"
                                             << opts << "-o " << after << " '" << c.text << "'\n";
            const ProcessResult second = runLabelProcess({"--jobs", "1", "--batch", (dir / "batch.txt").string()});
            ASSERT_TRUE(second.exited(0)) << second.err;
            const std::string a = readFile(alone), b = readFile(after);
            ASSERT_FALSE(a.empty());
            EXPECT_TRUE(a == b) << "the two processes' pictures differ";
        }
    }
}

TEST(LabelProcessTest, VectorDatesComeFromSourceDateEpochOrAreFixed) {
    const TempDir temp("qvlabel-process-test");
    struct Case {
        const char* epoch;  // null: not set
        const char* pdf;
        const char* eps;
    };
    const Case cases[] = {
        {nullptr, "/CreationDate (19700101000000Z)", "%%CreationDate: Thu Jan  1 00:00:00 1970"},
        {"31536000", "/CreationDate (19710101000000Z)", "%%CreationDate: Fri Jan  1 00:00:00 1971"},
        {"1700000000", "/CreationDate (20231114221320Z)", "%%CreationDate: Tue Nov 14 22:13:20 2023"},
        {"not a number", "/CreationDate (19700101000000Z)", "%%CreationDate: Thu Jan  1 00:00:00 1970"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epoch ? c.epoch : "unset");
        std::vector<std::string> env;
        // Unset is an empty value: the process's own environment may have one.
        env.push_back(std::string("SOURCE_DATE_EPOCH=") + (c.epoch ? c.epoch : ""));
        for (const char* format : {"pdf", "eps"}) {
            const std::string path = (temp.path() / (std::string("d.") + format)).string();
            const ProcessResult r = runLabelProcess({"-o", path, "x"}, env);
            ASSERT_TRUE(r.exited(0)) << r.err;
            const std::string bytes = readFile(path);
            EXPECT_TRUE(contains(bytes, format == std::string("pdf") ? c.pdf : c.eps)) << format;
        }
    }
}

}  // namespace
}  // namespace qvlabel
