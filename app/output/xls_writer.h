#pragma once
// A small writer of Excel 97-2003 workbooks (BIFF8 inside a compound document), enough for one
// worksheet of text and number cells with a bold header font and column widths. The whole
// workbook is built in memory: a full sheet of 65536 rows with two cells each stays below 3 MB.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ergolux {

class TXlsWriter {
public:
    // The row limit of the format (rows 0..65535).
    static constexpr int MaxRows = 65536;
    static constexpr int MaxColumns = 256;

    explicit TXlsWriter(std::string sheetName);

    // Width of columns first..last in characters of the default font.
    void SetColumnWidth(int firstColumn, int lastColumn, double widthInCharacters);

    // Cells must be written in row order (rows never decrease); within a row in column order.
    // Text is UTF-8. Throws std::out_of_range for a cell beyond the format's limits and
    // std::logic_error for a cell written out of order.
    void WriteText(int row, int column, std::string_view utf8, bool bold = false);
    void WriteNumber(int row, int column, double value, bool bold = false);

    // The finished file: a compound document with one stream "Workbook".
    std::vector<std::byte> Build() const;

private:
    struct ColumnInfo {
        int first;
        int last;
        std::uint16_t width;  // 1/256 of a character
    };

    void BeginCell(int row, int column);

    std::string sheetName_;
    std::vector<ColumnInfo> columns_;
    std::vector<std::byte> cells_;  // the sheet's cell records, already encoded
    int lastRow_ = -1;
    int lastColumn_ = -1;
    int maxColumn_ = -1;
};

}  // namespace ergolux
