/*
 * Writes and reads small PNG files in a temporary folder and checks that pixels survive the round
 * trip and that a failure changes nothing. Both functions return false and fill error when they
 * fail: read_png then leaves its outputs alone, and write_png leaves the file that was there.
 * Pixels are four bytes each, row after row from the top, so the 3 by 2 picture used here has 24
 * bytes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/render/window.h"
#include "support/temp_dir.h"

namespace {

using engine::render::read_png;
using engine::render::write_png;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<unsigned char> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Three by two pixels with every channel distinct, see-through ones included.
const std::vector<unsigned char> kPixels = {
    255, 0,   0,   255, 0,  255, 0,   128, 0,   0,  255, 0,  //
    10,  20,  30,  40,  50, 60,  70,  80,  250, 251, 252, 253,
};

TEST(PngFile, WhatIsWrittenReadsBackTheSameRowsTopToBottom) {
    testing_support::TempDir dir;
    std::string error;
    ASSERT_TRUE(write_png(dir / "shot.png", 3, 2, kPixels, error)) << error;
    int w = 0;
    int h = 0;
    std::vector<unsigned char> back;
    ASSERT_TRUE(read_png(dir / "shot.png", w, h, back, error)) << error;
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // Opaque, half and fully transparent pixels must return byte for byte, so colour is neither
    // lost nor multiplied by alpha, even where alpha is 0.
    EXPECT_EQ(back, kPixels);
    // Nothing is left beside the file.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"shot.png"});
}

TEST(PngFile, AFileThatIsNotAGoodPngIsRefusedWithItsNameAndNothingChanges) {
    testing_support::TempDir dir;
    std::string error;
    ASSERT_TRUE(write_png(dir / "good.png", 3, 2, kPixels, error)) << error;
    const std::vector<unsigned char> good = file_bytes(dir / "good.png");
    std::vector<unsigned char> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<unsigned char> damaged = good;
    // The closing IEND chunk takes the last 12 bytes and the checksum of the chunk before it 4
    // more, so the byte 20 from the end lies within that chunk's data.
    damaged[damaged.size() - 20] ^= 0xFF;  // inside the pixel data: its checksum fails
    // Eight bytes are the PNG signature alone, so the file looks like a PNG but has no chunks.
    std::vector<unsigned char> header_only(good.begin(), good.begin() + 8);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {"empty.png", {}},
        {"text.png", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
        {"header_only.png", header_only},
        {"truncated.png", truncated},
        {"damaged.png", damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_bytes(dir / c.name, c.bytes);
        // Values no good read of these files would give, to show that a refused file leaves the
        // outputs as they were.
        int w = 7;
        int h = 9;
        std::vector<unsigned char> out{1, 2, 3};
        error.clear();
        EXPECT_FALSE(read_png(dir / c.name, w, h, out, error));
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
        EXPECT_EQ(w, 7);
        EXPECT_EQ(h, 9);
        EXPECT_EQ(out, (std::vector<unsigned char>{1, 2, 3}));
    }
    int w = 0;
    int h = 0;
    std::vector<unsigned char> out;
    error.clear();
    EXPECT_FALSE(read_png(dir / "missing.png", w, h, out, error));
    EXPECT_NE(error.find("missing.png"), std::string::npos) << error;
}

TEST(PngFile, AWriteThatCannotBeDoneSaysWhyAndKeepsTheFileThatWasThere) {
    testing_support::TempDir dir;
    std::string error;
    ASSERT_TRUE(write_png(dir / "shot.png", 3, 2, kPixels, error)) << error;
    const std::vector<unsigned char> before = file_bytes(dir / "shot.png");

    struct Case {
        const char* what;
        int width, height;
        std::vector<unsigned char> pixels;
        const char* expected;
    };
    // 3 * 2 * 4 = 24 bytes are needed, so 23 and 25 miss by one on either side. The last two cases
    // must be refused for their size, even though an empty list does match a width of 0.
    const std::vector<Case> cases = {
        {"too few bytes", 3, 2, std::vector<unsigned char>(23), "24 expected"},
        {"too many bytes", 3, 2, std::vector<unsigned char>(25), "24 expected"},
        {"no pixels", 0, 2, {}, "no pixels"},
        {"a negative size", -3, 2, std::vector<unsigned char>(24), "no pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        error.clear();
        EXPECT_FALSE(write_png(dir / "shot.png", c.width, c.height, c.pixels, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(file_bytes(dir / "shot.png"), before);
    }
    error.clear();
    EXPECT_FALSE(write_png(dir / "no_such_folder" / "shot.png", 3, 2, kPixels, error));
    EXPECT_NE(error.find("no_such_folder"), std::string::npos) << error;
    // The missing folder was not created, and no partly written file stayed behind.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"shot.png"});
}

}  // namespace
