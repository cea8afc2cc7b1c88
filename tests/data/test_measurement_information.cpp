/*
 * Tests TMeasurementInformation's persistence through IniDocument, along with the ini helpers it
 * relies on. Records are written with SaveToIni into a MeasurementInfo section and read back with
 * LoadFromIni, either from the same document or after a ToText and Parse round trip. The tests pin
 * the key order, line endings and decimals, the defaults for missing or unreadable values, the
 * remark encoding, and the fact that Assign copies only persisted fields. The remaining tests
 * cover IniDocument parsing and section merging, linear-time reading of many sections, float
 * formatting and parsing, and UTF-8 or Windows-1252 decoding.
 */
#include "data/measurement_information.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/ini_document.h"

namespace ergolux {
namespace {

// Every persisted field gets a value unlike its read default (AutoCursor false, counter 5000), and
// Remarks holds a CRLF, so a lost or mangled field shows in a round trip.
TMeasurementInformation filledRecord() {
    TMeasurementInformation r;
    r.NameOfMeasurement = "Run 7";
    r.LaserModel = "Q-Switch 3";
    r.LaserSerialNumber = "SN-42";
    r.SpecifiedEnergy = 12.5;
    r.SpecifiedDeviation = 2.25;
    r.Engineer = "M\xC3\xBCller";
    r.Remarks = "first line\r\nsecond line";
    r.UsedKivSerialNumber = "KIV-0815";
    r.UsedScalingFactor = 1.0375;
    r.LeftCursorPosition = 3;
    r.RightCursorPosition = 250;
    r.AutoStopCounter = 5000;
    r.AutoStopMode = 2;
    r.AutoCursor = false;
    return r;
}

TEST(MeasurementInformation, WritesTheFourteenKeysInOrderWithPointDecimals) {
    IniDocument ini;
    ASSERT_TRUE(filledRecord().SaveToIni(&ini));
    // The key order is fixed, both AutoStop keys are spelled with a space, the bool is written as
    // 0, every line ends in CRLF and the section closes with a blank line.
    EXPECT_EQ(ini.ToText(),
              "[MeasurementInfo]\r\n"
              "NameOfMeasurement=Run 7\r\n"
              "LaserModel=Q-Switch 3\r\n"
              "LaserSerialNumber=SN-42\r\n"
              "SpecifiedEnergy=12.5\r\n"
              "SpecifiedDeviation=2.25\r\n"
              "Engineer=M\xC3\xBCller\r\n"
              "Remarks=first line|~second line\r\n"
              "UsedKivSerialNumber=KIV-0815\r\n"
              "UsedScalingFactor=1.0375\r\n"
              "LeftCursorPosition=3\r\n"
              "RightCursorPosition=250\r\n"
              "AutoStop Counter=5000\r\n"
              "AutoStop Mode=2\r\n"
              "AutoCursor=0\r\n"
              "\r\n");
}

// The panel shows modes 0, 1 and 2 and the acquisition acts on them: any other number in a file
// is read as one of them (Off), so that both agree.
TEST(MeasurementInformation, AutoStopModeOutsideTheThreeModesIsOff) {
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 0},
                                                 {"200", 0}, {"257", 0}, {"-1", 0}, {"x", 0}};
    // 257 would read as 1 if cut to a byte, yet it reads as Off, so the full number is checked
    // against the three modes.
    for (const auto& [stored, mode] : cases) {
        SCOPED_TRACE(stored);
        IniDocument ini;
        ini.Parse(std::string("[MeasurementInfo]\r\nAutoStop Mode=") + stored + "\r\n");
        TMeasurementInformation r;
        ASSERT_TRUE(r.LoadFromIni(&ini));
        EXPECT_EQ(r.AutoStopMode, mode);
    }
}

