#!/usr/bin/python3
"""Prints what a test needs to know about an exported workbook, one fact per line:
sheet names, row count, the widths of columns A and B in characters, and each listed row's cells
as value and bold flag. Reads ".xls" with xlrd and ".xlsx" with openpyxl, so the writers are
checked by independent readers.

usage: read_workbook.py [--sheet NAME] FILE ROW [ROW ...]
  (1-based row numbers; -1 is the last row; the first sheet unless NAME is given)
"""
import sys


def cell_text(value):
    if isinstance(value, float):
        return repr(value)
    return str(value)


def read_xls(path, rows, name):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_name(name) if name else book.sheet_by_index(0)
    print("sheets=" + ",".join(book.sheet_names()))
    print("rows=%d" % sheet.nrows)
    widths = [sheet.colinfo_map[c].width / 256 if c in sheet.colinfo_map else None for c in (0, 1)]
    print("widths=%s,%s" % tuple(widths))
    for r in rows:
        index = sheet.nrows - 1 if r == -1 else r - 1
        cells = []
        for c in range(sheet.ncols):
            cell = sheet.cell(index, c)
            font = book.font_list[book.xf_list[cell.xf_index].font_index]
            kind = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number"}.get(cell.ctype, "other")
            cells.append("%s:%s:%s" % (kind, cell_text(cell.value), "bold" if font.bold else "plain"))
        print("row%d=%s" % (r, "|".join(cells)))


def read_xlsx(path, rows, name):
    import openpyxl
    book = openpyxl.load_workbook(path)
    sheet = book[name] if name else book.worksheets[0]
    print("sheets=" + ",".join(book.sheetnames))
    print("rows=%d" % sheet.max_row)
    # One <col> element may cover several columns; openpyxl files it under the first.
    def width(column):
        for dim in sheet.column_dimensions.values():
            if dim.min is not None and dim.min <= column <= dim.max:
                return float(dim.width)
        return None
    print("widths=%s,%s" % (width(1), width(2)))
    for r in rows:
        index = sheet.max_row if r == -1 else r
        cells = []
        for c in range(1, sheet.max_column + 1):
            cell = sheet.cell(row=index, column=c)
            kind = {"s": "text", "n": "number"}.get(cell.data_type, "other")
            if cell.value is None:  # an empty cell, as xlrd reports one
                kind = "other"
            value = float(cell.value) if kind == "number" else ("" if cell.value is None else cell.value)
            cells.append("%s:%s:%s" % (kind, cell_text(value), "bold" if cell.font.b else "plain"))
        print("row%d=%s" % (r, "|".join(cells)))


def main():
    args = sys.argv[1:]
    name = None
    if args[:1] == ["--sheet"]:
        name, args = args[1], args[2:]
    path = args[0]
    rows = [int(a) for a in args[1:]]
    (read_xlsx if path.endswith(".xlsx") else read_xls)(path, rows, name)


if __name__ == "__main__":
    main()
