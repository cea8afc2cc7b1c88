#include "output/kiv_export.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "data/energy.h"
#include "data/format_settings.h"
#include "data/lib_archive.h"
#include "data/replacing_file.h"
#include "output/export_format.h"
#include "output/lib_xlsx_writer.h"
#include "output/standard_error_capture.h"
#include "output/xls_writer.h"

namespace ergolux {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTimeHeader = "Time";
constexpr const char* kEnergyHeader = "Energy [\xC2\xB5J]";
constexpr double kColumnWidth = 18.0;
constexpr const char* kSheetName = "Measurement";
constexpr const char* kFiguresSheetName = "Stability";
// The figures sheet: a header row, then label, value (number or text) and unit of each figure.
constexpr const char* kFiguresHeader[] = {"Figure", "Value", "Unit"};
constexpr double kFiguresColumnWidths[] = {24.0, 18.0, 8.0};

// Writes the figures sheet through a writer's two cell functions, text(row, column, text, bold)
// and number(row, column, value).
template <typename Text, typename Number>
void WriteFigures(const TKivExport::Figures& figures, Text text, Number number) {
    for (int c = 0; c < 3; ++c) text(0, c, kFiguresHeader[c], true);
    int row = 1;
    for (const TStabilitySummary::Figure& f : figures) {
        text(row, 0, f.label, false);
        if (!f.text.empty())
            text(row, 1, f.text, false);
        else if (std::isfinite(f.number))
            number(row, 1, f.number);
        else
            text(row, 1, "n/a", false);  // a cell holds finite numbers only
        if (!f.unit.empty()) text(row, 2, f.unit, false);
        ++row;
    }
}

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

// "row N: " for a reason; rows are counted as the spreadsheet shows them, from 1 (the header).
std::string RowText(int row) { return "row " + std::to_string(row + 1) + ": "; }

// A spreadsheet cell holds finite numbers only; NaN or an infinity would make the file unreadable.
double CheckedEnergy(int row, double energy) {
    if (!std::isfinite(energy))
        throw TExportRowError(RowText(row) + "the energy " + std::to_string(energy) + " is not a finite number");
    return energy;
}

// The reason the writer library printed: the text after "System error = " up to the line end.
std::string SystemErrorIn(const std::string& printed) {
    constexpr std::string_view kMark = "System error = ";
    const std::size_t at = printed.rfind(kMark);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + kMark.size();
    const std::size_t end = printed.find_first_of("\r\n", begin);
    return printed.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// What the writer library printed, without its own lines ("[ERROR]...", "[WARNING]..."), whose
// reason the export's failure carries: the rest (another thread's output) goes on to stderr.
std::string WithoutLibraryLines(const std::string& printed) {
    std::string rest;
    for (std::size_t begin = 0; begin < printed.size();) {
        std::size_t end = printed.find('\n', begin);
        end = end == std::string::npos ? printed.size() : end + 1;
        const std::string_view line(printed.data() + begin, end - begin);
        if (!line.starts_with("[ERROR]") && !line.starts_with("[WARNING]")) rest += line;
        begin = end;
    }
    return rest;
}

// libxlsxwriter does not notice when a write of its temporary files fails (a full or size-limited
// temporary folder): it packs a sheet without those rows and reports success. The rows that
// reached the file are counted in its sheet, a piece at a time.
void CheckWorkbookRows(const std::string& file, std::size_t expectedRows) {
    constexpr std::string_view kRowTag = "<row ";
    constexpr std::string_view kEnd = "</worksheet>";
    const TLibArchive* lib = TLibArchive::Get();
    if (!lib)
        throw std::runtime_error("cannot read the workbook back: libarchive cannot be loaded (" +
                                 TLibArchive::LoadError() + ")");
    std::unique_ptr<archive, decltype(lib->read_free)> reader(lib->read_new(), lib->read_free);
    if (!reader) throw std::bad_alloc();
    lib->read_support_format_zip(reader.get());
    if (lib->read_open_filename(reader.get(), file.c_str(), 1 << 16) != ARCHIVE_OK)
        throw std::runtime_error(std::string("cannot read the workbook back: ") + lib->error_string(reader.get()));
    std::size_t rows = 0;
    bool complete = false;
    archive_entry* entry = nullptr;
    while (lib->read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        if (std::string_view(lib->entry_pathname(entry)) != "xl/worksheets/sheet1.xml") continue;
        std::string text;  // the end of the last piece (a tag cut in two), then the new piece
        std::string tail;  // the sheet's last characters
        std::vector<char> piece(1 << 16);
        for (;;) {
            const la_ssize_t n = lib->read_data(reader.get(), piece.data(), piece.size());
            if (n < 0)
                throw std::runtime_error(std::string("cannot read the workbook back: ") +
                                         lib->error_string(reader.get()));
            if (n == 0) break;
            text.append(piece.data(), static_cast<std::size_t>(n));
            for (std::size_t at = text.find(kRowTag); at != std::string::npos; at = text.find(kRowTag, at + 1)) ++rows;
            // Shorter than the tag: nothing counted is counted again.
            text.erase(0, text.size() - std::min(text.size(), kRowTag.size() - 1));
            tail.append(piece.data(), static_cast<std::size_t>(n));
            tail.erase(0, tail.size() - std::min(tail.size(), kEnd.size() + 16));
        }
        while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.pop_back();
        complete = tail.ends_with(kEnd);
    }
    if (rows != expectedRows || !complete)
        throw std::runtime_error("only " + std::to_string(rows) + " of " + std::to_string(expectedRows) +
                                 " rows reached the workbook (its temporary files could not be written)");
}

// The workbook layout through libxlsxwriter, into file. Throws TExportRowError for a row, and
// std::runtime_error with the library's text for the rest.
void WriteWorkbookRows(const std::string& file, std::span<const float> energies, std::span<const double> times,
                       const TKivExport::Figures& figures) {
    // Constant-memory mode: each row goes to a temporary file as soon as the next one starts, so
    // memory stays flat however long the measurement is.
    std::string tmpdir;
    if (const char* t = std::getenv("TMPDIR"); t && *t) tmpdir = t;
    const TLibXlsxWriter* lib = TLibXlsxWriter::Get();
    if (!lib)
        throw std::runtime_error("the spreadsheet library cannot be loaded (" + TLibXlsxWriter::LoadError() + ")");
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.empty() ? nullptr : tmpdir.data();
    lxw_workbook* workbook = lib->workbook_new_opt(file.c_str(), &options);
    if (!workbook) throw std::runtime_error("Cannot create workbook");
    struct Closer {
        const TLibXlsxWriter* lib;
        lxw_workbook* wb;
        ~Closer() {
            if (wb) lib->workbook_close(wb);
        }  // an abandoned workbook still frees its memory
    } closer{lib, workbook};

    lxw_worksheet* sheet = lib->workbook_add_worksheet(workbook, kSheetName);
    lxw_format* bold = lib->workbook_add_format(workbook);
    if (!sheet || !bold) throw std::runtime_error("Cannot create workbook");
    lib->format_set_bold(bold);
    lib->worksheet_set_column(sheet, 0, 1, kColumnWidth, nullptr);
    lib->worksheet_write_string(sheet, 0, 0, kTimeHeader, bold);
    lib->worksheet_write_string(sheet, 0, 1, kEnergyHeader, bold);

    char text[16];
    for (std::size_t i = 0; i < energies.size(); ++i) {
        const auto row = static_cast<lxw_row_t>(i + 1);
        *FormatTimeOfDay(times[i], text, false) = '\0';
        lxw_error error = lib->worksheet_write_string(sheet, row, 0, text, nullptr);
        if (error == LXW_NO_ERROR)
            error =
                lib->worksheet_write_number(sheet, row, 1, CheckedEnergy(static_cast<int>(row), energies[i]), nullptr);
        if (error != LXW_NO_ERROR) throw TExportRowError(RowText(static_cast<int>(row)) + lib->error_text(error));
    }

    if (!figures.empty()) {
        lxw_worksheet* stability = lib->workbook_add_worksheet(workbook, kFiguresSheetName);
        if (!stability) throw std::runtime_error("Cannot create workbook");
        for (int c = 0; c < 3; ++c)
            lib->worksheet_set_column(stability, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                      kFiguresColumnWidths[c], nullptr);
        lxw_error failed = LXW_NO_ERROR;
        const auto keep = [&failed](lxw_error e) {
            if (failed == LXW_NO_ERROR) failed = e;
        };
        WriteFigures(
            figures,
            [&](int r, int c, const std::string& t, bool b) {
                keep(lib->worksheet_write_string(stability, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                                 t.c_str(), b ? bold : nullptr));
            },
            [&](int r, int c, double v) {
                keep(lib->worksheet_write_number(stability, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), v,
                                                 nullptr));
            });
        if (failed != LXW_NO_ERROR) throw std::runtime_error(lib->error_text(failed));
    }

    closer.wb = nullptr;
    const lxw_error error = lib->workbook_close(workbook);
    if (error != LXW_NO_ERROR) throw std::runtime_error(lib->error_text(error));
    CheckWorkbookRows(file, energies.size() + 1);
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

    const int kind = (answer.filterIndex == ExcelFile || answer.filterIndex == ExcelWorkbook ||
                      answer.filterIndex == TextFileWithFigures)
                         ? answer.filterIndex
                         : TextFile;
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
                ExportToTextFile(kind == TextFileWithFigures);
                return true;
        }
    } catch (const TExportRowError& e) {
        ui.ShowMessage("Error", std::string("Error: ") + e.what(), DialogIcon::Error);
    } catch (const std::exception& e) {
        ui.ShowMessage("Error", e.what(), DialogIcon::Error);
    } catch (...) {
        ui.ShowMessage("Error", "Unknown error!", DialogIcon::Error);
    }
    return false;
}

