/*
 * Keeps the two chart cursors, the First and Last fields and the main measurement's stored cursor
 * positions in step, and fills the values panel with figures (count, minimum, maximum, mean,
 * relative deviation, verdict) for the pulses between them. Cursor drags, field entries and
 * commands all end by storing a range with SetCursorPositions and calling RefreshStatistik. A
 * range with at most kSlice pulses left to read is computed at once; a longer one is read one
 * slice per event-loop turn by a zero-interval timer, with "..." shown until showStatistics copies
 * the finished reading into stats_. cursorUpdating_ stops cursor moves made here from coming back
 * through CursorChange, and fieldsRefreshing_ stops field updates made here from coming back
 * through valueChanged. Connect wires the chart, the fields and the actions to these methods.
 */
#include "gui/mainwindow/statistic_range.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include <qwt_plot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "data/energy.h"
#include "data/ergolux_value_converter.h"
#include "data/format_settings.h"
#include "data/verdict.h"
#include "diagnostics/error_handler.h"
#include "gui/chart/axis_conversion.h"
#include "gui/chart/chart_cursors.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/main_chart.h"
#include "gui/chart/measurement_series_data.h"
#include "gui/chart/tolerance_band.h"
#include "gui/dialogs/histo_window.h"
#include "gui/mainwindow/logged_handler.h"
#include "gui/mainwindow/main_window_context.h"
#include "gui/mainwindow/log_text.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/scoped_flag.h"
#include "gui/mainwindow/spin_field.h"
#include "gui/mainwindow/values_panel.h"
#include "gui/mainwindow/verdict_line.h"
#include "model/ergolux_model.h"
#include "settings/settings_store.h"

