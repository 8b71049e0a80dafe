/*
 * Compares the numbers and the dotted text that the library returns at run time with the macros
 * compiled into this test, so that a header and a library of different versions do not pass
 * together.
 */
#include "qvgraphics_version.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Version, LoadedLibraryMatchesTheHeadersAndTheProject) {
    const qvgraphics::Version v = qvgraphics::libraryVersion();
    EXPECT_EQ(v.majorNumber, QVGRAPHICS_VERSION_MAJOR);
    EXPECT_EQ(v.minorNumber, QVGRAPHICS_VERSION_MINOR);
    EXPECT_EQ(v.patchNumber, QVGRAPHICS_VERSION_PATCH);
    const std::string dotted =
        std::to_string(v.majorNumber) + "." + std::to_string(v.minorNumber) + "." + std::to_string(v.patchNumber);
    EXPECT_EQ(qvgraphics::libraryVersionString(), dotted);
    EXPECT_EQ(dotted, QVGRAPHICS_VERSION_STRING);
    EXPECT_EQ(dotted, QVGRAPHICS_PROJECT_VERSION);
}

}  // namespace
