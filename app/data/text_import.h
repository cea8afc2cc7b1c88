#pragma once
// The plain-text import: energy lists (".txt") whose lines carry a time stamp and an energy,
// appended to a series as they are read.

#include <string>
#include <string_view>

namespace ergolux {

class TEnergy;

class TTextImport {
public:
    // Appends the pulses of the energy list fileName to series (two header lines, whatever they
    // hold, then one pulse a matching line). False with a reason in errorText: "File does not
    // exist" for a missing file, "no pulse values found in " + fileName for a list without a
    // single pulse value. Throws on a read failure (the caller turns it into its message). The
    // separator the lines chose becomes the application's decimal separator.
    static bool Read(TEnergy& series, const std::string& fileName, std::string& errorText);

    // Applies the import's patterns to one line: a line with a semicolon is read with the
    // decimal comma, "(\d{5},\d{10});(\d+,\d+)", any other with the decimal point,
    // "(\d{5}.\d{10}),(\d+.\d+)" (those dots match any character); the first match anywhere in
    // the line counts. True with group 2 as energy (µJ) and group 1 as time when a pattern
    // matches and both groups convert to numbers (the time a valid date-time). separator
    // receives the decimal separator the line chose, matched or not.
    static bool ParseLine(std::string_view line, double& energy, double& time, char* separator = nullptr);
};

}  // namespace ergolux
