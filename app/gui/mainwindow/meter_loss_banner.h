#pragma once
// The line below the current value that says the meter was lost while measuring ("Meter lost
// after N pulses at hh:mm:ss"), in red, for as long as it is gone, and then that it is back and
// measuring continues. Meanwhile the live controls (current value, frequency) are greyed: the
// last value they show is no reading any more. Hidden while there is nothing to say.

#include <QLabel>
#include <QList>
#include <QPointer>

namespace ergolux {

class TMeterLossBanner : public QLabel {
    Q_OBJECT
public:
    // live: the controls that show live readings.
    TMeterLossBanner(const QList<QWidget*>& live, QWidget* parent = nullptr);

    // lost: the meter is gone now; text: what to say (empty: nothing, the banner hides).
    void Follow(bool lost, const QString& text);

private:
    QList<QPointer<QWidget>> live_;
};

}  // namespace ergolux
