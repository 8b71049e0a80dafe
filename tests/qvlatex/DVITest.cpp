/*
 * Checks who owns a DVI's bytes: the constructor copies its source, while setDataAndLength adopts
 * the caller's buffer and releases the one held before. A zero length says nothing about the
 * pointer, which may be null or a real buffer.
 */
#include "qvlatex/DVI.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace qvlatex {
namespace {

TEST(DVITest, DefaultIsEmpty) {
    DVI dvi;
    EXPECT_EQ(dvi.getData(), nullptr);
    EXPECT_EQ(dvi.getLength(), 0u);
}

TEST(DVITest, ConstructorCopiesTheBytes) {
    unsigned char source[] = {247, 2, 0, 65};
    DVI dvi(source, sizeof source);
    // Changing the source after construction tells a copy from a borrowed pointer: the last byte
    // must still read 65, not 66.
    source[3] = 66;
    ASSERT_EQ(dvi.getLength(), 4u);
    EXPECT_NE(dvi.getData(), source);
    EXPECT_EQ(std::vector<unsigned char>(dvi.getData(), dvi.getData() + 4),
              (std::vector<unsigned char>{247, 2, 0, 65}));
}

TEST(DVITest, ZeroLengthStillOwnsABuffer) {
    unsigned char source[] = {1};
    DVI dvi(source, 0);
    EXPECT_NE(dvi.getData(), nullptr);
    EXPECT_EQ(dvi.getLength(), 0u);
}

TEST(DVITest, NullSourceGivesZeroBytes) {
    DVI dvi(nullptr, 3);
    ASSERT_EQ(dvi.getLength(), 3u);
    EXPECT_EQ(std::vector<unsigned char>(dvi.getData(), dvi.getData() + 3), (std::vector<unsigned char>{0, 0, 0}));
}

TEST(DVITest, SetDataAndLengthTakesTheBufferOver) {
    unsigned char source[] = {1, 2, 3};
    DVI dvi(source, sizeof source);
    // No delete[] follows in this test, because the DVI owns the buffer from the next call on.
    unsigned char* buffer = new unsigned char[2]{9, 8};
    dvi.setDataAndLength(buffer, 2);
    EXPECT_EQ(dvi.getData(), buffer);
    EXPECT_EQ(dvi.getLength(), 2u);

    // The old bytes and then these are freed (the leak checker sees any miss).
    dvi.setDataAndLength(nullptr, 0);
    EXPECT_EQ(dvi.getData(), nullptr);
    EXPECT_EQ(dvi.getLength(), 0u);
}

}  // namespace
}  // namespace qvlatex
