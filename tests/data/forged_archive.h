#pragma once
// A hand-made measurement archive with one data entry whose header says what a test wants: any
// coder, any announced size, any packed bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "data/seven_zip_writer.h"

namespace ergolux::test {

inline std::string ForgedArchiveBytes(std::vector<std::uint8_t> coderId, std::uint64_t announcedSize,
                                      const std::vector<std::uint8_t>& packed) {
    sevenzip::FolderRecord folder;
    folder.coderId = std::move(coderId);
    const auto properties = sevenzip::LzmaCoderProperties(1u << 16);
    folder.coderProperties.assign(properties.begin(), properties.end());
    folder.packSize = packed.size();
    folder.unpackSize = announcedSize;
    const auto header = sevenzip::BuildHeader({folder}, {{"huge.~tmp", true, sevenzip::FileTimeNow(), 0x20}});
    const auto signature = sevenzip::BuildSignatureHeader(packed.size(), header);
    std::string bytes(signature.begin(), signature.end());
    bytes.append(packed.begin(), packed.end());
    bytes.append(header.begin(), header.end());
    return bytes;
}

}  // namespace ergolux::test
