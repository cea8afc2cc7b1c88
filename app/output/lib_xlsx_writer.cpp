#include "output/lib_xlsx_writer.h"

#include "data/shared_library.h"

namespace ergolux {

namespace {

std::string& Error() {
    static std::string error;
    return error;
}

}  // namespace

const std::string& TLibXlsxWriter::LoadError() { return Error(); }

const TLibXlsxWriter* TLibXlsxWriter::Get() {
    static const TLibXlsxWriter* const loaded = []() -> const TLibXlsxWriter* {
        TSharedLibrary library(XLSXWRITER_SONAME);
        static TLibXlsxWriter api;
        library.Bind("format_set_bold", api.format_set_bold)
            .Bind("lxw_strerror", api.error_text)
            .Bind("workbook_add_format", api.workbook_add_format)
            .Bind("workbook_add_worksheet", api.workbook_add_worksheet)
            .Bind("workbook_close", api.workbook_close)
            .Bind("workbook_new_opt", api.workbook_new_opt)
            .Bind("worksheet_set_column", api.worksheet_set_column)
            .Bind("worksheet_write_number", api.worksheet_write_number)
            .Bind("worksheet_write_string", api.worksheet_write_string);
        Error() = library.Error();
        return library.Loaded() ? &api : nullptr;
    }();
    return loaded;
}

}  // namespace ergolux