TEST(MeasurementInformation, RoundTripsEveryPersistedField) {
    IniDocument ini;
    ASSERT_TRUE(filledRecord().SaveToIni(&ini));
    IniDocument reread;
    // Reading back from the text rather than the same document sends every value through
    // formatting and parsing, and the doubles are compared exactly, so 1.0375 and 2.25 must
    // survive the written digits.
    reread.Parse(ini.ToText());
    TMeasurementInformation r;
    ASSERT_TRUE(r.LoadFromIni(&reread));
    const TMeasurementInformation w = filledRecord();
    EXPECT_EQ(r.NameOfMeasurement, w.NameOfMeasurement);
    EXPECT_EQ(r.LaserModel, w.LaserModel);
    EXPECT_EQ(r.LaserSerialNumber, w.LaserSerialNumber);
    EXPECT_EQ(r.SpecifiedEnergy, w.SpecifiedEnergy);
    EXPECT_EQ(r.SpecifiedDeviation, w.SpecifiedDeviation);
    EXPECT_EQ(r.Engineer, w.Engineer);
    EXPECT_EQ(r.Remarks, w.Remarks);
    EXPECT_EQ(r.UsedKivSerialNumber, w.UsedKivSerialNumber);
    EXPECT_EQ(r.UsedScalingFactor, w.UsedScalingFactor);
    EXPECT_EQ(r.LeftCursorPosition, w.LeftCursorPosition);
    EXPECT_EQ(r.RightCursorPosition, w.RightCursorPosition);
    EXPECT_EQ(r.AutoStopCounter, w.AutoStopCounter);
    EXPECT_EQ(r.AutoStopMode, w.AutoStopMode);
    EXPECT_EQ(r.AutoCursor, w.AutoCursor);
}

// The pulses lost while recording: a key after the fourteen only when there were any, so that a
// record without losses is written exactly as before (the test above).
TEST(MeasurementInformation, DroppedPulsesAreKeptOnlyWhenThereWereAny) {
    TMeasurementInformation lossy = filledRecord();
    lossy.DroppedPulses = 3000000000;  // beyond 32 bits: a long run at a high rate
    IniDocument ini;
    ASSERT_TRUE(lossy.SaveToIni(&ini));
    const std::string text = ini.ToText();
    // The key follows AutoCursor directly and comes before the blank line that closes the section,
    // and its value exceeds 32 bits yet reads back whole.
    EXPECT_NE(text.find("AutoCursor=0\r\nDroppedPulses=3000000000\r\n\r\n"), std::string::npos) << text;
    TMeasurementInformation r;
    ASSERT_TRUE(r.LoadFromIni(&ini));
    EXPECT_EQ(r.DroppedPulses, 3000000000);

    // Saving a record without losses into a document that held the key removes it.
    r.DroppedPulses = 0;
    ASSERT_TRUE(r.SaveToIni(&ini));
    EXPECT_EQ(ini.ToText().find("DroppedPulses"), std::string::npos);

    // Empty, non-numeric, negative and trailing-garbage values all reset the preset 99 to 0 rather
    // than keeping it; only the space-padded 7 is read, because surrounding spaces are trimmed.
    for (const char* stored : {"", "many", "-5", "12x", " 7 "}) {
        IniDocument doc;
        doc.Parse(std::string("[MeasurementInfo]\r\nDroppedPulses=") + stored + "\r\n");
        TMeasurementInformation read;
        read.DroppedPulses = 99;
        ASSERT_TRUE(read.LoadFromIni(&doc));
        EXPECT_EQ(read.DroppedPulses, std::string(stored) == " 7 " ? 7 : 0) << stored;
    }

    // A copy of the record holds none of the pulses, so none of their losses either.
    TMeasurementInformation copy;
    copy.Assign(lossy);
    EXPECT_EQ(copy.DroppedPulses, 0);
}

