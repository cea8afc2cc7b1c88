#include "data/text_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "data/energy.h"
#include "data/format_settings.h"
#include "data/text_line_parser.h"

namespace ergolux {

namespace fs = std::filesystem;

bool TTextImport::ParseLine(std::string_view line, double& energy, double& time, char* separator) {
    const char sep = TextLineSeparator(line);
    if (separator != nullptr) *separator = sep;
    TextLineMatch match;
    if (!MatchTextLine(line, sep, match)) return false;
    // The decimal-point pattern's dots match any byte, so a match need not be a number.
    double t = 0.0, e = 0.0;
    if (!ConvertTimeGroup(match.time, sep, t) || !ConvertEnergyGroup(match.energy, sep, e)) return false;
    time = t;
    energy = e;
    return true;
}

bool TTextImport::Read(TEnergy& series, const std::string& fileName, std::string& errorText) {
    std::error_code ec;
    if (!fs::is_regular_file(fileName, ec)) {
        errorText = "File does not exist";
        return false;
    }
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::strerror(errno));
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};

    // Room for the pulses a file of this size typically holds (a line of about 24 bytes), so
    // that a long list is not copied over and over while the arrays grow. Only a hint, limited
    // so that a huge file of something else reserves no more than a few hundred megabytes.
    constexpr std::size_t kMostPulsesReserved = 16'000'000;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        const auto expected = static_cast<std::size_t>(status.st_size) / 24;
        std::lock_guard lock(series.dataMutex_);
        const std::size_t wanted = series.energies_.size() + std::min(expected, kMostPulsesReserved);
        try {
            series.energies_.reserve(wanted);
            series.times_.reserve(wanted);
        } catch (const std::bad_alloc&) {
            // Only a hint: the arrays grow as the pulses come.
        }
    }

    constexpr std::size_t kBlock = 1 << 20;
    constexpr std::size_t kBatch = 1 << 16;
    std::vector<char> buffer(2 * kBlock);
    std::vector<float> energies;
    std::vector<double> times;
    energies.reserve(kBatch);
    times.reserve(kBatch);
    std::size_t lineNumber = 0;
    std::size_t pulsesRead = 0;
    char separator = 0;

    const auto flush = [&] {
        series.AddValues(energies, times);
        energies.clear();
        times.clear();
    };
    const auto parseLine = [&](std::string_view line) {
        if (++lineNumber <= 2) return;  // two header lines, whatever they hold
        double e = 0.0, t = 0.0;
        if (ParseLine(line, e, t, &separator)) {
            ++pulsesRead;
            energies.push_back(static_cast<float>(e));
            times.push_back(t);
            if (energies.size() == kBatch) flush();
        }
    };
    // A text line ends at LF, CR LF or a lone CR.
    const auto parseChunk = [&](std::string_view chunk) {
        if (!chunk.empty() && chunk.back() == '\r') chunk.remove_suffix(1);
        while (true) {
            const void* cr = std::memchr(chunk.data(), '\r', chunk.size());
            if (cr == nullptr) break;
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(cr) - chunk.data());
            parseLine(chunk.substr(0, at));
            chunk.remove_prefix(at + 1);
        }
        parseLine(chunk);
    };

    std::size_t kept = 0;  // bytes of an unfinished line at the start of buffer
    while (true) {
        if (buffer.size() < kept + kBlock) buffer.resize(kept + kBlock);
        ssize_t got = ::read(fd, buffer.data() + kept, kBlock);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error(std::strerror(errno));
        if (got == 0) {
            if (kept > 0) parseChunk(std::string_view(buffer.data(), kept));
            break;
        }
        const std::size_t end = kept + static_cast<std::size_t>(got);
        std::size_t start = 0;
        std::size_t searchFrom = kept;  // the kept bytes hold no line end: a long line is scanned once
        while (searchFrom < end) {
            const void* lf = std::memchr(buffer.data() + searchFrom, '\n', end - searchFrom);
            if (lf == nullptr) break;
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data());
            parseChunk(std::string_view(buffer.data() + start, at - start));
            start = at + 1;
            searchFrom = start;
        }
        kept = end - start;
        if (kept > 0 && start > 0) std::memmove(buffer.data(), buffer.data() + start, kept);
    }
    flush();
    // A list that yields no pulse (empty, binary, another encoding or layout) is no energy list:
    // taking it for an empty measurement would let a conversion replace a file with nothing.
    if (pulsesRead == 0) {
        errorText = "no pulse values found in " + fileName;
        return false;
    }
    // The separator the lines chose stays the application's: on-screen numbers and exports
    // follow the user's data from now on.
    if (separator != 0) FormatSettings::SetDecimalSeparator(separator);
    return true;
}

}  // namespace ergolux
