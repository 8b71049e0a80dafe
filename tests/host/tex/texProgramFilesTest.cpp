/*
 * Checks which files host::texProgramFiles lists for a program. The installed engine must yield
 * itself first and then its libraries, each entry pairing a path with the real file behind it;
 * anything that is not a dynamic program must yield an empty list.
 */
#include "host/tex/texProgramFiles.hh"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "host/tex/texSandbox.hh"

namespace {

namespace fs = std::filesystem;

// Compares the name in path, since file has its links resolved and may end in another name. The
// flags keep the program itself from matching.
bool listsLibrary(const std::vector<host::TexProgramFile>& files, const std::string& name) {
    for (const host::TexProgramFile& f : files)
        if (fs::path(f.path).filename() == name && f.code && !f.executable) return true;
    return false;
}

TEST(TexProgramFilesTest, EngineProgramNeedsItsInterpreterCacheAndLibraries) {
    const std::string program = host::findTexSite("", host::getInstallPath()).program;
    const std::vector<host::TexProgramFile> files = host::texProgramFiles(program);
    ASSERT_FALSE(files.empty());
    EXPECT_TRUE(files[0].executable && files[0].code) << files[0].path;
    for (const host::TexProgramFile& f : files) {
        // canonical throws when a path does not exist, so a stale entry fails here too.
        EXPECT_EQ(fs::canonical(f.path).string(), f.file) << f.path;
        EXPECT_TRUE(fs::is_regular_file(f.file)) << f.file;
    }
    // What every dynamically linked pdfTeX needs, whatever else it links.
    EXPECT_TRUE(listsLibrary(files, "libc.so.6"));
    EXPECT_TRUE(listsLibrary(files, "libkpathsea.so.6"));
}

TEST(TexProgramFilesTest, FileThatIsNoDynamicProgramNeedsNothing) {
    char pattern[] = "/tmp/qvtexfiles-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    struct Case {
        const char* label;
        std::string bytes;
    };
    // The ELF literal is split because E is a hex digit and would join the \x7f escape. Its 7
    // bytes start like a program but end inside the header.
    const Case cases[] = {
        {"script", "#!/bin/sh\nexit 0\n"},
        {"empty", ""},
        {"truncated ELF header", std::string("\x7f"
                                             "ELF\x02\x01\x01",
                                             7)},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/program";
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // they are examined; each case overwrites the last.
        std::ofstream(path, std::ios::binary) << c.bytes;
        EXPECT_TRUE(host::texProgramFiles(path).empty()) << c.label;
    }
    EXPECT_TRUE(host::texProgramFiles(dir + "/missing").empty());
    fs::remove_all(dir);
}

}  // namespace
