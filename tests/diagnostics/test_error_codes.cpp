/*
 * Pins down the exact text ErrorText gives for a code: "Errorcode: ", the number, one space, then
 * the table's text, copied byte for byte, including its spelling and any trailing space. Codes
 * with an empty entry and codes outside the table, negative ones included, give just the number
 * followed by the space.
 */
#include "diagnostics/error_codes.h"

#include <gtest/gtest.h>

namespace {

struct CodeCase {
    int code;
    const char* expected;
};

class ErrorTextTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ErrorTextTest, GivesPrefixCodeSpaceAndTableText) {
    // ErrorText is called on a const object, so looking up a code must not need to change the
    // object.
    const ergolux::TErrorCodes codes;
    EXPECT_EQ(codes.ErrorText(GetParam().code), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTextTest,
    ::testing::Values(
        CodeCase{0, "Errorcode: 0 Qor Internal Error"},
        CodeCase{1, "Errorcode: 1 Division by zero! Parametername: "},  // trailing space kept
        CodeCase{9, "Errorcode: 9 Failed to load library."},
        CodeCase{35, "Errorcode: 35 You need to have Acrobat Reader installed on your system."},
        CodeCase{36, "Errorcode: 36 Cannot find manual file."},
        CodeCase{41, "Errorcode: 41 In MiscTools during seperate itemsextended."},
        CodeCase{81, "Errorcode: 81 During receiving Data from TCP Port."},
        CodeCase{500, "Errorcode: 500 actPrintAllExecute"}, CodeCase{543, "Errorcode: 543 Execute"},
        CodeCase{546, "Errorcode: 546 Execute"}, CodeCase{551, "Errorcode: 551 HandleMessage : ErrMsg empfangen"},
        CodeCase{559, "Errorcode: 559 EOutOfResources"}, CodeCase{1003, "Errorcode: 1003 No data available for saving"},
        CodeCase{1062,
                 "Errorcode: 1062 In DatabaseCSV: Not all columns have the same number of rows. "
                 "Maximum is returned"},
        // Explicitly empty entries and codes outside the table: code and one trailing space.
        CodeCase{38, "Errorcode: 38 "}, CodeCase{503, "Errorcode: 503 "}, CodeCase{2000, "Errorcode: 2000 "},
        CodeCase{2001, "Errorcode: 2001 "}, CodeCase{2002, "Errorcode: 2002 "}, CodeCase{5000, "Errorcode: 5000 "},
        CodeCase{-1, "Errorcode: -1 "}));

}  // namespace
