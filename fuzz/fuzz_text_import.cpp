// Any bytes as a plain-text energy list. Each line goes through the line matcher and the number
// converters, which are checked against slow references: the two regular expressions of the
// import (std::regex, a backtracking matcher) and a full decimal conversion. Then the bytes are
// imported as a ".txt" file, which must take exactly the pulses the lines give, in order.

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "data/energy.h"
#include "data/text_line_parser.h"

namespace {

using namespace ergolux;

void Require(bool condition) {
    if (!condition) std::abort();
}

// The lines as the import cuts them: at LF, CR LF or a lone CR; no line after a final LF.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view chunk = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!chunk.empty() && chunk.back() == '\r') chunk.remove_suffix(1);
        for (std::size_t cr; (cr = chunk.find('\r')) != std::string_view::npos; chunk.remove_prefix(cr + 1))
            lines.push_back(chunk.substr(0, cr));
        lines.push_back(chunk);
    }
    return lines;
}

// The matcher against the regular expressions it stands for; long lines only cost the regex time.
void CheckMatch(std::string_view line) {
    static const std::regex commaPattern(R"((\d{5},\d{10});(\d+,\d+))");
    static const std::regex pointPattern(R"((\d{5}.\d{10}),(\d+.\d+))");
    const char separator = TextLineSeparator(line);
    Require(separator == (line.find(';') != std::string_view::npos ? ',' : '.'));
    TextLineMatch match;
    const bool matched = MatchTextLine(line, separator, match);
    if (line.size() > 512) return;
    std::match_results<std::string_view::const_iterator> expected;
    const bool found =
        std::regex_search(line.begin(), line.end(), expected, separator == ',' ? commaPattern : pointPattern);
    Require(matched == found);
    if (!found) return;
    Require(match.time.data() == &*expected[1].first && match.time.size() == std::size_t(expected[1].length()));
    Require(match.energy.data() == &*expected[2].first && match.energy.size() == std::size_t(expected[2].length()));
}

// A full conversion: the separator as the only decimal point, the whole text, a finite result.
bool ReferenceNumber(std::string_view text, char separator, double& value) {
    std::string s(text);
    for (char& c : s) {
        if (c == separator)
            c = '.';
        else if (c == '.')
            return false;
    }
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc{} && end == s.data() + s.size() && std::isfinite(value);
}

void CheckConversions(std::string_view text, char separator) {
    double value = 0.0, expected = 0.0;
    const bool number = ReferenceNumber(text, separator, expected);
    Require(ConvertTextNumber(text, separator, value) == number);
    if (number) Require(value == expected);
    const bool time = number && expected >= -657434.0 && expected < 2958466.0;
    Require(ConvertTimeGroup(text, separator, value) == time);
    if (time) Require(value == expected);
    const bool energy = number && std::isfinite(static_cast<float>(expected));
    Require(ConvertEnergyGroup(text, separator, value) == energy);
    if (energy) Require(value == expected);
}

// The list the import reads, in the temporary folder; removed at exit.
struct ImportFile {
    ImportFile() {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-text-import-" + std::to_string(::getpid()) + ".txt";
    }
    ~ImportFile() { ::unlink(path.c_str()); }
    std::string path;
};

const std::string& ImportPath() {
    static const ImportFile file;
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<float> energies;
    std::vector<double> times;
    const std::vector<std::string_view> lines = Lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        CheckMatch(line);
        CheckConversions(line, ',');
        CheckConversions(line, '.');
        double energy = 0.0, time = 0.0;
        if (TEnergy::ParseTextLine(line, energy, time) && i >= 2) {  // two header lines
            energies.push_back(static_cast<float>(energy));
            times.push_back(time);
        }
    }

    { std::ofstream(ImportPath(), std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(size)); }
    TEnergy measurement;
    std::string error;
    const bool loaded = measurement.Load(ImportPath(), error);
    Require(loaded == !energies.empty());
    Require(measurement.Energies().size() == energies.size());
    for (std::size_t i = 0; i < energies.size(); ++i) {
        Require(measurement.Energies()[i] == energies[i]);
        Require(measurement.Times()[i] == times[i]);
    }
    return 0;
}
