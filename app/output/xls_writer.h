#pragma once
// A small writer of Excel 97-2003 workbooks (BIFF8 inside a compound document), enough for a few
// worksheets of text and number cells with a bold header font and column widths. The whole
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

    // The workbook's first worksheet, shown when the file is opened.
    explicit TXlsWriter(std::string sheetName);

    // Starts another worksheet after the present one: the calls below write into it from now on.
    void AddSheet(std::string sheetName);

    // Width of columns first..last of the present sheet in characters of the default font.
    void SetColumnWidth(int firstColumn, int lastColumn, double widthInCharacters);

    // Cells of a sheet must be written in row order (rows never decrease); within a row in column
    // order. Text is UTF-8. Throws std::out_of_range for a cell beyond the format's limits and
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
    struct Sheet {
        std::string name;
        std::vector<ColumnInfo> columns;
        std::vector<std::byte> cells;  // the sheet's cell records, already encoded
        int lastRow = -1;
        int lastColumn = -1;
        int maxColumn = -1;
    };

    void BeginCell(int row, int column);

    std::vector<Sheet> sheets_;  // never empty; the last is written into
};

}  // namespace ergolux
