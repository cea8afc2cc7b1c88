/*
 * Writes workbooks with TXlsWriter into temporary files and reads them back with the external
 * reader from workbook_reader.h. That reader reports sheet names, the row count, column widths,
 * and each cell's kind, value and boldness. The tests cover wide text, gaps, long sheet names, a
 * second sheet, and the order and bound rules that make writes throw.
 */
#include "output/xls_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "workbook_reader.h"

namespace ergolux {
namespace {

namespace fs = std::filesystem;
using test::ReadWorkbook;

// Text beyond Latin-1 takes the 16-bit string form, skipped cells and columns stay empty, and a
// sheet name longer than the format's 31 characters is cut.
TEST(XlsWriter, WideTextGapsAndLongSheetNameReadBack) {
    // The process id in the name keeps concurrent test runs from writing the same file.
    const fs::path file = fs::temp_directory_path() / ("ergolux-xls-" + std::to_string(::getpid()) + ".xls");
    TXlsWriter sheet("A sheet name that is far too long for the format");
    sheet.WriteText(0, 0, "\xCE\xA9 ohm \xE2\x82\xAC", true);  // Ω ohm €
    // Row 2, column 1 becomes the reader's row 3; row 1 and the cell before this one are never
    // written and read back as empty.
    sheet.WriteNumber(2, 1, -1.5e-7);
    const auto bytes = sheet.Build();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The reader counts rows from 1, so "1 3" asks for rows 0 and 2 as written; no width was set,
    // so both widths read None.
    EXPECT_EQ(ReadWorkbook(file, "1 3"),
              "sheets=A sheet name that is far too lo\n"  // 31 characters
              "rows=3\n"
              "widths=None,None\n"
              "row1=text:\xCE\xA9 ohm \xE2\x82\xAC:bold|other::plain\n"
              "row3=other::plain|number:-1.5e-07:plain\n");
    // EXPECT_EQ does not abort, so the file is removed even when the check fails.
    fs::remove(file);
}

// A second sheet has cells and widths of its own, from its own first row; the first sheet is
// read as it was written.
TEST(XlsWriter, SecondSheetReadsBackBesideTheFirst) {
    const fs::path file = fs::temp_directory_path() / ("ergolux-xls2-" + std::to_string(::getpid()) + ".xls");
    TXlsWriter book("Measurement");
    // Columns 0 through 1 get width 18, read back as 18.0 for both.
    book.SetColumnWidth(0, 1, 18);
    book.WriteText(0, 0, "Time", true);
    book.WriteNumber(1, 1, 12.5);
    book.WriteNumber(2, 1, 13.5);
    // After AddSheet, widths and cells go to the new sheet, and the first sheet's cells above stay
    // as written.
    book.AddSheet("Stability");
    book.SetColumnWidth(0, 0, 30);
    book.WriteText(0, 0, "Mean", true);
    book.WriteNumber(0, 1, 13.0);
    book.WriteText(0, 2, "\u00b5J");
    const auto bytes = book.Build();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(ReadWorkbook(file, "1 3"),
              "sheets=Measurement,Stability\nrows=3\nwidths=18.0,18.0\n"
              "row1=text:Time:bold|other::plain\nrow3=other::plain|number:13.5:plain\n");
    EXPECT_EQ(ReadWorkbook(file, "1", "Stability"),
              "sheets=Measurement,Stability\nrows=1\nwidths=30.0,None\n"
              "row1=text:Mean:bold|number:13.0:plain|text:\u00b5J:plain\n");
    fs::remove(file);
}

TEST(XlsWriter, RejectsCellsOutOfOrderOrBeyondTheSheet) {
    TXlsWriter sheet("S");
    sheet.WriteNumber(1, 1, 1.0);
    // Writing the same cell twice, or a row above the last one written, breaks the write order and
    // throws logic_error; a row or column at the limit throws out_of_range instead.
    EXPECT_THROW(sheet.WriteNumber(1, 1, 2.0), std::logic_error);
    EXPECT_THROW(sheet.WriteNumber(0, 5, 2.0), std::logic_error);
    EXPECT_THROW(sheet.WriteNumber(TXlsWriter::MaxRows, 0, 2.0), std::out_of_range);
    EXPECT_THROW(sheet.WriteText(2, TXlsWriter::MaxColumns, "x"), std::out_of_range);
    // The failed writes left the sheet usable, and the last allowed row is still accepted.
    EXPECT_NO_THROW(sheet.WriteNumber(TXlsWriter::MaxRows - 1, 0, 2.0));
}

}  // namespace
}  // namespace ergolux
