#include "output/kiv_export.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "data/energy.h"
#include "data/format_settings.h"
#include "data/replacing_file.h"
#include "output/export_format.h"
#include "output/xls_writer.h"

namespace ergolux {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTimeHeader = "Time";
constexpr const char* kEnergyHeader = "Energy [\xC2\xB5J]";
constexpr double kColumnWidth = 18.0;
constexpr const char* kSheetName = "Measurement";

constexpr const char* kOverwriteQuestion = "File already exists, overwrite?";
constexpr const char* kFileError = "File error. Is the file already opened by another program?";

std::string TooManyValuesText(std::int32_t limit) {
    const std::string n = std::to_string(limit);
    return "The measurement has more than " + n +
           " values, which is the maximum number of values Excel can handle. It is recommended to "
           "export to a *.txt file and do any further analysis with a software other than Excel. "
           "Do you wish to export to Excel anyway? Only the first " +
           n + " values will be exported. ";
}

// The time column of the spreadsheets: the time of day without milliseconds.
std::string TimeText(double dayNumber) {
    char buffer[16];
    return std::string(buffer, FormatTimeOfDay(dayNumber, buffer, false));
}

std::size_t CheckedCount(std::span<const float> energies, std::span<const double> times) {
    if (energies.size() != times.size()) throw std::invalid_argument("energies and times differ in length");
    return energies.size();
}

// Where an existing file can be replaced: it is no folder and its folder lets us create and
// rename files.
bool CanReplace(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return false;
    const fs::path p(path);
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

TKivExport::TKivExport(const TEnergy& series) : series_(series) {
    ExportDialog.name = DialogName;
    ExportDialog.filter = Filter;
    ExportDialog.filterIndex = TextFile;
}

std::string TKivExport::WithExtension(const std::string& path, std::string_view ext) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) dot = path.size();  // none, or a hidden file's dot
    if (std::string_view(path).substr(dot) == ext) return path;
    return path.substr(0, dot) + std::string(ext);
}

bool TKivExport::Execute(IUserInterface& ui) {
    const FileDialogAnswer answer = ui.ChooseSaveFile(ExportDialog);
    if (!answer.accepted || answer.path.empty()) return false;

    const int kind =
        (answer.filterIndex == ExcelFile || answer.filterIndex == ExcelWorkbook) ? answer.filterIndex : TextFile;
    const char* ext = kind == ExcelFile ? ".xls" : kind == ExcelWorkbook ? ".xlsx" : ".txt";
    ExportFileName = WithExtension(answer.path, ext);

    std::error_code ec;
    if (fs::exists(fs::symlink_status(ExportFileName, ec))) {
        if (ui.Ask("Confirm", kOverwriteQuestion, DialogButtons::YesNo, DialogIcon::Confirmation) != DialogResult::Yes)
            return false;
        // The old file stays until the new one is complete; here we only make sure it can go.
        if (!CanReplace(ExportFileName)) {
            ui.ShowMessage("Error", kFileError, DialogIcon::Error);
            return false;
        }
    }

    try {
        switch (kind) {
            case ExcelFile:
                return ExportToExcelFile(ui);
            case ExcelWorkbook:
                return ExportToWorkbookFile(ui);
            default:
                ExportToTextFile();
                return true;
        }
    } catch (const std::exception& e) {
        ui.ShowMessage("Error", e.what(), DialogIcon::Error);
    } catch (...) {
        ui.ShowMessage("Error", "Unknown error!", DialogIcon::Error);
    }
    return false;
}

void TKivExport::ExportToTextFile() {
    const auto n = static_cast<std::size_t>(std::max(series_.Count(), 0));
    WriteTextFile(ExportFileName, series_.Energies().first(n), series_.Times().first(n),
                  FormatSettings::DecimalSeparator());
}

bool TKivExport::ConfirmTooManyValues(IUserInterface& ui, std::int64_t count, std::int32_t limit) {
    if (count < limit) return true;
    return ui.Ask("Confirm", TooManyValuesText(limit), DialogButtons::YesNo, DialogIcon::Information) ==
           DialogResult::Yes;
}

bool TKivExport::ExportToExcelFile(IUserInterface& ui) {
    if (!ConfirmTooManyValues(ui, series_.Count(), MaxExcelValues)) return false;
    // Counted after the question: pulses may have arrived while it was open.
    const auto n = static_cast<std::size_t>(std::clamp(series_.Count(), 0, MaxExcelValues));
    std::string rowError;
    WriteExcelFile(ExportFileName, series_.Energies().first(n), series_.Times().first(n), &rowError);
    if (!rowError.empty()) ui.ShowMessage("Error", "Error: " + rowError, DialogIcon::Error);
    return true;
}

