#pragma once
// The two line patterns of the plain-text energy import, matched and converted by hand (the
// import reads millions of lines). The language is exactly that of the regular expressions
//   with a semicolon in the line:  (\d{5},\d{10});(\d+,\d+)
//   otherwise:                     (\d{5}.\d{10}),(\d+.\d+)   (each dot: any one byte)
// searched anywhere in the line, the leftmost match counting, groups as a backtracking matcher
// with greedy repetition gives them. \d is an ASCII digit; a line is bytes, no line end in it.

#include <string_view>

namespace ergolux {

struct TextLineMatch {
    std::string_view time;    // group 1
    std::string_view energy;  // group 2
};

// The decimal separator a line asks for: ',' when it holds a semicolon, else '.'.
char TextLineSeparator(std::string_view line);

// Finds the first match of the pattern for separator (',' or '.') in line.
bool MatchTextLine(std::string_view line, char separator, TextLineMatch& match);

// Converts a whole group as a decimal number with the given separator (the only decimal
// separator accepted); exponents are read as a full conversion reads them. False when the group
// is no finite number. The result is the correctly rounded double.
bool ConvertTextNumber(std::string_view group, char separator, double& value);
// A matched time group: false unless it converts to a valid date-time (1 January 100 to
// 31 December 9999 as a day number).
bool ConvertTimeGroup(std::string_view group, char separator, double& value);
// A matched energy group: false unless it converts to a number that a 32-bit float holds.
bool ConvertEnergyGroup(std::string_view group, char separator, double& value);

}  // namespace ergolux