TEST(MeasurementInformation, MissingKeysTakeTheirReadDefaults) {
    IniDocument ini;
    ini.Parse("[MeasurementInfo]\nNameOfMeasurement=x\n");
    TMeasurementInformation r;
    // Constructor defaults and read defaults differ: a fresh record holds 0 and false, while keys
    // missing from the file load as 1000 and true. LF-only line endings parse too.
    EXPECT_EQ(r.AutoStopCounter, 0);
    EXPECT_FALSE(r.AutoCursor);
    ASSERT_TRUE(r.LoadFromIni(&ini));
    EXPECT_EQ(r.NameOfMeasurement, "x");
    EXPECT_EQ(r.AutoStopCounter, 1000);
    EXPECT_TRUE(r.AutoCursor);
    EXPECT_EQ(r.SpecifiedEnergy, 0.0);
    EXPECT_EQ(r.AutoStopMode, 0);
}

TEST(MeasurementInformation, UnreadableNumbersTakeDefaultsAndBothDecimalSeparatorsRead) {
    IniDocument ini;
    ini.Parse(
        "[MeasurementInfo]\r\n"
        "SpecifiedEnergy=12,5\r\n"  // written by a run with the decimal comma
        "SpecifiedDeviation=abc\r\n"
        "UsedScalingFactor=1.5.2\r\n"
        "LeftCursorPosition=7x\r\n"
        "AutoStop Counter=99999999999\r\n"
        "AutoCursor=2\r\n");
    TMeasurementInformation r;
    r.LoadFromIni(&ini);
    // Each bad value falls back on its own: the comma decimal reads as 12.5, the other doubles and
    // LeftCursorPosition drop to 0, the counter past the 32-bit range takes its read default 1000,
    // and 2 for AutoCursor reads as true.
    EXPECT_EQ(r.SpecifiedEnergy, 12.5);
    EXPECT_EQ(r.SpecifiedDeviation, 0.0);
    EXPECT_EQ(r.UsedScalingFactor, 0.0);
    EXPECT_EQ(r.LeftCursorPosition, 0);
    EXPECT_EQ(r.AutoStopCounter, 1000);
    EXPECT_TRUE(r.AutoCursor);
}

TEST(MeasurementInformation, RemarksLineBreaksAreEncoded) {
    struct Case {
        const char* remarks;
        const char* stored;
        const char* readBack;
    };
    // Encoding turns each CRLF, LF or lone CR into |~, and decoding always gives CRLF, so a stored
    // |~ cannot be told apart from a written break.
    const Case cases[] = {
        {"a\r\nb", "a|~b", "a\r\nb"},
        {"a\nb\rc", "a|~b|~c", "a\r\nb\r\nc"},  // lone breaks must not end the ini line
        {"a|~b", "a|~b", "a\r\nb"},             // a stored "|~" comes back as a line break
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TMeasurementInformation::EncodeRemarks(c.remarks), c.stored) << c.remarks;
        EXPECT_EQ(TMeasurementInformation::DecodeRemarks(c.stored), c.readBack) << c.stored;
    }
}

TEST(MeasurementInformation, LineBreaksInOtherFieldsCannotInjectKeys) {
    TMeasurementInformation w;
    w.NameOfMeasurement = "x\r\nAutoStop Mode=2";
    IniDocument ini;
    w.SaveToIni(&ini);
    IniDocument reread;
    reread.Parse(ini.ToText());
    TMeasurementInformation r;
    r.LoadFromIni(&reread);
    EXPECT_EQ(r.AutoStopMode, 0);
    // In other fields CR and LF each become a space, hence the two spaces, so the would-be key
    // stays inside the name and the mode keeps its default 0.
    EXPECT_EQ(r.NameOfMeasurement, "x  AutoStop Mode=2");
}

