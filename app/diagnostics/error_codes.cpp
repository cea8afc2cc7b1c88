/*
 * Turns a numeric error code into the text an ERROR line of the log shows. Two constant tables,
 * general texts keyed by plain numbers and procedure names keyed by TProcedure, are copied once by
 * the constructor into one flat array indexed by code minus kLowestCode. ErrorText then finds a
 * code's text by that index, with no search. Codes that appear in neither table keep an empty
 * string, so a lookup anywhere in 0..2001 always yields some text, possibly empty.
 */
#include "diagnostics/error_codes.h"

#include <utility>

namespace ergolux {

namespace {

// One row of the general table. Its code must lie within kLowestCode..kHighestCode, because the
// constructor uses it as an array index without checking it.
struct CodeText {
    int code;
    // Points to a string literal. The constructor copies it into a std::string, so no pointer
    // outlives the table.
    const char* text;
};

// Texts are kept exactly as support staff know them from older logs, trailing spaces and
// spelling included.
constexpr CodeText kGeneralTexts[] = {
    {0, "Qor Internal Error"},
    {1, "Division by zero! Parametername: "},
    {2, "Unknown error!"},
    {3, "Cannot open file: "},
    {4, "Cannot read data from file: "},
    {5, "Separator must be tabulator or semicolon"},
    {6, "While loading logo on splashscreen."},
    {7, "While loading logo on ChartBackGround."},
    {8, "Error writing to file."},
    {9, "Failed to load library."},
    {10, "In Enum com port."},
    {11, "Opening com port resulted in an internal error: "},
    {12, "Com port list is empty;"},
    {13, "During searching for serialports."},
    {14, "In open port."},
    {15, "In com port SetRTS."},
    {16, "In set Neon."},
    {17, "In open shutter."},
    {18, "Com port Command not found."},
    {19, "During Com port WriteStr."},
    {20, "AxisException"},
    {21, "Repaint chart in draw difference."},
    {22, "Repaint chart in draw first fit."},
    {23, "Repaint chart in draw second fit."},
    {30, "During create Sysutils."},
    {31, "During enable all controls."},
    {32, "During enable all components."},
    {33, "During enable all controls except labels."},
    {34, "During replace decimal point by point."},
    {35, "You need to have Acrobat Reader installed on your system."},
    {36, "Cannot find manual file."},
    {37, "In query, is driver write protected."},
    {41, "In MiscTools during seperate itemsextended."},
    {50, "In MathUtils: Get Statistic."},
    {51, "In MathUtils: Smooth array of double."},
    {52, "In MathUtils: Solve quadratic equation."},
    {60, "In DatabaseCSV: Separator not supported"},
    {61, "In DatabaseCSV: Can not add attribute"},
    {62, "In DatabaseCSV: Attribute does not exist"},
    {63, "In DatabaseCSV: Indexing Error"},
    {64, "In DatabaseCSV: Can not find the separator"},
    {65, "In DatabaseCSV: Import: Can not load from file"},
    {66, "In DatabaseCSV: Import: File ist empty"},
    {67, "In DatabaseCSV: Import: File is malformed"},
    {68, "In DatabaseCSV: Export: Nothing to export"},
    {69, "In DatabaseCSV: Import: No attributes loaded, maybe the wrong separator was selected"},
    {70, "In DatabaseCSV: Import: Fileformat is not supported"},
    {80, "During connect server"},
    {81, "During receiving Data from TCP Port."},
    {1003, "No data available for saving"},
    {1004, "Chosen file format is not supported."},
    {1005, "Chosen file or directory does not exist!"},
    {1006, "No path or filename chosen!"},
    {1007, "Directory or file does not exist!"},
    {1008, "Malfunctioning USB controller detected"},
    {1061, "In DatabaseCSV: Attribute already existing"},
    {1062, "In DatabaseCSV: Not all columns have the same number of rows. Maximum is returned"},
};

// One row of the procedure table. It is keyed by the enum so that a procedure's number is written
// only once, in error_codes.h. Two procedures may share a text: 543 and 546 both read "Execute".
struct ProcedureText {
    TProcedure code;
    const char* text;
};

// Names of the operations of the main window, the model and the threads.
constexpr ProcedureText kProcedureNames[] = {
    {TProcedure::ActPrintAllExecute, "actPrintAllExecute"},
    {TProcedure::ActSaveExecute, "actSaveExecute"},
    {TProcedure::ActSetCursorMinMaxExecute, "actSetCursorMinMaxExecute"},
    {TProcedure::ActStartStopExecute, "actStartStopExecute"},
    {TProcedure::ActAnalogDisplayExecute, "actAnalogDisplayExecute"},
    {TProcedure::ApplyChanges, "ApplyChanges"},
    {TProcedure::TmrAuslastungHandler, "tmrAuslastungHandler"},
    {TProcedure::CbAutoRangeClick, "cbAutoRangeClick"},
    {TProcedure::ActChangeColorExecute, "actChangeColorExecute"},
    {TProcedure::ActClearExecute, "actClearExecute"},
    {TProcedure::ActCloseExecute, "actCloseExecute"},
    {TProcedure::CursorChange, "CursorChange"},
    {TProcedure::ActDuplicateExecute, "actDuplicateExecute"},
    {TProcedure::ActEditExecute, "actEditExecute"},
    {TProcedure::ErzeugeNeueMessung, "ErzeugeNeueMessung"},
    {TProcedure::ActExportChartExecute, "actExportChartExecute"},
    {TProcedure::FormResize, "FormResize"},
    {TProcedure::FuegeDemTreeEineMessungHinzu, "FuegeDemTreeEineMessungHinzu"},
    {TProcedure::GetSelectedMeasurementsList, "GetSelectedMeasurementsList"},
    {TProcedure::MeasurementFinished, "MeasurementFinished"},
    {TProcedure::MessVSTBeforeCellPaint, "MessVSTBeforeCellPaint"},
    {TProcedure::MessChange, "MessChange"},
    {TProcedure::MessVSTChecking, "MessVSTChecking"},
    {TProcedure::MessVSTCompareNodes, "MessVSTCompareNodes"},
    {TProcedure::MessVSTDragDrop, "MessVSTDragDrop"},
    {TProcedure::MessVSTGetText, "MessVSTGetText"},
    {TProcedure::MessVSTPaintText, "MessVSTPaintText"},
    {TProcedure::NeueCursorPositionInMessungEintragen, "NeueCursorPositionInMessungEintragen"},
    {TProcedure::ActPrintChartExecute, "actPrintChartExecute"},
    {TProcedure::PruefeObCursorEingezeichnetwerdenkoennen, "PruefeObCursorEingezeichnetwerdenkoennen"},
    {TProcedure::PutMessungOnSeries, "PutMessungOnSeries"},
    {TProcedure::RefreshAnzeigen, "RefreshAnzeigen"},
    {TProcedure::RefreshHauptMessung, "RefreshHauptMessung"},
    {TProcedure::RefreshKIVStatusAnzeigen, "RefreshKIVStatusAnzeigen"},
    {TProcedure::RefreshStatistik, "RefreshStatistik"},
    {TProcedure::ResetFocus, "ResetFocus"},
    {TProcedure::SetAutoCursor, "SetAutoCursor"},
    {TProcedure::SetCursorManually, "SetCursorManually"},
    {TProcedure::SetzeCursorAufAchsenGrenzen, "SetzeCursorAufAchsenGrenzen"},
    {TProcedure::ShifteAktuellesFenster, "ShifteAktuellesFenster"},
    {TProcedure::Execute, "Execute"},
    {TProcedure::ToggleChartMode, "ToggleChartMode"},
    {TProcedure::ToggleTimePulseBased, "ToggleTimePulseBased"},
    {TProcedure::PrintReportExecute, "Execute"},
    {TProcedure::RebuildChart, "RebuildChart"},
    {TProcedure::RebuildChartComparisons, "RebuildChart: alle Vergleichsmessungen anzeigen"},
    {TProcedure::RebuildChartMainMeasurement, "RebuildChart: aktuelle Messung anzeigen"},
    {TProcedure::RebuildChartRefresh, "RebuildChart: fChart.Refresh"},
    {TProcedure::HandleMessage, "HandleMessage : ErrMsg empfangen"},
    {TProcedure::ThreadExecute, "Execute(); Exception"},
    {TProcedure::RebuildChartOther, "RebuildChart: other exception"},
    {TProcedure::NewEnergyVal, "NewEnergyVal()"},
    {TProcedure::EApplicationEventsException, "eApplicationEventsException"},
    {TProcedure::CreatePointsForSeries, "CreatePointsForSeries"},
    {TProcedure::CreateAverageForSeries, "CreateAverageForSeries"},
    {TProcedure::CreateStdDevForSeries, "CreateStdDevForSeries"},
    {TProcedure::EOutOfResources, "EOutOfResources"},
};

}  // namespace

// General rows are copied first and procedure rows second, so a number present in both tables
// would end up with the procedure name. The two ranges do not overlap as listed: general codes are
// below 500 or from 1003 on, and procedures are 500..559.
TErrorCodes::TErrorCodes() {
    for (const auto& entry : kGeneralTexts) texts_[entry.code - kLowestCode] = entry.text;
    // Code() turns the enum back into its int. For example, ActSaveExecute gives 501, so
    // texts_[501] = "actSaveExecute".
    for (const auto& entry : kProcedureNames) texts_[Code(entry.code) - kLowestCode] = entry.text;
}

// Builds the result as prefix plus table text. The prefix always ends in a space, whether or not a
// text follows.
std::string TErrorCodes::ErrorText(int code) const {
    std::string result = "Errorcode: " + std::to_string(code) + " ";
    // The range check keeps the index inside texts_, which holds 2002 entries. Code 501 gives
    // "Errorcode: 501 actSaveExecute". Code 42 has no entry and gives "Errorcode: 42 ", the same
    // as out-of-range codes such as -1 or 2002.
    if (code >= kLowestCode && code <= kHighestCode) result += texts_[code - kLowestCode];
    return result;
}

}  // namespace ergolux
