/*
 * Checks that inflatedTexFormat expands one complete gzip stream and hands back any other input
 * byte for byte. Callers can therefore pass a format without knowing whether it is compressed, but
 * get no error for a broken stream.
 */
#include "host/tex/texFormatInflate.hh"

#include <string>

#include <gtest/gtest.h>

namespace {

// "a format is several megabytes\n" four times, as gzip writes it.
const unsigned char kGzipped[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xff, 0x4b, 0x54, 0x48, 0xcb,
                                  0x2f, 0xca, 0x4d, 0x2c, 0x51, 0xc8, 0x2c, 0x56, 0x28, 0x4e, 0x2d, 0x4b, 0x2d, 0x4a,
                                  0xcc, 0x51, 0xc8, 0x4d, 0x4d, 0x4f, 0x4c, 0xaa, 0x2c, 0x49, 0x2d, 0xe6, 0x4a, 0xa4,
                                  0x99, 0x2c, 0x00, 0x0d, 0x22, 0x5d, 0x32, 0x78, 0x00, 0x00, 0x00};

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(TexFormatInflateTest, AGzipStreamIsInflatedAndAnythingElseKeptAsItIs) {
    // Built with an explicit length, because the data holds zero bytes that would end a C string
    // early.
    const std::string gzipped(reinterpret_cast<const char*>(kGzipped), sizeof kGzipped);
    std::string damaged = gzipped;
    // Offset 20 lies past the ten-byte gzip header, so the input still looks like gzip and fails
    // only while it is being inflated or checked.
    damaged[20] = static_cast<char>(damaged[20] ^ 0x55);
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"gzip", gzipped, repeated("a format is several megabytes\n", 4)},
        {"uncompressed", "W2TX format bytes", "W2TX format bytes"},
        {"empty", "", ""},
        {"the magic alone", "\x1f\x8b", "\x1f\x8b"},
        {"cut short", gzipped.substr(0, 30), gzipped.substr(0, 30)},
        {"damaged", damaged, damaged},
        {"more after the stream", gzipped + "x", gzipped + "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(host::inflatedTexFormat(c.in), c.out) << c.what;
}

}  // namespace
