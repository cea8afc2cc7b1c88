#pragma once
// The measurement file (".kiv"): an archive with the pulse records in its data entry (16 bytes a
// pulse, little-endian) and the measurement's information as an ini text. Reading and writing
// stream between the file and the series' arrays without a copy of the series beside them.

#include <cstddef>
#include <string>

namespace ergolux {

class TEnergy;

class TMeasurementFile {
public:
    // Replaces the series' pulses and information with those of the file. False with a reason in
    // errorText when the file cannot be read; throws on other failures (the caller turns them into
    // its message). Reports progress through the series (decompressing is 0..90).
    static bool Read(TEnergy& series, const std::string& fileName, std::string& errorText);
    // Writes the series under fileName with its extension replaced by ".kiv"; an older file of
    // that name is replaced only by a complete new one. Another thread may keep appending
    // meanwhile: the file holds the pulses there were when writing began. Clears the series'
    // Modified when nothing was appended meanwhile.
    static bool Write(TEnergy& series, const std::string& fileName, std::string& errorText);

private:
    // Whether the energies repeat themselves (as with a constant energy): a hint for compression.
    static bool energiesRepeat(const TEnergy& series, std::size_t count);
};

}  // namespace ergolux