namespace ergolux {

namespace {

// Grey marks a field holding typed text not yet confirmed with Enter; white marks one showing the
// stored range or a confirmed entry.
const QColor kEditing(192, 192, 192);
const QColor kConfirmed(255, 255, 255);
// Shown in every figure label when there are no figures, or while a long range is still being
// read.
const QString kNothing = QStringLiteral("...");

// Pulses read in one turn of the event loop (about a millisecond); a refresh with no more to
// read is done at once. A multiple of TRangeMoments::Lanes: the figures come out as from one pass.
constexpr std::size_t kSlice = std::size_t{1} << 20;
static_assert(kSlice % TRangeMoments::Lanes == 0, "a slice holds whole rows of lanes");

}  // namespace

// Parented to the window's widget, so it is destroyed with the window.
TStatisticRange::TStatisticRange(IMainWindowContext& window) : QObject(&window.Widget()), w_(window) {
    // With interval 0 the timer fires on every turn of the event loop while active; each timeout
    // reads one slice, and Computing() is just whether it runs.
    sliceTimer_ = new QTimer(this);
    sliceTimer_->setInterval(0);
    connect(sliceTimer_, &QTimer::timeout, this, &TStatisticRange::readSlice);
}

bool TStatisticRange::Computing() const { return sliceTimer_->isActive(); }

// The caller keeps the returned flag while it moves cursors itself, so CursorChange (which returns
// early on cursorUpdating_) does not store those moves again.
TScopedFlag TStatisticRange::HoldCursorChanges() { return TScopedFlag(cursorUpdating_); }

// Null when there is no model or no main measurement; most methods below then return at once.
TEnergy* TStatisticRange::main() const { return w_.Model() ? w_.Model()->MainMeasurement() : nullptr; }
TMainChart& TStatisticRange::chart() const { return w_.Chart(); }
bool TStatisticRange::timeBased() const { return chart().TimeBased(); }
// toX and toPulse convert between a pulse number and the chart's x, which is a pulse number or a
// time depending on the axis mode.
double TStatisticRange::toX(const TEnergy& m, double pulse) const {
    return TAxisConversion::PulseToX(m, pulse, timeBased());
}
std::int32_t TStatisticRange::toPulse(const TEnergy& m, double x) const {
    return TAxisConversion::XToPulse(m, x, timeBased());
}

void TStatisticRange::logInformation(const std::string& message) const {
    ErrorHandler().LogInformation(rmLogOnly, IMainWindowContext::ClassName, message);
}

// For step "X", left 1, right 100 the line is "X" padded to 30 characters followed by "
// HMLeftCursorX=   1 HMRightCursorX= 100".
void TStatisticRange::logRange(const char* step, std::int32_t left, std::int32_t right) const {
    char line[96];
    std::snprintf(line, sizeof line, " HMLeftCursorX=%4d HMRightCursorX=%4d", left, right);
    logInformation(Pad(step, 30) + line);
}

void TStatisticRange::Connect() {
    TMainChart& c = chart();
    connect(&c, &TMainChart::CursorChange, this, &TStatisticRange::CursorChange);
    // The right button moves the visible range, never the statistic range.
    connect(&c, &TMainChart::RightButtonPressed, this, [this] {
        // Taken at the right-button press and put back at its release, so whatever the
        // right-button drag does to the cursors is undone.
        savedCursorX_ = {chart().Cursors().X(TChartCursors::Left), chart().Cursors().X(TChartCursors::Right)};
    });
    connect(&c, &TMainChart::RightButtonReleased, this, [this] { SetCursors(savedCursorX_[0], savedCursorX_[1]); });

    TValuesPanel& v = w_.Values();
    firstField_ = v.edtFirst;
    lastField_ = v.edtLast;
    for (QSpinBox* field : {v.edtFirst, v.edtLast}) {
        field->installEventFilter(this);
        connect(field, qOverload<int>(&QSpinBox::valueChanged), this, [this, field] {
            // A spinner step (arrows, keys, wheel); typed text counts only when Enter confirms it.
            if (fieldsRefreshing_ || (field == w_.Values().edtFirst ? editingFirst_ : editingLast_)) return;
            // The step is applied only when the field's text is a whole number; the value itself
            // is read again by ApplyChanges.
            int value = 0;
            if (!FieldNumber(field, value)) return;
            ApplyChanges();
            // The applied step leaves the field white and no longer marked as being edited.
            setFieldColour(field, false);
        });
    }

    TMainActions& a = w_.Actions();
    connect(a.actSetCursorMinMax, &QAction::triggered, this, &TStatisticRange::actSetCursorMinMaxExecute);
    connect(a.actAutoCursor, &QAction::triggered, this, &TStatisticRange::actAutoCursorExecute);
    // Six predefined ranges: action n (1 to 6) sits at index n-1 and calls
    // actSetPredefinedCursorExecute(n).
    for (int n = 1; n <= 6; ++n)
        connect(a.actSetPredefinedCursor[static_cast<std::size_t>(n - 1)], &QAction::triggered, this,
                [this, n] { actSetPredefinedCursorExecute(n); });
}

// --- the cursors -------------------------------------------------------------------------------

void TStatisticRange::CursorChange(int cursor, int index, double x, double y) {
    RunLogged(TProcedure::CursorChange, [&] {
        TEnergy* m = main();
        // A position of exactly (0,0) from the chart counts as no position, and moves made while
        // cursorUpdating_ is held are not stored.
        if (!m || cursorUpdating_ || (x == 0.0 && y == 0.0)) return;
        if (cursor == TChartCursors::Right) {
            // Compared in the chart's own x unit (pulse numbers or times alike).
            const double lo = chart().AxisMinimum(QwtPlot::xBottom);
            // The upper end is capped at the measurement's last x, so an axis reaching past the
            // data still measures against the data's end. Example: lo 0, hi 1000 gives a threshold
            // of 980; a right cursor at 990 turns AutoCursor on, one at 900 turns it off.
            const double hi = std::min(chart().AxisMaximum(QwtPlot::xBottom), TAxisConversion::LastX(*m, timeBased()));
            m->Information().AutoCursor = x > lo + 0.98 * (hi - lo);
        }
        // The dragged cursor snapped to a point of the main series: that is its pulse, also where
        // pulses share a time stamp. The other cursor keeps its pulse.
        if (index >= 0 && m->Count() > 0) {
            // index is the snapped point's 0-based index, pulses count from 1, hence index + 1.
            // Example: left dragged to index 49 gives left 50; with right at 30 the range becomes
            // 30..50.
            std::int32_t left = m->LeftCursorPosition();
            std::int32_t right = m->RightCursorPosition();
            (cursor == TChartCursors::Left ? left : right) = index + 1;
            // Both the pulse range and the cursors' x are swapped, so the left cursor always
            // stands at the lower end.
            if (left > right) {
                std::swap(left, right);
                TChartCursors& cursors = chart().Cursors();
                const double leftX = cursors.X(TChartCursors::Left);
                cursors.SetX(TChartCursors::Left, cursors.X(TChartCursors::Right));
                cursors.SetX(TChartCursors::Right, leftX);
            }
            m->SetCursorPositions(left, right);
            RefreshStatistik();
            ResetFocus();
            return;
        }
        // Without a snapped point the cursors' x are read back and turned into pulses.
        NeueCursorPositionInMessungEintragen();
        RefreshStatistik();
        ResetFocus();
    });
}

// Both cursors are moved before the single replot.
void TStatisticRange::SetCursors(double left, double right) {
    TChartCursors& cursors = chart().Cursors();
    cursors.SetX(TChartCursors::Left, left);
    cursors.SetX(TChartCursors::Right, right);
    chart().Replot();
}

void TStatisticRange::NeueCursorPositionInMessungEintragen() {
    TEnergy* m = main();
    if (!m) return;
    RunLogged(TProcedure::NeueCursorPositionInMessungEintragen, [&] {
        TChartCursors& cursors = chart().Cursors();
        double left = cursors.X(TChartCursors::Left);
        double right = cursors.X(TChartCursors::Right);
        // Cursors dragged past each other are swapped on the chart as well, keeping left at or
        // below right.
        if (left > right) {
            std::swap(left, right);
            cursors.SetX(TChartCursors::Left, left);
            cursors.SetX(TChartCursors::Right, right);
        }
        // With no pulses nothing is stored; the range stays as it was.
        if (m->Count() > 0) m->SetCursorPositions(toPulse(*m, left), toPulse(*m, right));
    });
}

void TStatisticRange::PruefeObCursorEingezeichnetwerdenkoennen() {
    TEnergy* m = main();
    if (!m) return;
    RunLogged(TProcedure::PruefeObCursorEingezeichnetwerdenkoennen, [&] {
        // The cursor moves below must not come back through CursorChange and overwrite the stored
        // range.
        const TScopedFlag updating(cursorUpdating_);
        const std::int32_t left = m->LeftCursorPosition();
        const std::int32_t right = m->RightCursorPosition();
        // The stored range ends past the last pulse received. Example: range 1..100 with 40 pulses
        // so far: figures cleared, fields 1 and 100, cursors drawn at pulses 1 and 100.
        if (m->Count() < right) {
            // Not complete yet (pulses are still coming): the cursors stand where the range will be.
            showNothing();
            ShowShotRange();
            SetCursors(toX(*m, left), toX(*m, right));
            return;
        }
        // The whole range exists: cursors drawn and figures computed for it.
        SetCursors(toX(*m, left), toX(*m, right));
        RefreshStatistik();
    });
}

void TStatisticRange::SetCursorManually(std::int32_t left, std::int32_t right) {
    TEnergy* m = main();
    if (!m) return;
    RunLogged(TProcedure::SetCursorManually, [&] {
        logRange("SetCursorManually-Set", left, right);
        // A range set by hand stops following the newest pulse.
        m->Information().AutoCursor = false;
        m->SetCursorPositions(left, right);
        logRange("SetCursorManually-Get", m->LeftCursorPosition(), m->RightCursorPosition());
        // Draws the cursors from the stored range and refreshes the figures.
        PruefeObCursorEingezeichnetwerdenkoennen();
    });
}

void TStatisticRange::SetzeCursorAufAchsenGrenzen() {
    TEnergy* m = main();
    if (!m) return;
    RunLogged(TProcedure::SetzeCursorAufAchsenGrenzen, [&] {
        const TScopedFlag updating(cursorUpdating_);
        const double lo = chart().AxisMinimum(QwtPlot::xBottom);
        const double hi = chart().AxisMaximum(QwtPlot::xBottom);
        // Pulse axis: the cursors are clamped to pulses 1..Count; time axis: to 0..the
        // measurement's duration. Example: axis 0..500 with 320 pulses puts them at 1 and 320.
        if (!timeBased())
            SetCursors(std::max(lo, 1.0), std::min(hi, static_cast<double>(m->Count())));
        else if (m->Count() == 0)
            SetCursors(0.0, 0.0);
        else
            SetCursors(std::max(lo, 0.0), std::min(hi, m->LastTime() - m->FirstTime()));
        logInformation(Pad("SetzeCursorAufAchsenGrenzen", 30));
        // The clamped cursor x are turned into pulses and stored before the figures are computed.
        NeueCursorPositionInMessungEintragen();
        RefreshStatistik();
    });
}

void TStatisticRange::SetAutoCursor() {
    TEnergy* m = main();
    if (!m) return;
    RunLogged(TProcedure::SetAutoCursor, [&] {
        const TScopedFlag updating(cursorUpdating_);
        // Fewer than two pulses: the cursors go to 0 and no range is stored.
        if (m->Count() < 2) {
            SetCursors(0.0, 0.0);
            return;
        }
        // The left end keeps its pulse; the right one is the newest pulse (on the time axis the
        // newest stamp may belong to several pulses: the last of them).
        const std::int32_t left = std::max(m->LeftCursorPosition(), 1);
        const std::int32_t right = m->Count();
        SetCursors(toX(*m, left), toX(*m, right));
        // A left past the newest pulse is clamped when stored: left 50 with 30 pulses stores
        // 30..30.
        m->SetCursorPositions(std::min(left, right), right);
        RefreshStatistik();
    });
}

void TStatisticRange::AfterRebuild() {
    TEnergy* m = main();
    // The cursors can be used only while there is a main measurement.
    chart().Cursors().SetActive(m != nullptr);
    if (!m) {
        showNothing();
        ShowShotRange();
        return;
    }
    // A stored range of (0,0) while no measurement runs gets the default 1..100, and the result is
    // logged with the chart title.
    if (!w_.Model()->Measuring() && m->LeftCursorPosition() == 0 && m->RightCursorPosition() == 0) {
        SetCursorManually(1, 100);
        char line[160];
        std::snprintf(line, sizeof line, " FOUND (0,0) => HMLeftCursorX=%4d HMRightCursorX=%4d <%s>",
                      m->LeftCursorPosition(), m->RightCursorPosition(), TMainChart::Title(*m).toUtf8().constData());
        logInformation(Pad("RebuildChart", 30) + line);
    }
    PruefeObCursorEingezeichnetwerdenkoennen();
    // Following the newest pulse then moves the right end to it.
    if (m->Information().AutoCursor) SetAutoCursor();
}

// --- the statistics ------------------------------------------------------------------------------

void TStatisticRange::showNothing() {
    // Stopping the timer keeps a slice still being read from filling the labels cleared here.
    sliceTimer_->stop();
    TValuesPanel& v = w_.Values();
    for (QLabel* label : {v.lblNumber, v.lblMin, v.lblMax, v.lblAvgEnergy, v.lblStdDev}) label->setText(kNothing);
    v.lblVerdict->ShowNothing();
    // The tolerance band is emptied; the chart is replotted only when SetBand returns true.
    if (band_ && band_->SetBand(0.0, 0.0, 0.0, false)) chart().Replot();
    // Refreshed(0, 0) tells listeners that no range has figures.
    shownFirst_ = shownLast_ = 0;
    emit Refreshed(0, 0);
}

void TStatisticRange::showVerdict(const TEnergy& m) {
    const TMeasurementInformation& info = m.Information();
    // The verdict compares the mean and relative deviation with the measurement's specified energy
    // and deviation under the settings' tolerance.
    const TVerdict verdict = TVerdict::Judge(stats_.Mean, stats_.RelStdDev, info.SpecifiedEnergy,
                                             info.SpecifiedDeviation, w_.Model()->Settings().Tolerance());
    w_.Values().lblVerdict->ShowVerdict(verdict, TEnergyUnit::For(stats_.Mean));
    // The band is created at the first verdict and attached to the chart; later verdicts reuse it.
    if (!band_) {
        band_ = new TToleranceBand;
        band_->attach(chart().fChart);
    }
    // The specified energy is passed only when the verdict checked it (otherwise 0); the last
    // argument marks a failing verdict.
    if (band_->SetBand(verdict.EnergyChecked ? info.SpecifiedEnergy : 0.0, verdict.LowestMean, verdict.HighestMean,
                       !verdict.Pass))
        chart().Replot();
}

// Unlike showNothing, this leaves the timer, the band and the shown range alone, since the reading
// goes on.
void TStatisticRange::showComputing() {
    TValuesPanel& v = w_.Values();
    for (QLabel* label : {v.lblNumber, v.lblMin, v.lblMax, v.lblAvgEnergy, v.lblStdDev}) label->setText(kNothing);
    v.lblVerdict->ShowNothing();
}

void TStatisticRange::RefreshStatistik() {
    RunLogged(TProcedure::RefreshStatistik, [&] {
        TEnergy* m = main();
        if (!m) {
            showNothing();
            return;
        }
        // The stored range, not the cursors read back: on the time axis pulses that share a
        // time stamp stand at one x.
        std::int32_t first = 0, last = 0;
        // With no pulses the range is 0..0.
        if (m->Count() > 0) {
            first = m->LeftCursorPosition();
            last = m->RightCursorPosition();
        }
        wantedFirst_ = first;
        wantedLast_ = last;
        // The range being read goes on where this one only extends it (pulses arriving while a
        // long range is read would otherwise restart it for ever); any other range starts from
        // the figures shown, which it may extend as well.
        if (!(Computing() && reading_.StillHolds(*m) &&
              reading_.ToRead(*m, first, last) <= stats_.ToRead(*m, first, last)))
            reading_ = stats_;
        // When at most one slice (kSlice is 2^20 = 1048576 pulses) remains, it is read now; 3
        // million pulses left instead go through the timer over about three turns.
        if (reading_.Start(*m, first, last) <= static_cast<std::int64_t>(kSlice)) {
            sliceTimer_->stop();
            // The largest size_t reads all the rest of the range in this one call.
            reading_.Continue(*m, std::numeric_limits<std::size_t>::max());
            showStatistics(*m);
            return;
        }
        // The fields show the new range and the labels "..." until the timer finishes.
        ShowShotRange();
        showComputing();
        sliceTimer_->start();
    }, "RefreshStatistik() ");
}

void TStatisticRange::readSlice() {
    RunLogged(TProcedure::RefreshStatistik, [&] {
        TEnergy* m = main();
        // StillHolds false means the measurement changed under the partial reading, so it starts
        // over for the range stored now.
        if (!m || !reading_.StillHolds(*m)) {
            // The measurement went or was emptied meanwhile: the range as it stands now.
            sliceTimer_->stop();
            RefreshStatistik();
            return;
        }
        // Continue reads up to kSlice more pulses and returns true once the range is done; until
        // then the timer stays on.
        if (!reading_.Continue(*m, kSlice)) return;
        sliceTimer_->stop();
        showStatistics(*m);
    }, "RefreshStatistik() ");
}

void TStatisticRange::showStatistics(TEnergy& m) {
    // stats_ keeps the last finished figures, which a later range may extend instead of reading
    // from scratch.
    stats_ = reading_;
    if (!stats_.Valid()) {
        showNothing();
        return;
    }
    ShowShotRange();
    TValuesPanel& v = w_.Values();
    v.lblNumber->setText(QString::number(stats_.ValueCount));
    bool automatic = false;
    int range = 0;
    // The model's range selects the scaling and unit that the converter uses for the labels.
    w_.Model()->GetRange(automatic, range);
    const char separator = FormatSettings::DecimalSeparator();
    auto energy = [&](double value) {
        std::string unit;
        const double scaled = w_.Converter().getScaledValueForLabelDbl(value, range, unit);
        // At least three significant digits (one decimal at the least): 9.68 µJ, 12.3 µJ.
        const double magnitude = std::abs(scaled);
        // Examples: 9.684 µJ shows 2 decimals (9.68), 12.34 µJ one (12.3), 0.5 three.
        const int decimals = magnitude > 0 && magnitude < 1 ? 3 : magnitude < 10 ? 2 : 1;
        const std::string number =
            unit == "nJ" ? std::to_string(std::llround(scaled)) : FormatFixed(scaled, 4, decimals, separator);
        return QString::fromStdString(number + " " + unit);
    };
    v.lblMin->setText(energy(stats_.Minimum));
    v.lblMax->setText(energy(stats_.Maximum));
    v.lblAvgEnergy->setText(energy(stats_.Mean));
    v.lblStdDev->setText(QString::fromStdString(FormatFixed(stats_.RelStdDev, 4, 2, separator)) +
                         QStringLiteral(" %"));
    // The pulses the figures actually cover; they may differ from the wanted range.
    shownFirst_ = stats_.FirstPulse;
    shownLast_ = stats_.LastPulse;
    showVerdict(m);
    emit Refreshed(shownFirst_, shownLast_);
    // The histogram is refreshed only while visible, with the wanted range rather than the one
    // read.
    if (THistoWindow* histogram = w_.Histogram(); histogram && histogram->isVisible())
        histogram->RefreshHistogram(wantedFirst_, wantedLast_);
}

// --- the First / Last fields ------------------------------------------------------------------------

void TStatisticRange::ShowShotRange() {
    TEnergy* m = main();
    // Held so the setValue calls below do not run the valueChanged handler and apply the range
    // again.
    const TScopedFlag refreshing(fieldsRefreshing_);
    TValuesPanel& v = w_.Values();
    // Without a measurement there is no range to show or to type.
    for (QSpinBox* field : {v.edtFirst, v.edtLast}) {
        field->setEnabled(m != nullptr);
        if (!m) field->clear();
    }
    if (!m) return;
    // A field with focus keeps the text the user is typing.
    if (!v.edtFirst->hasFocus()) v.edtFirst->setValue(m->LeftCursorPosition());
    if (!v.edtLast->hasFocus()) v.edtLast->setValue(m->RightCursorPosition());
}

void TStatisticRange::setFieldColour(QSpinBox* field, bool editing) {
    // The editing mark makes the valueChanged handler ignore the field while it holds unconfirmed
    // text.
    SetFieldColour(field, editing ? kEditing : kConfirmed);
    (field == w_.Values().edtFirst ? editingFirst_ : editingLast_) = editing;
}

void TStatisticRange::ApplyChanges() {
    // Calls made while fields are being updated from code are ignored.
    if (fieldsRefreshing_) return;
    RunLogged(TProcedure::ApplyChanges, [&] {
        TValuesPanel& v = w_.Values();
        int first = 0, last = 0;
        // Both fields must hold whole numbers; otherwise nothing is applied, though the display is
        // still refreshed.
        if (FieldNumber(v.edtFirst, first) && FieldNumber(v.edtLast, last)) {
            // Example: First 200 and Last 50 become 50..200, written back into both fields.
            if (last < first) {
                std::swap(first, last);
                const TScopedFlag refreshing(fieldsRefreshing_);
                v.edtFirst->setValue(first);
                v.edtLast->setValue(last);
            }
            if (main()) SetCursorManually(first, last);
        }
    });
    w_.RefreshAnzeigen();
}

void TStatisticRange::ResetFocus() {
    // Moving focus to the panel takes it off the fields, so ShowShotRange can write them again.
    QWidget* panel = w_.Values().pnlCurrValue;
    if (w_.Widget().isVisible() && panel->isVisible() && panel->isEnabled() && panel->focusPolicy() != Qt::NoFocus)
        panel->setFocus();
}

void TStatisticRange::fieldEdited(QSpinBox* field) {
    TValuesPanel& v = w_.Values();
    int value = 0;
    if (!FieldNumber(field, value)) return;
    setFieldColour(field, false);
    ApplyChanges();
    ResetFocus();
    (field == v.edtFirst ? v.edtLast : v.edtFirst)->setFocus();
    // Runs after the focus moved, so the field just left shows the stored range.
    ShowShotRange();
}

bool TStatisticRange::eventFilter(QObject* watched, QEvent* event) {
    // Only the First and Last fields are handled here; other objects go straight to the base
    // filter.
    QSpinBox* field = watched == firstField_ ? firstField_ : watched == lastField_ ? lastField_ : nullptr;
    if (!field) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            fieldEdited(field);
            return true;  // taken here: the field must not confirm the text itself
        }
        // Stepping keys act as the spinner does; the rest edit the text.
        if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp && key != Qt::Key_PageDown &&
            key != Qt::Key_Tab && key != Qt::Key_Backtab)
            setFieldColour(field, true);
    } else if (event->type() == QEvent::FocusOut) {
        // An entry not confirmed with Enter gives way to the stored range.
        QMetaObject::invokeMethod(
            this,
            [this, field] {
                // Queued so it runs after focus has left the field; ShowShotRange then finds it
                // unfocused and writes the stored range into it.
                setFieldColour(field, false);
                ShowShotRange();
            },
            Qt::QueuedConnection);
    }
    // Events other than Enter go on to the field, so it still edits and steps as usual.
    return QObject::eventFilter(watched, event);
}

