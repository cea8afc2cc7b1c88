#pragma once
// Export of one measurement's pulses to a file that other programs read: a semicolon-separated
// text file, an Excel 97-2003 workbook (".xls", at most 65535 pulses) or an Excel workbook
// (".xlsx", at most 1048575 pulses). The export talks to the user only through IUserInterface,
// so the main window, the command-line tool and tests each answer it their own way.
//
// The verdict and the stability figures of the whole measurement go with the pulses: the
// workbooks carry them on a second sheet, "Stability" (the first, "Measurement", keeps its
// layout), and a text file, when asked for them, begins with a header block of lines starting
// with "#" (a line per figure, "# Mean: 100.2 µJ"), which readers of comment lines skip and the
// program's energy-list import never takes for a pulse. Asked for only: a text file's every
// line is otherwise a pulse, and programs read it so.
//
// Every file is written beside its target and renamed over it only when complete: a failed or
// interrupted export never destroys an older file of that name.
//
// Threads: call on the thread that appends to the series (the main thread); pulses that arrive
// while a question is open are exported when they arrived before the writing started.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/verdict.h"
#include "output/stability_summary.h"
#include "port/user_interface.h"

namespace ergolux {

class TEnergy;

// A pulse that a spreadsheet cannot hold (the reason names its row): the export fails and writes
// nothing, rather than leave a file without the rows from there on.
class TExportRowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TKivExport {
public:
    static constexpr const char* DialogName = "ExportDialog";
    static constexpr const char* Filter =
        "Text file (*.txt)|*.txt|Excel file (*.xls)|*.xls|Excel workbook (*.xlsx)|*.xlsx|"
        "Text file with verdict and figures (*.txt)|*.txt";
    // The filter indexes.
    enum Kind { TextFile = 1, ExcelFile = 2, ExcelWorkbook = 3, TextFileWithFigures = 4 };
    using Figures = std::vector<TStabilitySummary::Figure>;

    // Pulses an ".xls" sheet holds below its header row, and the same for ".xlsx".
    static constexpr std::int32_t MaxExcelValues = 65535;
    static constexpr std::int32_t MaxWorkbookValues = 1048575;

    explicit TKivExport(const TEnergy& series);

    // The save dialog's request: name "ExportDialog", the filter above, no folder or name.
    FileDialogRequest ExportDialog;
    // Target of the running export.
    std::string ExportFileName;
    // The energy tolerance the exported verdict is judged with (the window gives the user's).
    TEnergyTolerance Tolerance;

    // Asks for the file and kind, makes the extension match the kind, asks before replacing an
    // existing file, and writes it. True when a file was written; false when the user cancelled
    // or declined, or when writing failed (the failure has then been shown as an error, a row
    // that cannot be written as "Error: " and the reason; an older file of the name stays).
    bool Execute(IUserInterface& ui);

    // Write ExportFileName in one layout. Throw std::exception on a failure of the file.
    // withFigures: the header block of the verdict and figures first.
    void ExportToTextFile(bool withFigures = false);
    // These two ask first when the series holds more than the sheet can take; false when the
    // user declines (no file is written). A row that cannot be written throws TExportRowError.
    bool ExportToExcelFile(IUserInterface& ui);
    bool ExportToWorkbookFile(IUserInterface& ui);

    // path with its extension made exactly ext (case-sensitive): the extension of the file-name
    // part (from its last ".", a leading "." of a hidden file not counting) is replaced, or ext
    // appended.
    static std::string WithExtension(const std::string& path, std::string_view ext);

    // The question before a sheet of limit rows leaves out values of a series of count values
    // (asked from count == limit on); true when there is nothing to ask or the user said Yes.
    static bool ConfirmTooManyValues(IUserInterface& ui, std::int64_t count, std::int32_t limit);

    // The text export's header block of figures: a line "# label: value unit" each, numbers
    // with 7 significant digits and decimalSeparator, CR LF line ends; empty for no figures.
    static std::string FiguresHeader(const Figures& figures, char decimalSeparator);

    // The layouts over plain arrays (energies in µJ, day-number times, equal lengths), for the
    // benchmarks and tools that hold no series. Throw on a failure of the file.
    // header: text written before the first pulse (FiguresHeader).
    static void WriteTextFile(const std::string& path, std::span<const float> energies, std::span<const double> times,
                              char decimalSeparator, std::string_view header = {});
    // A row that cannot be written (an energy that is not a finite number, a failure of the
    // writer) throws TExportRowError, and the file is not written. figures: the sheet
    // "Stability" after the pulses' sheet (none when empty).
    static void WriteExcelFile(const std::string& path, std::span<const float> energies, std::span<const double> times,
                               const Figures& figures = {});
    // The writer library reports some failures only on standard error: they are taken from there
    // into the exception's text (what else it prints goes on to standard error afterwards). Main
    // thread only, one export at a time, for that reason.
    static void WriteWorkbookFile(const std::string& path, std::span<const float> energies,
                                  std::span<const double> times, const Figures& figures = {});

private:
    // The verdict and figures of every pulse of the series.
    Figures figures() const;

    const TEnergy& series_;
};

}  // namespace ergolux
