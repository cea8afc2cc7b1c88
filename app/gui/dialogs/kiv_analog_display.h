#pragma once
// The analog display: a stay-on-top window with a round gauge that shows the latest current
// value (the model's running average) as a needle, the value as text on the dial, a peak-hold
// mark that falls back to the value about 1.5 s after the peak, and either an automatic scale
// from the meter's measuring range and scaling factor or a manual scale (Min, Max, Number of
// Ticks).
//
// The needle, the caption and the peak mark are all in the scale's unit (nJ, µJ, mJ or J, as
// the automatic scale chose it), so that they always agree with the scale's numbers.
//
// It observes the model: Update takes the newest value on every pulse (cheap); the gauge is
// drawn at most every 50 ms and only when the value changed. The scale settings live in the
// settings' section "Analog Display" and are written there whenever they change.
//
// Main thread.

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "data/ergolux_value_converter.h"
#include "model/observer_pattern.h"

class QCheckBox;
class QLabel;

namespace ergolux {

class IUserInterface;
class TErgoluxModel;
class TGaugeDial;
class TQor_NumEdit;

class TKIVAnalogDisplay : public QWidget, public IObserver {
    Q_OBJECT
public:
    static constexpr int ControlPanelWidth = 168;
    static constexpr int PeakReleaseMs = 1000;  // Timer1
    static constexpr int RefreshMs = 50;        // Timer2

    // ui: where refused scale settings are explained.
    TKIVAnalogDisplay(IUserInterface& ui, QWidget* parent = nullptr);
    ~TKIVAnalogDisplay() override;

    // Binds the model (not owned; the window detaches itself from it when destroyed first) and
    // loads the settings. The caller attaches the window to the model as an observer.
    void SetModel(TErgoluxModel* model);

    // IObserver: the model has a new value.
    void Update(ISubject& subject) override;

    // Takes a value (µJ) with the meter's range index and scaling factor; rescales first when
    // "AutoScale" is checked.
    void TakeValue(int rangeIndex, double scalingFactor, double value);
    // The automatic scale for a range index and scaling factor (nothing for -1, or for the
    // same pair as last time unless forced).
    void AutoScale(int rangeIndex, double scalingFactor, bool force = false);
    // "AutoScale" clicked or an edit confirmed: enables the edits and applies the scale.
    void ApplyScaleSettings();
    void ShowScaleInEdits();
    void UpdatePeak();
    // The timers' work, callable by tests.
    void Timer1Timer();
    void Timer2Timer();

    void LoadFromIni();
    void SaveToIni();

    // A value in µJ in the scale's unit.
    double InScaleUnit(double microjoule) const;
    int UnitIndex() const { return unitIndex_; }
    double CurrentValue() const { return currentValue_; }
    double Peak() const { return peak_; }

    TGaugeDial* Gauge() const { return A3nalogGauge1; }
    QCheckBox* AutoScaleCheckBox = nullptr;
    TQor_NumEdit* MinNumEditL = nullptr;
    TQor_NumEdit* MaxNumEditL = nullptr;
    TQor_NumEdit* NumberOfTicksNumEditL = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setMark();

    IUserInterface& ui_;
    QPointer<TErgoluxModel> model_;
    TErgoluxValueConverter converter_;
    TGaugeDial* A3nalogGauge1 = nullptr;
    QWidget* ControlPanel = nullptr;
    QTimer Timer1;
    QTimer Timer2;
    QElapsedTimer peakClock_;

    int lastRange_ = -1;
    double lastScalingFactor_ = -1.0;
    int rangeIndex_ = -1;  // of the latest value, for the caption's decimals
    double currentValue_ = -1.0;
    double lastShown_ = -1.0;
    double peak_ = 0.0;
    qint64 peakTime_ = 0;
    int unitIndex_ = 1;
    bool loading_ = false;
};

}  // namespace ergolux