TEST(MeasurementInformation, AssignCopiesPersistedFieldsOnly) {
    TMeasurementInformation target;
    target.FileName = "/data/run1.kiv";
    target.ShotCounter = 17;
    target.SeriesColor = 0x123456;
    TMeasurementInformation source = filledRecord();
    source.FileName = "/other.kiv";
    source.ShotCounter = 3;
    // FileName, ShotCounter and SeriesColor keep the target's values; SeriesColor is unsigned,
    // hence the u literal.
    target.Assign(source);
    EXPECT_EQ(target.FileName, "/data/run1.kiv");
    EXPECT_EQ(target.ShotCounter, 17);
    EXPECT_EQ(target.SeriesColor, 0x123456u);
    EXPECT_EQ(target.Remarks, source.Remarks);
    EXPECT_EQ(target.AutoStopMode, 2);
}

TEST(MeasurementInformation, NullIniIsRefused) {
    TMeasurementInformation r = filledRecord();
    // A null document makes both calls return false, and the failed load leaves the record as it
    // was.
    EXPECT_FALSE(r.LoadFromIni(nullptr));
    EXPECT_EQ(r.NameOfMeasurement, "Run 7");
    EXPECT_FALSE(r.SaveToIni(nullptr));
}

TEST(MeasurementInformation, SavingIntoABoundDocumentFlushesTheWholeFile) {
    // The process id in the directory name keeps concurrent test runs apart.
    const auto dir = std::filesystem::temp_directory_path() / ("ergolux-info-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "kivSettings.ini").string();
    IniDocument settings(file);
    settings.WriteInteger("Options", "ConnectMode", 2);
    // A document built with a path is bound to that file, and SaveToIni writes the whole file, so
    // the Options key set only in memory beforehand reaches the disk.
    ASSERT_TRUE(filledRecord().SaveToIni(&settings));
    IniDocument reread(file);
    ASSERT_TRUE(reread.ReadFile());
    EXPECT_EQ(reread.ReadInteger("Options", "ConnectMode", 0), 2);
    EXPECT_EQ(reread.ReadString("MeasurementInfo", "LaserModel", ""), "Q-Switch 3");
    std::filesystem::remove_all(dir);
}

// --- the ini text and its numbers ---------------------------------------------------------

TEST(IniDocument, ParsesLfAndCrLfCaseInsensitivelyAndKeepsOrder) {
    IniDocument ini;
    // The output drops the comment and the leading bytes, trims the padded key and value, merges
    // [ONE] into the first spelling, keeps each key's own case and writes CRLF with a blank line
    // after each section.
    ini.Parse("\xEF\xBB\xBF; comment\n[One]\r\nB = 2 \r\na=1\n\n[two]\nx=\n[ONE]\nc=3\n");
    EXPECT_EQ(ini.ReadString("one", "b", "?"), "2");
    EXPECT_EQ(ini.ReadString("ONE", "A", "?"), "1");
    EXPECT_EQ(ini.ReadString("One", "c", "?"), "3");
    // An empty value is present and reads as empty, unlike a missing key, which returns the
    // default.
    EXPECT_EQ(ini.ReadString("Two", "x", "?"), "");
    EXPECT_EQ(ini.ReadString("Two", "y", "?"), "?");
    EXPECT_EQ(ini.Keys("One"), (std::vector<std::string>{"B", "a", "c"}));
    EXPECT_EQ(ini.ToText(), "[One]\r\nB=2\r\na=1\r\nc=3\r\n\r\n[two]\r\nx=\r\n\r\n");
}

// A text of 300,000 distinct section lines (as a damaged or hostile measurement file may hold)
// reads in time linear in its size: looking each section up by scanning the ones before took
// minutes. Sections still merge without regard to case, and erasing keeps lookups right.
TEST(IniDocument, ManySectionsReadInLinearTime) {
    std::string text;
    for (int i = 0; i < 300000; ++i) text += "[s" + std::to_string(i) + "]\r\n";
    text += "[MeasurementInfo]\r\nEngineer=Ann\r\n[S7]\r\nk=v\r\n[measurementinfo]\r\nLaserModel=L5\r\n";
    IniDocument ini;
    ini.Parse(text);
    // 300000 numbered sections plus one MeasurementInfo make 300001, because [S7] and
    // [measurementinfo] join sections that already exist.
    EXPECT_EQ(ini.Sections().size(), 300001u);
    EXPECT_EQ(ini.ReadString("s7", "K", ""), "v");
    TMeasurementInformation info;
    ASSERT_TRUE(info.LoadFromIni(&ini));
    EXPECT_EQ(info.Engineer, "Ann");
    EXPECT_EQ(info.LaserModel, "L5");
    // After the erase the remaining sections still resolve in any letter case, including
    // MeasurementInfo further down.
    ini.EraseSection("S0");
    ini.DeleteKey("S7", "k");
    EXPECT_FALSE(ini.SectionExists("s0"));
    EXPECT_FALSE(ini.ValueExists("s7", "k"));
    EXPECT_EQ(ini.ReadString("MEASUREMENTINFO", "engineer", ""), "Ann");
    EXPECT_EQ(ini.Sections().size(), 300000u);
}

TEST(IniDocument, FloatsAreWrittenInGeneralFormatWithAPoint) {
    struct Case {
        double value;
        const char* text;
    };
    // Up to 15 significant digits, an upper-case E with no plus sign or padded exponent, fixed
    // form for 0.00001 and the fifteen-digit integer, and exponent form for 1.5E-7 and 1E15.
    const Case cases[] = {
        {0.0, "0"},
        {12.5, "12.5"},
        {-3.0, "-3"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {0.00001, "0.00001"},
        {1.5e-7, "1.5E-7"},
        {1e15, "1E15"},
        {123456789012345.0, "123456789012345"},
        {2.0 / 3.0 * 1000, "666.666666666667"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFloatGeneral(c.value), c.text) << c.value;
        // Parsing the expected text and the produced text must give the same value; the fallbacks
        // -1 and -2 differ, so a parse failure on either side cannot pass.
        EXPECT_EQ(ParseFloatEitherSeparator(c.text).value_or(-1.0),
                  ParseFloatEitherSeparator(FormatFloatGeneral(c.value)).value_or(-2.0));
    }
    EXPECT_EQ(FormatFloatGeneral(12.5, ','), "12,5");
}

TEST(IniDocument, NumberParsingAcceptsOnlyWholeNumbers) {
    // The whole trimmed text must be one number: either decimal separator is accepted, but
    // grouping, units, empty text and inf are not. ParseInteger likewise rejects inner spaces and
    // 2147483648, one past the largest 32-bit int.
    EXPECT_EQ(ParseFloatEitherSeparator(" 12,5 "), 12.5);
    EXPECT_EQ(ParseFloatEitherSeparator("+1.5E-7"), 1.5e-7);
    EXPECT_FALSE(ParseFloatEitherSeparator("1,234.5"));
    EXPECT_FALSE(ParseFloatEitherSeparator("12.5 kg"));
    EXPECT_FALSE(ParseFloatEitherSeparator(""));
    EXPECT_FALSE(ParseFloatEitherSeparator("inf"));
    EXPECT_EQ(ParseInteger(" -42 "), -42);
    EXPECT_FALSE(ParseInteger("4 2"));
    EXPECT_FALSE(ParseInteger("2147483648"));
}

TEST(IniDocument, DecodesWindows1252WhenNotUtf8) {
    // Valid UTF-8 passes unchanged; otherwise each byte is converted from Windows-1252 to its
    // UTF-8 form.
    EXPECT_EQ(DecodeUtf8OrWindows1252("M\xC3\xBCller"), "M\xC3\xBCller");
    EXPECT_EQ(DecodeUtf8OrWindows1252("M\xFCller \x80 \xB5J"), "M\xC3\xBCller \xE2\x82\xAC \xC2\xB5J");
    EXPECT_EQ(DecodeUtf8OrWindows1252("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xE2\x82\xAC");  // a surrogate is not UTF-8
}

}  // namespace
}  // namespace ergolux
