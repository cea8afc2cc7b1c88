#pragma once
// Numeric error codes and the text an ERROR line of the log shows for them. Two families share
// one table: general error texts (below 500 and from 1001 on) and procedure names (500 to 559)
// that name the operation in which a caught exception occurred.

#include <array>
#include <string>

namespace ergolux {

// The procedures whose caught failures an ERROR line names: the one place their codes are
// written. Callers log Code(TProcedure::...) and the table gives the name back.
enum class TProcedure : int {
    ActPrintAllExecute = 500,
    ActSaveExecute = 501,
    ActSetCursorMinMaxExecute = 502,
    ActStartStopExecute = 506,
    ActAnalogDisplayExecute = 507,
    ApplyChanges = 508,
    TmrAuslastungHandler = 509,
    CbAutoRangeClick = 510,
    ActChangeColorExecute = 511,
    ActClearExecute = 512,
    ActCloseExecute = 513,
    CursorChange = 514,
    ActDuplicateExecute = 515,
    ActEditExecute = 516,
    ErzeugeNeueMessung = 517,
    ActExportChartExecute = 518,
    FormResize = 519,
    FuegeDemTreeEineMessungHinzu = 520,
    GetSelectedMeasurementsList = 521,
    MeasurementFinished = 522,
    MessVSTBeforeCellPaint = 523,
    MessChange = 524,
    MessVSTChecking = 525,
    MessVSTCompareNodes = 526,
    MessVSTDragDrop = 527,
    MessVSTGetText = 528,
    MessVSTPaintText = 529,
    NeueCursorPositionInMessungEintragen = 530,
    ActPrintChartExecute = 531,
    PruefeObCursorEingezeichnetwerdenkoennen = 532,
    PutMessungOnSeries = 533,
    RefreshAnzeigen = 534,
    RefreshHauptMessung = 535,
    RefreshKIVStatusAnzeigen = 536,
    RefreshStatistik = 537,
    ResetFocus = 538,
    SetAutoCursor = 539,
    SetCursorManually = 540,
    SetzeCursorAufAchsenGrenzen = 541,
    ShifteAktuellesFenster = 542,
    Execute = 543,
    ToggleChartMode = 544,
    ToggleTimePulseBased = 545,
    PrintReportExecute = 546,
    RebuildChart = 547,
    RebuildChartComparisons = 548,
    RebuildChartMainMeasurement = 549,
    RebuildChartRefresh = 550,
    HandleMessage = 551,
    ThreadExecute = 552,
    RebuildChartOther = 553,
    NewEnergyVal = 554,
    EApplicationEventsException = 555,
    CreatePointsForSeries = 556,
    CreateAverageForSeries = 557,
    CreateStdDevForSeries = 558,
    EOutOfResources = 559,
};

constexpr int Code(TProcedure procedure) { return static_cast<int>(procedure); }

class TErrorCodes {
public:
    static constexpr int kLowestCode = 0;
    static constexpr int kHighestCode = 2001;

    TErrorCodes();

    // "Errorcode: <code> <text>". A code without text, or outside 0..2001, gives
    // "Errorcode: <code> " with the trailing space.
    std::string ErrorText(int code) const;

private:
    std::array<std::string, kHighestCode - kLowestCode + 1> texts_;
};

}  // namespace ergolux