bool TKivExport::ExportToWorkbookFile(IUserInterface& ui) {
    if (!ConfirmTooManyValues(ui, series_.Count(), MaxWorkbookValues)) return false;
    const auto n = static_cast<std::size_t>(std::clamp(series_.Count(), 0, MaxWorkbookValues));
    std::string rowError;
    WriteWorkbookFile(ExportFileName, series_.Energies().first(n), series_.Times().first(n), &rowError);
    if (!rowError.empty()) ui.ShowMessage("Error", "Error: " + rowError, DialogIcon::Error);
    return true;
}

void TKivExport::WriteTextFile(const std::string& path, std::span<const float> energies, std::span<const double> times,
                               char decimalSeparator) {
    const std::size_t n = CheckedCount(energies, times);
    TReplacingFile file(path);
    // One line is at most 12 + 1 + 32 + 2 characters; the buffer is written whenever it may not
    // hold another.
    constexpr std::size_t kBufferSize = 1 << 20;
    constexpr std::size_t kMaxLine = 64;
    std::vector<char> buffer(kBufferSize);
    char* const begin = buffer.data();
    char* p = begin;
    for (std::size_t i = 0; i < n; ++i) {
        p = FormatTimeOfDay(times[i], p);
        *p++ = ';';
        p = FormatEnergy(energies[i], decimalSeparator, p);
        *p++ = '\r';
        *p++ = '\n';
        if (static_cast<std::size_t>(p - begin) > kBufferSize - kMaxLine) {
            file.Write(begin, static_cast<std::size_t>(p - begin));
            p = begin;
        }
    }
    file.Write(begin, static_cast<std::size_t>(p - begin));
    file.Commit();
}

void TKivExport::WriteExcelFile(const std::string& path, std::span<const float> energies, std::span<const double> times,
                                std::string* rowError) {
    const std::size_t n = std::min<std::size_t>(CheckedCount(energies, times), MaxExcelValues);
    TXlsWriter sheet(kSheetName);
    sheet.SetColumnWidth(0, 1, kColumnWidth);
    sheet.WriteText(0, 0, kTimeHeader, true);
    sheet.WriteText(0, 1, kEnergyHeader, true);
    try {
        for (std::size_t i = 0; i < n; ++i) {
            const int row = static_cast<int>(i) + 1;
            sheet.WriteText(row, 0, TimeText(times[i]));
            sheet.WriteNumber(row, 1, energies[i]);
        }
    } catch (const std::exception& e) {
        if (rowError) *rowError = e.what();
    }
    const std::vector<std::byte> bytes = sheet.Build();
    TReplacingFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

void TKivExport::WriteWorkbookFile(const std::string& path, std::span<const float> energies,
                                   std::span<const double> times, std::string* rowError) {
    const std::size_t n = std::min<std::size_t>(CheckedCount(energies, times), MaxWorkbookValues);
    TReplacingFile file(path);
    file.CloseTemp();

    // Constant-memory mode: each row goes to a temporary file as soon as the next one starts, so
    // memory stays flat however long the measurement is.
    std::string tmpdir;
    if (const char* t = std::getenv("TMPDIR"); t && *t) tmpdir = t;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.empty() ? nullptr : tmpdir.data();
    lxw_workbook* workbook = workbook_new_opt(file.TempPath().c_str(), &options);
    if (!workbook) throw std::runtime_error("Cannot create workbook <" + path + ">");
    struct Closer {
        lxw_workbook* wb;
        ~Closer() {
            if (wb) workbook_close(wb);
        }  // an abandoned workbook still frees its memory
    } closer{workbook};

    lxw_worksheet* sheet = workbook_add_worksheet(workbook, kSheetName);
    lxw_format* bold = workbook_add_format(workbook);
    if (!sheet || !bold) throw std::runtime_error("Cannot create workbook <" + path + ">");
    format_set_bold(bold);
    worksheet_set_column(sheet, 0, 1, kColumnWidth, nullptr);
    worksheet_write_string(sheet, 0, 0, kTimeHeader, bold);
    worksheet_write_string(sheet, 0, 1, kEnergyHeader, bold);

    char text[16];
    for (std::size_t i = 0; i < n; ++i) {
        const auto row = static_cast<lxw_row_t>(i + 1);
        *FormatTimeOfDay(times[i], text, false) = '\0';
        lxw_error error = worksheet_write_string(sheet, row, 0, text, nullptr);
        if (error == LXW_NO_ERROR) error = worksheet_write_number(sheet, row, 1, energies[i], nullptr);
        if (error != LXW_NO_ERROR) {
            if (rowError) *rowError = lxw_strerror(error);
            break;
        }
    }

    closer.wb = nullptr;
    const lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR) throw std::runtime_error(std::string(lxw_strerror(error)) + " <" + path + ">");
    file.Commit();
}

}  // namespace ergolux
