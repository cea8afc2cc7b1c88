#include "output/pcx_writer.h"

#include <stdexcept>
#include <string>

namespace ergolux {

namespace {

void Put16(std::vector<std::uint8_t>& out, std::size_t at, int value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// One plane of one scan line. Runs never cross the end of a plane, so that every reader, also
// one that decodes plane by plane, finds the planes where they belong.
void EncodePlane(const std::uint8_t* line, std::size_t n, std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t value = line[i];
        std::size_t run = 1;
        while (i + run < n && run < 63 && line[i + run] == value) ++run;
        // A single byte with both top bits set would read as a run count: it needs a count too.
        if (run > 1 || (value & 0xC0) == 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
        out.push_back(value);
        i += run;
    }
}

}  // namespace

std::vector<std::uint8_t> TPcxWriter::Encode(const std::uint8_t* rgb, int width, int height, std::size_t stride,
                                             int dotsPerInch) {
    if (!rgb || width < 1 || height < 1) throw std::invalid_argument("PCX: the image is empty");
    if (width > MaxSide || height > MaxSide)
        throw std::invalid_argument("PCX: an image side is larger than " + std::to_string(MaxSide) + " pixels");
    if (stride < static_cast<std::size_t>(width) * 3) throw std::invalid_argument("PCX: rows overlap");
    const std::size_t bytesPerLine = BytesPerLine(width);

    std::vector<std::uint8_t> out(HeaderSize, 0);
    out[0] = 0x0A;  // ZSoft
    out[1] = 5;     // version 3.0 and later: 24-bit colour allowed
    out[2] = 1;     // run-length encoding
    out[3] = 8;     // bits per pixel and plane
    Put16(out, 4, 0);
    Put16(out, 6, 0);
    Put16(out, 8, width - 1);
    Put16(out, 10, height - 1);
    Put16(out, 12, dotsPerInch);
    Put16(out, 14, dotsPerInch);
    out[65] = 3;  // planes: red, green, blue
    Put16(out, 66, static_cast<int>(bytesPerLine));
    Put16(out, 68, 1);  // colour
    Put16(out, 70, width);
    Put16(out, 72, height);

    out.reserve(HeaderSize + static_cast<std::size_t>(height) * bytesPerLine);  // runs make it smaller
    std::vector<std::uint8_t> plane(bytesPerLine, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgb + static_cast<std::size_t>(y) * stride;
        for (int c = 0; c < 3; ++c) {
            for (int x = 0; x < width; ++x) plane[static_cast<std::size_t>(x)] = row[static_cast<std::size_t>(x) * 3 + c];
            EncodePlane(plane.data(), bytesPerLine, out);
        }
    }
    return out;
}

}  // namespace ergolux
