/*
 * Drives the main window's live view from the shared window context. DisplayCycle runs on each
 * drawing tick: it updates the dropped-pulse and elapsed panels, and it redraws chart and tree
 * only when the main measurement has new pulses and is neither saving nor busy.
 * actStartStopExecute starts or stops measuring and resets the per-run figures, which DisplayCycle
 * collects and MeasuringEnded logs once per run. The auto-stop and range controls write into the
 * measurement or the model. Guard flags keep the program's own refreshes of those controls from
 * being taken as user input.
 */
#include "gui/mainwindow/live_display.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <qwt_plot.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "data/energy.h"
#include "data/ergolux_value_converter.h"
#include "diagnostics/error_handler.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/main_chart.h"
#include "gui/dialogs/form_tools.h"
#include "gui/mainwindow/logged_handler.h"
#include "gui/mainwindow/main_window_context.h"
#include "gui/mainwindow/log_text.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/measurement_tree_model.h"
#include "gui/mainwindow/scoped_flag.h"
#include "gui/mainwindow/spin_field.h"
#include "gui/mainwindow/statistic_range.h"
#include "gui/mainwindow/status_panels.h"
#include "gui/mainwindow/values_panel.h"
#include "gui/mainwindow/worker_loop.h"
#include "model/ergolux_model.h"

