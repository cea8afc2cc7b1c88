#include "gui/mainwindow/meter_loss_banner.h"

namespace ergolux {

TMeterLossBanner::TMeterLossBanner(const QList<QWidget*>& live, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("lblMeterLoss"));
    setWordWrap(true);
    setVisible(false);
    for (QWidget* w : live) live_ << w;
}

void TMeterLossBanner::Follow(bool lost, const QString& text) {
    setText(text);
    // Red while the recording has a gap that is still growing; the return is news, not alarm.
    setStyleSheet(lost ? QStringLiteral("color: #c00000; font-weight: bold;") : QStringLiteral("color: #006000;"));
    setVisible(!text.isEmpty());
    for (const QPointer<QWidget>& w : live_)
        if (w) w->setEnabled(!lost);
}

}  // namespace ergolux
