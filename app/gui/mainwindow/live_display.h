#pragma once
// The live display of the main window: the display cycle that keeps the chart, the tree and the
// statistics current while pulses arrive, the Start/Stop command, the group "Auto stop" (mode and
// shot limit of the main measurement), the group "Range" (the meter's measuring range), and status
// panels 2 (start and elapsed time) and 3 (pulses the meter's library dropped).
//
// A display cycle costs only the pulses that arrived since the last one: the series, their
// averages and standard deviations and the statistics of a growing range are extended, and the
// chart is drawn from envelopes (per pixel column, whatever the length). The mean of the cycles'
// durations (AverageCycleMs) tells the resource monitoring when drawing is too slow.
//
// It also fills the group "Auto stop" (RefreshAnzeigen) and, from the meter's status, the group
// "Range", the frequency and status panel 0 (RefreshKIVStatusAnzeigen).
//
// Main thread only (the display loop asks for its cycles there).

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class QSpinBox;
namespace ergolux {

class TErgoluxModel;
class IMainWindowContext;
class TEnergy;

class TLiveDisplay : public QObject {
    Q_OBJECT
public:
    static constexpr const char* DroppedCaption = "Dropped: ";
    // Seconds without a pulse while measuring after which status panel 2 says so.
    static constexpr std::uint64_t QuietSeconds = 5;

    explicit TLiveDisplay(IMainWindowContext& window);

    // Connects the auto-stop and range controls.
    void Connect();

    // One display cycle.
    void DisplayCycle();
    // The main measurement's pulse count at the last drawing (0 after a rebuild: the next cycle draws).
    std::int32_t LastDrawnCount() const { return lastDrawnCount_; }
    void ForgetDrawing() { lastDrawnCount_ = 0; }
    // The mean duration of the last ten display cycles, painting included (ms; 0 before ten).
    double AverageCycleMs() const { return averageCycleMs_; }
    // The group "Auto stop" and the averaging count from the main measurement.
    void RefreshAnzeigen();
    // The group "Range", the frequency, the attention colour and status panel 0 from the meter.
    void RefreshKIVStatusAnzeigen();
    // Measuring has ended: logs the run's figures for anyone who wants to know whether the window
    // kept up: the pulses recorded and dropped, how long the display cycles took (how many,
    // median, worst) and the longest drawing interval.
    void MeasuringEnded();
    // Start/Stop (F9, the big button).
    void actStartStopExecute();
    // The auto-stop radio buttons (any of the three was clicked).
    void rbStopClick();
    // Enter in the shot-limit field: the limit counts from now.
    void edtAutoStopEnter();
    // The AutoRange box was clicked / a range button was released.
    void cbAutoRangeClick();
    void rbRangeClick(int range);

    // "dd.mm.yyyy hh:nn:ss - Elapsed: hh:nn:ss" for status panel 2.
    QString ElapsedText() const;
    // Status panel 3 shows dropped pulses (kept until the next start, even by a chart rebuild).
    bool ShowsDroppedPulses() const { return droppedShown_ > 0; }
    // Shows the count of pulses the library dropped while the main measurement was recorded, in red.
    void ShowDroppedPulses(std::int64_t count);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followDroppedPulses(const TEnergy* main);
    // Status panel 2: the elapsed clock while measuring (ticking also when no pulse arrives, and
    // saying so after QuietSeconds without one); empty once measuring has ended, also by itself.
    void showElapsed(const TErgoluxModel& model, const TEnergy* main);
    void logInformation(const std::string& message) const;

    IMainWindowContext& w_;
    // The shot-limit field this object filters. Kept here because the field sends events while
    // the window is being destroyed, when the window's own members may no longer be called.
    QSpinBox* autoStopField_ = nullptr;
    std::int64_t droppedShown_ = 0;
    std::vector<double> runCycleMs_;  // the display cycles since measuring started
    int runLongestInterval_ = 0;      // the longest drawing interval since then, ms
    bool runStarted_ = false;         // Start was given and MeasuringEnded has not logged it yet
    std::int64_t runStartCount_ = 0;  // pulses of the main measurement at the start
    std::int32_t quietCount_ = -1;    // the pulse count when it last changed while measuring ...
    std::uint64_t quietSince_ = 0;    // ... and since when (TickCount)
    std::uint64_t measureStartTick_ = 0;  // when measuring started (TickCount; 0: never)
    std::int32_t lastDrawnCount_ = 0;
    std::array<double, 10> cycleTimes_{};  // the last ten display cycles, ms
    std::size_t cycleTimesIndex_ = 0;
    double averageCycleMs_ = 0.0;
    bool panelRefreshing_ = false;   // the program fills the group "Auto stop"
    bool statusRefreshing_ = false;  // the program sets the AutoRange box
    bool rangeClicking_ = false;     // a range button's command is being sent to the meter
};

}  // namespace ergolux
