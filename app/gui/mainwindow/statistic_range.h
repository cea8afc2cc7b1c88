#pragma once
// The statistic range of the main window: the two chart cursors, the range they mark in the main
// measurement (stored with it as two 1-based pulse numbers, LeftCursorPosition and
// RightCursorPosition, so that it survives saving and switching the x axis' mode) and the group
// "Statistic" that shows the range's shots, minimum, maximum, mean and relative deviation.
//
// The user sets the range by dragging a cursor, by typing the first and last shot (Enter confirms;
// leaving the field undoes an unconfirmed entry), with the spinners, with "Set cursors to min/max"
// (the visible range), with the six predefined ranges of the settings, or lets the right cursor
// follow the newest pulse ("Auto Cursor"; dragging the right cursor into the last 2 per cent of
// the visible range switches it on, anywhere else off).
//
// Positions and cursor x values convert through TAxisConversion: in the time-based mode a position
// stands at its pulse's time (kept within the series), and a cursor's x gives the pulse at or
// before it. While the right cursor follows the newest pulse, a refresh reads only the pulses
// that arrived since the last (TRangeStatistics).
//
// A refresh that has to read many pulses (a cursor dragged over tens of millions of them, "Set
// cursors to min/max") reads them in slices between the window's other work, so that the window
// never stands still for longer than one slice; meanwhile the figures show "...". The newest
// refresh wins: it gives up a range still being read, unless it only extends that range (the
// newest pulse followed while they arrive), and only the figures of the newest range are shown.
//
// Main thread only; every operation catches and logs its own failures (codes 502 ... 541).

#include <QObject>

#include <array>
#include <cstdint>

#include "gui/chart/range_statistics.h"
#include "gui/mainwindow/scoped_flag.h"

class QSpinBox;
class QTimer;

namespace ergolux {

class IMainWindowContext;
class TEnergy;
class TMainChart;
class TToleranceBand;

class TStatisticRange : public QObject {
    Q_OBJECT
public:
    explicit TStatisticRange(IMainWindowContext& window);

    // While the returned guard lives, cursor moves (the chart's own, a rebuild's) leave the stored
    // range alone.
    TScopedFlag HoldCursorChanges();

    // Connects the chart's cursors and mouse, the shot fields and the cursor commands.
    void Connect();

    // The user moved a cursor (snapped to point index at x, y).
    void CursorChange(int cursor, int index, double x, double y);
    // Stores the cursors' range in the main measurement (left and right exchanged if need be).
    void NeueCursorPositionInMessungEintragen();
    // Places the cursors from the stored range and refreshes the statistics.
    void PruefeObCursorEingezeichnetwerdenkoennen();
    // Stores a range of two pulse numbers (Auto Cursor off) and places the cursors.
    void SetCursorManually(std::int32_t left, std::int32_t right);
    // The cursors on the limits of the visible x range.
    void SetzeCursorAufAchsenGrenzen();
    // The right cursor on the newest pulse.
    void SetAutoCursor();
    // Moves the two cursors (x values of the chart), left first.
    void SetCursors(double left, double right);
    // Computes and shows the statistics of the cursors' range (and the histogram, when shown).
    void RefreshStatistik();
    // Takes the range from the First/Last fields.
    void ApplyChanges();
    // Shows the stored range in the First/Last fields (not in a field being typed in).
    void ShowShotRange();
    // The keyboard focus to the current-value panel (the keypad keys work again).
    void ResetFocus();
    // After a chart rebuild: a range never set becomes 1..100 (outside measuring), the cursors are
    // placed, and Auto Cursor moves the right one to the newest pulse.
    void AfterRebuild();

    // --- commands ------------------------------------------------------------------------------
    void actSetCursorMinMaxExecute();
    void actAutoCursorExecute();
    void actSetPredefinedCursorExecute(int n);  // 1..6

    // Whether the statistics of the stored range are still being read (the figures show "...").
    bool Computing() const;

    // The pulse range of the statistics shown last (0/0 without).
    std::int32_t FirstShown() const { return shownFirst_; }
    std::int32_t LastShown() const { return shownLast_; }
    const TRangeStatistics& Statistics() const { return stats_; }
    // The specified energy and its band on the chart (created with the first refresh; owned by the chart).
    TToleranceBand* Band() const { return band_; }

signals:
    // The statistics were refreshed for pulses first..last (0/0: there are none).
    void Refreshed(std::int32_t first, std::int32_t last);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TEnergy* main() const;
    TMainChart& chart() const;
    bool timeBased() const;
    double toX(const TEnergy& m, double pulse) const;
    std::int32_t toPulse(const TEnergy& m, double x) const;
    void showNothing();
    void showComputing();
    void showStatistics(TEnergy& m);
    void readSlice();
    void showVerdict(const TEnergy& m);
    void setFieldColour(QSpinBox* field, bool editing);
    void fieldEdited(QSpinBox* field);
    void logInformation(const std::string& message) const;
    void logRange(const char* step, std::int32_t left, std::int32_t right) const;

    IMainWindowContext& w_;
    // The range fields this object filters. Kept here because they send events while the window
    // is being destroyed, when the window's own members may no longer be called.
    QSpinBox* firstField_ = nullptr;
    QSpinBox* lastField_ = nullptr;
    TRangeStatistics stats_;    // the figures shown
    TRangeStatistics reading_;  // the newest range, while it is read in slices
    QTimer* sliceTimer_ = nullptr;
    std::int32_t wantedFirst_ = 0;  // the stored range the newest refresh asked for
    std::int32_t wantedLast_ = 0;
    TToleranceBand* band_ = nullptr;
    std::int32_t shownFirst_ = 0;
    std::int32_t shownLast_ = 0;
    bool editingFirst_ = false;
    bool editingLast_ = false;
    bool cursorUpdating_ = false;    // the cursors are being placed by the program, not the user
    bool fieldsRefreshing_ = false;  // the First/Last fields are being filled by the program
    std::array<double, 2> savedCursorX_{};  // where the cursors stood when the right button went down
};

}  // namespace ergolux