// --- commands ------------------------------------------------------------------------------------

void TStatisticRange::actSetCursorMinMaxExecute() {
    TEnergy* m = main();
    if (!m) return;
    RunLogged(TProcedure::ActSetCursorMinMaxExecute, [&] {
        // Setting the range to the visible axis stops following the newest pulse.
        m->Information().AutoCursor = false;
        SetzeCursorAufAchsenGrenzen();
        logRange("actSetCursorMinMaxExecute", m->LeftCursorPosition(), m->RightCursorPosition());
        ResetFocus();
    });
}

void TStatisticRange::actAutoCursorExecute() {
    TEnergy* m = main();
    if (!m) return;
    // A reference into the measurement, so the toggle is stored with it.
    bool& automatic = m->Information().AutoCursor;
    automatic = !automatic;
    // Following the newest pulse starts now, not with the next pulse.
    if (automatic) SetAutoCursor();
    // The action's check mark follows the measurement's flag.
    w_.Actions().actAutoCursor->setChecked(automatic);
}

void TStatisticRange::actSetPredefinedCursorExecute(int n) {
    // n outside 1..6 would index past the six stored ranges and is ignored, as is a missing model.
    if (n < 1 || n > 6 || !w_.Model()) return;
    const TSettingsStore& s = w_.Model()->Settings();
    // Range n comes from index n-1 of the start and end settings: n 3 uses index 2.
    SetCursorManually(s.PredefinedCursorStart[static_cast<std::size_t>(n - 1)],
                      s.PredefinedCursorEnd[static_cast<std::size_t>(n - 1)]);
    ResetFocus();
}

}  // namespace ergolux
