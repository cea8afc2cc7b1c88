#pragma once
// The current energy value in large type, embedded in the main window's current-value area. It
// follows the model as an observer: the model tells it of every pulse, and it redraws at most
// every DrawIntervalMs with the newest value, so that thousands of pulses a second cost one
// flag each.

#include <QTimer>
#include <QWidget>

#include "data/ergolux_value_converter.h"
#include "model/observer_pattern.h"

class QLabel;

namespace ergolux {

class TErgoluxModel;

class TErgoluxCurrValueForm : public QWidget, public IObserver {
    Q_OBJECT
public:
    static constexpr int DrawIntervalMs = 50;

    explicit TErgoluxCurrValueForm(QWidget* parent = nullptr);

    void SetModel(TErgoluxModel* model) { model_ = model; }
    // Observer notification (once per pulse): schedules a redraw.
    void Update(ISubject& subject) override;
    // Shows the model's current value now: the mean over the averaging count in the unit of the
    // meter's range, red while the value warning is on. Nothing changes before enough pulses
    // arrived for a mean: the label keeps the last mean, or stays empty before the first.
    void RefreshValue();

    QLabel* lblEnergy = nullptr;

private:
    TErgoluxValueConverter converter_;
    TErgoluxModel* model_ = nullptr;
    QTimer redraw_;
};

}  // namespace ergolux
