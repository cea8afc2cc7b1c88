#include "output/pcx_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace ergolux {
namespace {

int Get16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// Pixels that exercise the encoding: runs longer than a count can hold, single bytes with both top
// bits set, an odd width (a padding byte per plane), noise, and a row stride with slack.
struct Fixture {
    int width = 131;
    int height = 6;
    std::size_t stride = 131 * 3 + 5;
    std::vector<std::uint8_t> rgb;

    Fixture() : rgb(stride * 6, 0xEE) {
        std::mt19937 random(3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = &rgb[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3];
                switch (y) {
                    case 0:
                        p[0] = p[1] = p[2] = 0xC5;
                        break;  // one long run of a "count" value
                    case 1:
                        p[0] = static_cast<std::uint8_t>(x);
                        p[1] = static_cast<std::uint8_t>(0xC0 + x % 2);
                        p[2] = 255;
                        break;
                    case 2:
                        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(random());
                        break;
                    default:
                        p[0] = 255;
                        p[1] = static_cast<std::uint8_t>(y * 40);
                        p[2] = x < 70 ? 0 : 0xFF;
                }
            }
    }
};

TEST(PcxWriter, HeaderDescribesA24BitRunLengthImage) {
    const Fixture f;
    const std::vector<std::uint8_t> pcx = TPcxWriter::Encode(f.rgb.data(), f.width, f.height, f.stride, 150);
    ASSERT_GT(pcx.size(), TPcxWriter::HeaderSize);
    EXPECT_EQ(pcx[0], 0x0A);  // manufacturer
    EXPECT_EQ(pcx[1], 5);     // version
    EXPECT_EQ(pcx[2], 1);     // run-length encoded
    EXPECT_EQ(pcx[3], 8);     // bits per pixel and plane
    EXPECT_EQ(Get16(pcx, 4), 0);
    EXPECT_EQ(Get16(pcx, 6), 0);
    EXPECT_EQ(Get16(pcx, 8), f.width - 1);
    EXPECT_EQ(Get16(pcx, 10), f.height - 1);
    EXPECT_EQ(Get16(pcx, 12), 150);
    EXPECT_EQ(Get16(pcx, 14), 150);
    EXPECT_EQ(pcx[65], 3);                   // planes
    EXPECT_EQ(Get16(pcx, 66), f.width + 1);  // bytes per plane line: even
    EXPECT_EQ(Get16(pcx, 68), 1);            // colour
}

// Decoded by an independent reader: ImageMagick's pixel signature of the PCX file equals that of
// the same pixels written as a plain PPM.
TEST(PcxWriter, ImageMagickReadsThePixelsBack) {
    if (std::system("identify -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    const Fixture f;
    test::TempFolder dir("ergolux-pcx");
    const std::vector<std::uint8_t> pcx = TPcxWriter::Encode(f.rgb.data(), f.width, f.height, f.stride);
    test::WriteFile(dir / "a.pcx", std::string(pcx.begin(), pcx.end()));
    std::string ppm = "P6\n" + std::to_string(f.width) + " " + std::to_string(f.height) + "\n255\n";
    for (int y = 0; y < f.height; ++y)
        ppm.append(reinterpret_cast<const char*>(&f.rgb[static_cast<std::size_t>(y) * f.stride]),
                   static_cast<std::size_t>(f.width) * 3);
    test::WriteFile(dir / "a.ppm", ppm);

    auto signature = [](const std::string& file) {
        const std::string command = "identify -format '%w %h %#' '" + file + "' 2>/dev/null";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char buf[256];
        while (pipe && std::fgets(buf, sizeof buf, pipe)) out += buf;
        if (pipe) ::pclose(pipe);
        return out;
    };
    const std::string expected = signature(dir / "a.ppm");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(signature(dir / "a.pcx"), expected);
}

TEST(PcxWriter, RefusesWhatItCannotWrite) {
    const std::vector<std::uint8_t> pixel(3 * 70000, 0);
    EXPECT_THROW(TPcxWriter::Encode(pixel.data(), 0, 1, 3), std::invalid_argument);
    EXPECT_THROW(TPcxWriter::Encode(nullptr, 1, 1, 3), std::invalid_argument);
    EXPECT_THROW(TPcxWriter::Encode(pixel.data(), 70000, 1, 3 * 70000), std::invalid_argument);
    EXPECT_THROW(TPcxWriter::Encode(pixel.data(), 2, 1, 5), std::invalid_argument);  // rows overlap
}

}  // namespace
}  // namespace ergolux
