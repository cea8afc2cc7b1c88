/*
 * Loads libxlsxwriter once through TSharedLibrary and binds each needed function, by its exported
 * symbol name, to the matching member pointer. Get and LoadError read the same cached result.
 */
#include "output/lib_xlsx_writer.h"

#include "data/shared_library.h"

namespace ergolux {

namespace {

// Whichever of Get or LoadError runs first triggers the load; later calls reuse its outcome.
const TSharedLibrary::Once<TLibXlsxWriter>& Loaded() {
    return TSharedLibrary::LoadOnce<TLibXlsxWriter>(XLSXWRITER_SONAME);
}

}  // namespace

const TLibXlsxWriter* TLibXlsxWriter::Get() { return Loaded().api; }

const std::string& TLibXlsxWriter::LoadError() { return Loaded().error; }

void TLibXlsxWriter::BindTo(TSharedLibrary& library) {
    // The symbol "lxw_strerror" is bound to the member error_text, not to a member of its own
    // name.
    library.Bind("format_set_bold", format_set_bold)
        .Bind("lxw_strerror", error_text)
        .Bind("workbook_add_format", workbook_add_format)
        .Bind("workbook_add_worksheet", workbook_add_worksheet)
        .Bind("workbook_close", workbook_close)
        .Bind("workbook_new_opt", workbook_new_opt)
        .Bind("worksheet_set_column", worksheet_set_column)
        .Bind("worksheet_write_number", worksheet_write_number)
        .Bind("worksheet_write_string", worksheet_write_string);
}

}  // namespace ergolux