namespace ergolux {

namespace {

// Pink marks a shot limit that has been typed but not yet confirmed with Enter; white marks it as
// confirmed.
const QColor kFieldEdited(255, 218, 212);
const QColor kFieldConfirmed(255, 255, 255);
const QColor kDroppedColour(255, 0, 0);
const QColor kAttention(255, 255, 0);

QString Q(const std::string& s) { return QString::fromStdString(s); }

void SetBackground(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
}

// Milliseconds on the steady clock, so the elapsed and quiet times are not moved by changes to the
// wall clock.
std::uint64_t TickCount() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

// Parented to the window's widget, so Qt destroys this object together with the window.
TLiveDisplay::TLiveDisplay(IMainWindowContext& window) : QObject(&window.Widget()), w_(window) {}

void TLiveDisplay::logInformation(const std::string& message) const {
    ErrorHandler().LogInformation(rmLogOnly, IMainWindowContext::ClassName, message);
}

void TLiveDisplay::Connect() {
    TValuesPanel& v = w_.Values();
    for (QRadioButton* rb : {v.rbAutoStopOff, v.rbStop, v.rbPause})
        connect(rb, &QRadioButton::clicked, this, &TLiveDisplay::rbStopClick);
    autoStopField_ = v.edtAutoStop;
    // From here on, key presses in the shot-limit field pass through eventFilter.
    autoStopField_->installEventFilter(this);
    connect(v.cbAutoRange, &QCheckBox::clicked, this, &TLiveDisplay::cbAutoRangeClick);
    // The button's index is captured and becomes the range number that rbRangeClick sends.
    for (int i = 0; i < static_cast<int>(v.rbRange.size()); ++i)
        connect(v.rbRange[static_cast<std::size_t>(i)], &QRadioButton::clicked, this, [this, i] { rbRangeClick(i); });
}

QString TLiveDisplay::ElapsedText() const {
    // measureStartTick_ 0 means measuring never started, which gives an elapsed time of 00:00:00.
    const std::uint64_t elapsed = measureStartTick_ ? (TickCount() - measureStartTick_) / 1000 : 0;
    // The clock wraps after a day. For example, 90061 s leaves 3661 s, shown as 01:01:01.
    const QTime t = QTime(0, 0).addSecs(static_cast<int>(elapsed % 86400));
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) +
           QStringLiteral(" - Elapsed: ") + t.toString(QStringLiteral("hh:mm:ss"));
}

// --- the display cycle -------------------------------------------------------------------------------

void TLiveDisplay::showElapsed(const TErgoluxModel& model, const TEnergy* main) {
    TStatusPanels& panels = w_.StatusPanels();
    // Panel 2 is cleared only if it still shows the elapsed marker, so other text there stays.
    // Resetting quietCount_ to -1 makes the next run restart the quiet clock on its first cycle.
    if (!model.Measuring()) {
        // Ended without Stop (the shot limit): the clock is no longer running.
        if (panels.Text(2).contains(QStringLiteral(" - Elapsed: "))) panels.SetText(2, QString());
        quietCount_ = -1;
        return;
    }
    const std::int32_t count = main ? main->Count() : 0;
    const std::uint64_t now = TickCount();
    if (count != quietCount_) {
        quietCount_ = count;
        quietSince_ = now;
    }
    QString text = ElapsedText();
    // Example: the count last changed at tick 10000 and now is 17500, so quiet is 7 s; that is at
    // least QuietSeconds, so "No pulses for 7 s" is appended.
    const std::uint64_t quiet = (now - quietSince_) / 1000;
    if (quiet >= QuietSeconds) text += QStringLiteral("     No pulses for %1 s").arg(quiet);
    panels.SetText(2, text);
}

void TLiveDisplay::DisplayCycle() {
    TErgoluxModel* model = w_.Model();
    if (w_.BatchOpening() || !model) return;
    TEnergy* main = model->MainMeasurement();
    // The predefined-cursor actions are usable only when a main measurement exists.
    for (QAction* a : w_.Actions().actSetPredefinedCursor) a->setEnabled(main != nullptr);
    // Both panel updates run before the early return below, so dropped pulses and the clock stay
    // current even when nothing new is drawn.
    followDroppedPulses(main);
    showElapsed(*model, main);
    // Redrawing is skipped when no pulse arrived since the last drawing. This keeps a cycle's cost
    // tied to new pulses, and it leaves a saving or busy measurement alone.
    if (!main || main->Saving() || w_.IsBusy(main) || main->Count() == lastDrawnCount_) return;

    QElapsedTimer t0;
    t0.start();
    TMainChart& chart = w_.Chart();
    TStatisticRange& range = w_.Statistic();
    {
        // One drawing for the series, the moved range and the cursors.
        const TMainChart::TDeferredReplot once(chart);
        const bool moving = chart.MovingZoom();
        // The old right edge is read before the series is refreshed, so the moving window can be
        // shifted by exactly the amount the data grew.
        const double oldMaximum = moving ? chart.AxisMaximum(QwtPlot::xBottom) : 0.0;
        chart.RefreshHauptMessung();
        if (moving) chart.ShifteAktuellesFenster(oldMaximum);
        if (main->Information().AutoCursor) range.SetAutoCursor();
        range.PruefeObCursorEingezeichnetwerdenkoennen();
    }
    // Painted now rather than at the next idle moment: the cycle's time is what the user waits
    // for, painting included, and the slow-drawing rule measures it.
    if (chart.fChart->isVisible()) chart.fChart->canvas()->repaint();
    w_.TreeModel().RefreshAll();
    // Recorded only after a full redraw; ForgetDrawing sets it to 0 to force the next cycle to
    // draw.
    lastDrawnCount_ = main->Count();

    // Once ten cycle times are stored, the next drawing cycle averages them before storing its
    // own. So averageCycleMs_ stays 0 until the eleventh drawing cycle.
    if (cycleTimesIndex_ >= cycleTimes_.size()) {
        double sum = 0;
        for (double d : cycleTimes_) sum += d;
        averageCycleMs_ = sum / static_cast<double>(cycleTimes_.size());
        cycleTimesIndex_ = 0;
    }
    // ms has sub-millisecond precision from nanoseconds and feeds the run's figures; the ten-cycle
    // average stores whole milliseconds from elapsed().
    const double ms = static_cast<double>(t0.nsecsElapsed()) / 1e6;
    cycleTimes_[cycleTimesIndex_++] = static_cast<double>(t0.elapsed());
    // Run figures are gathered only while measuring; the interval recorded is the drawing timer's
    // at this cycle.
    if (model->Measuring()) {
        runCycleMs_.push_back(ms);
        runLongestInterval_ = std::max(runLongestInterval_, w_.DrawingTimer().interval());
    }
}

void TLiveDisplay::MeasuringEnded() {
    const TErgoluxModel* model = w_.Model();
    const TEnergy* main = model ? model->MainMeasurement() : nullptr;
    // runStarted_ makes the figures be logged once per Start. Without a main measurement nothing
    // is logged, and runStarted_ stays set.
    if (!runStarted_ || !main) return;
    runStarted_ = false;
    std::vector<double> sorted = runCycleMs_;
    // Median is the lower middle of the sorted times: for 2, 3, 5, 9 ms it is index (4 - 1) / 2 =
    // 1, so 3.0 ms. The worst is the last entry. Recorded is the pulse count now minus the count
    // at Start.
    std::sort(sorted.begin(), sorted.end());
    char line[240];
    // snprintf cuts the line at 239 characters rather than overrunning the buffer.
    std::snprintf(line, sizeof line,
                  " pulses=%d recorded=%lld dropped=%lld display cycles=%zu median=%.1f ms worst=%.1f ms longest "
                  "interval=%d ms",
                  main->Count(), static_cast<long long>(main->Count()) - runStartCount_,
                  static_cast<long long>(main->Information().DroppedPulses), sorted.size(),
                  sorted.empty() ? 0.0 : sorted[(sorted.size() - 1) / 2], sorted.empty() ? 0.0 : sorted.back(),
                  runLongestInterval_);
    logInformation(Pad("MeasuringEnded", 30) + line);
    runCycleMs_.clear();
    runLongestInterval_ = 0;
}

void TLiveDisplay::followDroppedPulses(const TEnergy* main) {
    // The count grows while measuring only; what an older recording lost is in its information.
    if (!main || !w_.Model()->Measuring()) return;
    const std::int64_t dropped = main->Information().DroppedPulses;
    // The panel is updated only when the dropped count rises above what it already shows.
    if (dropped > droppedShown_) ShowDroppedPulses(dropped);
}

void TLiveDisplay::ShowDroppedPulses(std::int64_t count) {
    TStatusPanels& panels = w_.StatusPanels();
    QLabel* panel = panels.Panel(3);
    QPalette p = panel->palette();
    // A positive count is shown in red. Zero restores the panels' own palette, and clears the text
    // only if dropped pulses were shown, so ShowDroppedPulses(0) at Start removes the previous
    // run's figure.
    if (count > 0) {
        p.setColor(QPalette::WindowText, kDroppedColour);
        panels.SetText(3, QString::fromLatin1(DroppedCaption) + QString::number(count));
    } else {
        p = panels.palette();
        if (droppedShown_ > 0) panels.SetText(3, QString());
    }
    panel->setPalette(p);
    droppedShown_ = count;
}

// --- the panels --------------------------------------------------------------------------------------

void TLiveDisplay::RefreshAnzeigen() {
    TErgoluxModel* model = w_.Model();
    if (!model) return;
    TValuesPanel& v = w_.Values();
    // While this flag is set, rbStopClick returns without writing the controls back into the
    // measurement.
    const TScopedFlag refreshing(panelRefreshing_);
    RunLogged(TProcedure::RefreshAnzeigen, [&] {
        v.lblAverage->setText(QString::number(model->AverageCount()));
        TEnergy* main = model->MainMeasurement();
        if (main) {
            const TMeasurementInformation& info = main->Information();
            // Mode 1 is Pause, 2 is Stop, and anything else is Off; rbStopClick uses the inverse
            // mapping.
            QRadioButton* mode = info.AutoStopMode == 1   ? v.rbPause
                                 : info.AutoStopMode == 2 ? v.rbStop
                                                          : v.rbAutoStopOff;
            mode->setChecked(true);
            v.edtAutoStop->setValue(info.AutoStopCounter);
        } else {
            // Without a main measurement, the group shows Stop with an empty field and is disabled
            // below.
            v.rbStop->setChecked(true);
            v.edtAutoStop->clear();
        }
        TFormTools::EnableGroup(v.grpAutoStop, main != nullptr);
    });
}

void TLiveDisplay::RefreshKIVStatusAnzeigen() {
    TErgoluxModel* model = w_.Model();
    if (!model) return;
    TValuesPanel& v = w_.Values();
    RunLogged(TProcedure::RefreshKIVStatusAnzeigen, [&] {
        bool autoRange = false;
        int range = 0;
        model->GetRange(autoRange, range);
        {
            // Set only around the AutoRange box, so cbAutoRangeClick ignores the box change this
            // refresh causes.
            const TScopedFlag refreshing(statusRefreshing_);
            v.cbAutoRange->setChecked(autoRange);
            for (QRadioButton* rb : v.rbRange) rb->setEnabled(!autoRange);
        }
        // While a range click is being sent, the status may still report the old range; this keeps
        // it from moving the mark back.
        if (!rangeClicking_) {
            if (range >= 0 && range <= 4) {
                v.rbRange[static_cast<std::size_t>(range)]->setChecked(true);
            } else {
                // A checked button in an auto-exclusive group cannot be unchecked, so exclusivity
                // is dropped while clearing all buttons for an unknown range.
                for (QRadioButton* rb : v.rbRange) {
                    rb->setAutoExclusive(false);
                    rb->setChecked(false);
                    rb->setAutoExclusive(true);
                }
            }
        }
        w_.StatusPanels().SetText(
            0, QStringLiteral("Scale: ") + Q(FormatFixed(model->ScaleFactor(), 6, 3, '.')) + QStringLiteral("     "));
        // The meter counts tenths of a hertz in 16 bits; at the field's end the rate is that or more
        // (the driver rounds the 6553.5 up to a whole hertz, a rate the meter never measured).
        constexpr double kFrequencyFieldLimit = 65535 / 10.0;
        const double f = model->Frequency();
        // At or above the field limit a fixed text is shown. Below it, rates under 10 Hz get one
        // decimal and rates from 10 Hz get none; for example, 9.87 Hz shows one decimal.
        v.lblFreq->setText(f >= kFrequencyFieldLimit
                                      ? QStringLiteral("\u2265 6553.5 Hz")
                                      : Q(FormatFixed(f, 4, f >= 10.0 ? 0 : 1, '.')) + QStringLiteral(" Hz"));
        v.lblFreq->setVisible(true);
        // Current value and range panels turn yellow when the model asks for attention, and
        // otherwise take the window's button colour.
        const QColor panel = model->Attention() ? kAttention : w_.Widget().palette().color(QPalette::Button);
        for (QWidget* w : {v.pnlCurrValue, v.pnlRange}) SetBackground(w, panel);
    });
}

// --- start and stop -------------------------------------------------------------------------------

void TLiveDisplay::actStartStopExecute() {
    TErgoluxModel* model = w_.Model();
    if (!model) return;
    RunLogged(TProcedure::ActStartStopExecute, [&] {
        // Stopping resets the drawing interval and clears panel 2; MeasuringEnded is not called
        // from here.
        if (model->Measuring()) {
            model->ActivateMeasuring(false);
            w_.DrawingTimer().setInterval(IMainWindowContext::DrawingIntervalMs);
            w_.StatusPanels().SetText(2, QString());
        } else {
            // A measurement is created if none exists. The count is checked again because creating
            // one may still leave none.
            if (model->MeasurementCount() == 0) w_.ErzeugeNeueMessung();
            if (model->MeasurementCount() > 0) {
                logInformation(Pad("actStartStopExecute", 30) + " ");
                model->ActivateMeasuring(true);
                // ActivateMeasuring may fail to start, so the run state and panels are set only
                // once measuring is actually on.
                if (model->Measuring()) {
                    w_.ResourceLoop().Wake();
                    w_.DrawingTimer().setInterval(IMainWindowContext::DrawingIntervalMs);
                    measureStartTick_ = TickCount();
                    w_.StatusPanels().SetText(2, ElapsedText() + QStringLiteral("     "));
                    ShowDroppedPulses(0);
                    runCycleMs_.clear();
                    runLongestInterval_ = 0;
                    runStarted_ = true;
                    runStartCount_ = model->MainMeasurement() ? model->MainMeasurement()->Count() : 0;
                    // A shot limit typed without Enter counts as entered.
                    edtAutoStopEnter();
                }
            }
            if (TEnergy* main = model->MainMeasurement()) {
                // Automatic cursor placement is turned off whenever a start is attempted with a
                // main measurement.
                main->Information().AutoCursor = false;
                // Both cursors at 0 means no range was ever set; the state is logged, and a
                // default range of 1 to 100 is placed in both the measurement and the statistics.
                if (main->LeftCursorPosition() == 0 && main->RightCursorPosition() == 0) {
                    char line[160];
                    std::snprintf(line, sizeof line, " FOUND (0,0) => HMLeftCursorX=%4d HMRightCursorX=%4d <%s>",
                                  main->LeftCursorPosition(), main->RightCursorPosition(),
                                  TMainChart::Title(*main).toUtf8().constData());
                    logInformation(Pad("actStartStopExecute()", 30) + line);
                    main->SetCursorPositions(1, 100);
                    w_.Statistic().SetCursorManually(1, 100);
                }
            }
            w_.StatusPanels().LayoutPanels();
        }
        // The tree and the actions are refreshed after both starting and stopping.
        w_.TreeModel().RefreshAll();
        w_.UpdateActions();
    });
}

// --- auto stop -------------------------------------------------------------------------------------

void TLiveDisplay::rbStopClick() {
    TErgoluxModel* model = w_.Model();
    TEnergy* main = model ? model->MainMeasurement() : nullptr;
    if (panelRefreshing_ || !main) return;
    TValuesPanel& v = w_.Values();
    TMeasurementInformation& info = main->Information();
    // Pause is whatever remains when neither Off nor Stop is checked.
    info.AutoStopMode = v.rbAutoStopOff->isChecked() ? 0 : v.rbStop->isChecked() ? 2 : 1;
    int limit = 0;
    // The limit is stored only if the field holds a number; the shot counter is left unchanged
    // here, unlike after Enter.
    if (FieldNumber(v.edtAutoStop, limit)) info.SetAutoStopCounter(limit);
    w_.RefreshAnzeigen();
}

void TLiveDisplay::edtAutoStopEnter() {
    TErgoluxModel* model = w_.Model();
    TEnergy* main = model ? model->MainMeasurement() : nullptr;
    QSpinBox* field = w_.Values().edtAutoStop;
    int limit = 0;
    // Enter with a number resets the shot counter, so the limit counts from this moment, and it
    // marks the field as confirmed.
    if (FieldNumber(field, limit) && main) {
        main->Information().SetAutoStopCounter(limit);
        main->Information().ShotCounter = 0;
        SetFieldColour(field, kFieldConfirmed);
        w_.Statistic().ResetFocus();
    }
    w_.RefreshAnzeigen();
}

bool TLiveDisplay::eventFilter(QObject* watched, QEvent* event) {
    QSpinBox* field = autoStopField_;
    // Enter is consumed here so the spin box does not handle it too.
    if (field && watched == field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            edtAutoStopEnter();
            return true;
        }
        // Any other key except Tab and Backtab counts as an edit and turns the field pink.
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab) SetFieldColour(field, kFieldEdited);
    }
    return QObject::eventFilter(watched, event);
}

// --- measuring range --------------------------------------------------------------------------------

void TLiveDisplay::cbAutoRangeClick() {
    // statusRefreshing_ means the program, not the user, changed the box.
    if (statusRefreshing_ || !w_.Model()) return;
    RunLogged(TProcedure::CbAutoRangeClick, [&] {
        TValuesPanel& v = w_.Values();
        int range = 0;
        // The last checked range button wins; with none checked, range 0 is sent.
        for (int i = 0; i < static_cast<int>(v.rbRange.size()); ++i)
            if (v.rbRange[static_cast<std::size_t>(i)]->isChecked()) range = i;
        w_.Model()->SetRange(v.cbAutoRange->isChecked(), range);
    });
}

void TLiveDisplay::rbRangeClick(int range) {
    if (!w_.Model()) return;
    // A status that arrives meanwhile must not move the check mark back.
    const TScopedFlag sending(rangeClicking_);
    // Clicking a range button always turns automatic ranging off.
    w_.Model()->SetRange(false, range);
}

}  // namespace ergolux
