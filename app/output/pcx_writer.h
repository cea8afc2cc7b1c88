#pragma once
// A writer of PCX images (ZSoft version 5): 24-bit colour as three 8-bit planes per scan line,
// run-length encoded. Qt reads and writes most image formats but not this one.
//
//   std::vector<std::uint8_t> file = TPcxWriter::Encode(rgb, width, height, bytesPerRow);
//
// The file is built in memory; the caller writes it (a chart image is a few hundred kilobytes).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ergolux {

class TPcxWriter {
public:
    static constexpr std::size_t HeaderSize = 128;
    // The header holds the last pixel's coordinates in 16 bits.
    static constexpr int MaxSide = 65535;

    // rgb: height rows of width pixels, three bytes each (red, green, blue), rows stride bytes
    // apart. dotsPerInch is recorded in the header. Throws std::invalid_argument for an empty
    // image, a side above MaxSide or a stride shorter than a row.
    static std::vector<std::uint8_t> Encode(const std::uint8_t* rgb, int width, int height, std::size_t stride,
                                            int dotsPerInch = 96);

    // The bytes per plane and scan line: the width rounded up to an even number, as the format
    // asks.
    static std::size_t BytesPerLine(int width) { return static_cast<std::size_t>(width + (width & 1)); }
};

}  // namespace ergolux