TKivExport::Figures TKivExport::figures() const { return TStabilitySummary::Whole(series_, Tolerance).Table(); }

std::string TKivExport::FiguresHeader(const Figures& figures, char decimalSeparator) {
    std::string text;
    for (const TStabilitySummary::Figure& f : figures) {
        text += "# " + f.label + ": ";
        if (f.text.empty()) {
            char number[32];
            std::snprintf(number, sizeof number, "%.7g", f.number);
            for (char* c = number; *c; ++c)
                if (*c == '.') *c = decimalSeparator;
            text += number;
            if (!f.unit.empty()) text += " " + f.unit;
        } else {
            text += f.text;
        }
        text += "\r\n";
    }
    return text;
}

void TKivExport::ExportToTextFile(bool withFigures) {
    const auto n = static_cast<std::size_t>(std::max(series_.Count(), 0));
    const char separator = FormatSettings::DecimalSeparator();
    WriteTextFile(ExportFileName, series_.Energies().first(n), series_.Times().first(n), separator,
                  withFigures ? FiguresHeader(figures(), separator) : std::string());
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
    WriteExcelFile(ExportFileName, series_.Energies().first(n), series_.Times().first(n), figures());
    return true;
}

bool TKivExport::ExportToWorkbookFile(IUserInterface& ui) {
    if (!ConfirmTooManyValues(ui, series_.Count(), MaxWorkbookValues)) return false;
    const auto n = static_cast<std::size_t>(std::clamp(series_.Count(), 0, MaxWorkbookValues));
    WriteWorkbookFile(ExportFileName, series_.Energies().first(n), series_.Times().first(n), figures());
    return true;
}

