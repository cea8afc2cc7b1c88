#pragma once
// libxlsxwriter, loaded when the first workbook is written: it brings the cryptography library
// along, which every program that reads measurement files would otherwise map and relocate at
// its start.

#include <xlsxwriter.h>

#include <string>

namespace ergolux {

class TSharedLibrary;

class TLibXlsxWriter {
public:
    // The library's functions, or nullptr when it cannot be loaded (LoadError() says why).
    // Loaded once, never unloaded; safe from any thread.
    static const TLibXlsxWriter* Get();
    static const std::string& LoadError();

    decltype(&::format_set_bold) format_set_bold = nullptr;
    decltype(&::lxw_strerror) error_text = nullptr;
    decltype(&::workbook_add_format) workbook_add_format = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::workbook_new_opt) workbook_new_opt = nullptr;
    decltype(&::worksheet_set_column) worksheet_set_column = nullptr;
    decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;

    // Binds the functions above (TSharedLibrary::LoadOnce).
    void BindTo(TSharedLibrary& library);
};

}  // namespace ergolux
