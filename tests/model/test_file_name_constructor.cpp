/*
 * Tests that the file-name constructors turn a template into a file name: angle-bracket
 * placeholders become parts of a clock reading or of the measurement's information, path
 * delimiters become underscores, and an extension is set. Each test sets Template and calls
 * BuildFileName. The clock callback given to the constructor lets a test fix the time or step it.
 * The Ergolux variant adds the information blocks and ends with ".kiv", while the base variant
 * keeps the template's own extension.
 */
#include "model/ergolux_file_name_constructor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "data/energy.h"

namespace ergolux {
namespace {

// Turns local calendar fields into a system_clock time through mktime, so the expected texts hold
// in any time zone; tm_isdst of -1 lets mktime decide daylight saving. For example, 2024-03-05
// 14:07:09 gives "14-07" for "<hh>-<min>".
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

struct NameCase {
    const char* templateText;
    const char* model;
    const char* name;
    const char* expected;
};

TEST(ErgoluxFileNameConstructor, BuildsNamesFromTemplates) {
    const auto moment = LocalTime(2024, 3, 5, 14, 7, 9);
    const NameCase cases[] = {
        {"_<yy><mm><dd>", "", "", "_240305.kiv"},
        {"<name>_<hh>-<min>", "", "Run 1", "Run 1_14-07.kiv"},
        {"<hh><min><ss>", "", "", "140709.kiv"},
        {"<YY>_<year>", "", "", "<YY>_<year>.kiv"},  // placeholders are case-sensitive and exact
        {"<model>", "A/B:C", "", "A_B_C.kiv"},
        {"<model>", "A\\B", "", "A_B.kiv"},
        {"<model>_<dd>", "L2.5", "", "L2.kiv"},  // the part after the last point is the extension
        {"run.kiv", "", "", "run.kiv"},
        {"", "", "", ".kiv"},
        {"<dd><dd>", "", "", "0505.kiv"},  // every occurrence is replaced
        // A value holding a later block's placeholder is expanded by that block as well ...
        {"<model>", "<name>", "Run 2", "Run 2.kiv"},
        // ... an earlier block's placeholder is not.
        {"<name>", "", "<model>", "<model>.kiv"},
    };
    for (const auto& c : cases) {
        // A fresh constructor per case, whose clock always returns the same moment, so the date
        // blocks give 240305 and the time blocks 140709.
        TErgoluxFileNameConstructor constructor([&] { return moment; });
        constructor.Template = c.templateText;
        TEnergy series;
        series.Information().LaserModel = c.model;
        series.Information().NameOfMeasurement = c.name;
        EXPECT_EQ(constructor.BuildFileName(&series), c.expected) << c.templateText;
    }
}

TEST(ErgoluxFileNameConstructor, InformationBlocksTakeTheirFields) {
    TErgoluxFileNameConstructor constructor;
    constructor.Template = "<model>-<serial>-<name>-<engineer>";
    TEnergy series;
    series.Information().LaserModel = "LX";
    series.Information().LaserSerialNumber = "S42";
    series.Information().NameOfMeasurement = "warm-up";
    series.Information().Engineer = "Kim";
    EXPECT_EQ(constructor.BuildFileName(&series), "LX-S42-warm-up-Kim.kiv");
    // With no series, each information block expands to empty text, leaving only the three dashes
    // and the extension.
    EXPECT_EQ(constructor.BuildFileName(nullptr), "---.kiv");
}

TEST(FilenameConstructor, ReadsTheClockOncePerName) {
    // A clock that moves on by one second at every reading, across a minute boundary.
    int readings = 0;
    const auto start = LocalTime(2024, 12, 31, 23, 59, 59);
    // Each reading returns start plus the count of earlier readings. Reading the clock twice for
    // one name would mix 23:59:59 with 00:00:00 fields, so a count of 1 after the first call shows
    // one reading per name; the second call then sees 2025-01-01 00:00:00.
    TFilenameConstructor constructor([&] { return start + std::chrono::seconds(readings++); });
    constructor.Template = "<yy><mm><dd>_<hh><min><ss>";
    EXPECT_EQ(constructor.BuildFileName(nullptr), "241231_235959");
    EXPECT_EQ(readings, 1);
    EXPECT_EQ(constructor.BuildFileName(nullptr), "250101_000000");
}

TEST(FilenameConstructor, BaseKeepsExtensionAndReplacesDelimiters) {
    TFilenameConstructor constructor;
    // The base constructor keeps ".txt" and adds no ".kiv"; each slash, backslash and colon
    // becomes an underscore.
    constructor.Template = "a/b\\c:d.txt";
    EXPECT_EQ(constructor.BuildFileName(nullptr), "a_b_c_d.txt");
}

TEST(ErgoluxFileNameConstructor, VariablesHelpTextListsEveryBlock) {
    TErgoluxFileNameConstructor constructor;
    const std::string expected =
        "<yy>           \t:\tyear\r"
        "<mm>           \t:\tmonth\r"
        "<dd>           \t:\tday\r"
        "<hh>           \t:\thour\r"
        "<min>          \t:\tminute\r"
        "<ss>           \t:\tsecond\r"
        "<model>        \t:\tlaser model\r"
        "<serial>       \t:\tlaser serial number\r"
        "<name>         \t:\tName of measurement\r"
        "<engineer>     \t:\tengineer\r";
    // Each line pads its placeholder to fifteen characters, then has tab, colon, tab and the
    // description, and ends with a carriage return, not a newline.
    EXPECT_EQ(constructor.VariablesHelpText(), expected);
}

}  // namespace
}  // namespace ergolux
