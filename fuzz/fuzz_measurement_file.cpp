// Any bytes as a measurement file (".kiv"), loaded as the application loads one: the archive
// this system writes goes the direct LZMA way, every other 7z archive through libarchive, then
// the information entry is read and the statistics and histogram are computed over what was
// loaded.
//
// A 7z archive guards its headers with checksums that random changes would almost never get
// right, so that the readers would only ever see damaged archives. Before loading, the harness
// therefore sets the start header's checksum, and that of the header it points to when that lies
// inside the input; the data checksums stay as the input has them.

#include <lzma.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/energy.h"
#include "data/file_compression.h"

namespace {

void PutLe32(std::vector<uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t GetLe64(const std::vector<uint8_t>& bytes, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[at + i];
    return v;
}

void SetHeaderChecksums(std::vector<uint8_t>& bytes) {
    static const uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (bytes.size() < 32 || !std::equal(kSignature, kSignature + 6, bytes.begin())) return;
    const std::uint64_t offset = GetLe64(bytes, 12);
    const std::uint64_t size = GetLe64(bytes, 20);
    if (offset <= bytes.size() - 32 && size <= bytes.size() - 32 - offset)
        PutLe32(bytes, 28, lzma_crc32(bytes.data() + 32 + offset, static_cast<std::size_t>(size), 0));
    PutLe32(bytes, 8, lzma_crc32(bytes.data() + 12, 20, 0));
}

// The file the readers open: in memory, rewritten for every input.
const std::string& FileWith(const std::vector<uint8_t>& bytes) {
    static const int fd = ::memfd_create("fuzz-measurement.kiv", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    SetHeaderChecksums(bytes);
    const std::string& path = FileWith(bytes);

    ergolux::TEnergy measurement;
    std::string error;
    if (measurement.Load(path, error)) {
        if (measurement.Energies().size() != static_cast<std::size_t>(measurement.Count()) ||
            measurement.Times().size() != measurement.Energies().size())
            std::abort();
        if (measurement.Count() > 0 && measurement.CalcStatistics(1, measurement.Count())) {
            measurement.Stats().SetBinCount(20);
            measurement.Stats().CalcHistogram();
        }
    } else if (error.empty()) {
        std::abort();  // a failure always says why
    }

    // The archive service on its own, as the tools use it: every entry into memory.
    std::vector<ergolux::ArchiveEntry> entries;
    ergolux::FileCompression().ExtractFileWith7Zip(path, entries, &error);
    return 0;
}