void TKivExport::WriteTextFile(const std::string& path, std::span<const float> energies, std::span<const double> times,
                               char decimalSeparator, std::string_view header) {
    const std::size_t n = CheckedCount(energies, times);
    TReplacingFile file(path);
    if (!header.empty()) file.Write(header.data(), header.size());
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

void TKivExport::WriteExcelFile(const std::string& path, std::span<const float> energies,
                                std::span<const double> times, const Figures& figures) {
    const std::size_t n = std::min<std::size_t>(CheckedCount(energies, times), MaxExcelValues);
    TXlsWriter sheet(kSheetName);
    sheet.SetColumnWidth(0, 1, kColumnWidth);
    sheet.WriteText(0, 0, kTimeHeader, true);
    sheet.WriteText(0, 1, kEnergyHeader, true);
    for (std::size_t i = 0; i < n; ++i) {
        const int row = static_cast<int>(i) + 1;
        try {
            sheet.WriteText(row, 0, TimeText(times[i]));
            sheet.WriteNumber(row, 1, CheckedEnergy(row, energies[i]));
        } catch (const TExportRowError&) {
            throw;
        } catch (const std::exception& e) {
            throw TExportRowError(RowText(row) + e.what());
        }
    }
    if (!figures.empty()) {
        sheet.AddSheet(kFiguresSheetName);
        for (int c = 0; c < 3; ++c) sheet.SetColumnWidth(c, c, kFiguresColumnWidths[c]);
        WriteFigures(
            figures, [&](int r, int c, const std::string& t, bool b) { sheet.WriteText(r, c, t, b); },
            [&](int r, int c, double v) { sheet.WriteNumber(r, c, v); });
    }
    const std::vector<std::byte> bytes = sheet.Build();
    TReplacingFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

void TKivExport::WriteWorkbookFile(const std::string& path, std::span<const float> energies,
                                   std::span<const double> times, const Figures& figures) {
    const std::size_t n = std::min<std::size_t>(CheckedCount(energies, times), MaxWorkbookValues);
    TReplacingFile file(path);
    file.CloseTemp();
    // The writer library prints the system's reason for a failure (a full disk) on standard
    // error and returns only a general code: the reason goes into the failure's text instead.
    TStandardErrorCapture capture;
    std::string failure;
    bool rowFailure = false;
    try {
        WriteWorkbookRows(file.TempPath(), energies.first(n), times.first(n), figures);
    } catch (const TExportRowError& e) {
        failure = e.what();
        rowFailure = true;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const std::string printed = capture.Take();
    TStandardErrorCapture::Write(WithoutLibraryLines(printed));
    if (failure.empty()) {
        file.Commit();
        return;
    }
    if (const std::string system = SystemErrorIn(printed); !system.empty()) {
        if (failure.back() == '.') failure.pop_back();
        failure += ": " + system;
    }
    if (rowFailure) throw TExportRowError(failure);
    throw std::runtime_error(failure + " <" + path + ">");
}

}  // namespace ergolux
