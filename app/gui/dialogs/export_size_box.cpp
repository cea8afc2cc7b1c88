/*
 * Shows a slider for the export size in percent and the pixel resolution it gives. The
 * valueChanged handler snaps any value to the nearest step of kStep and only then updates the
 * label and emits SizeChanged. ShowQuality sets the value with signals blocked.
 */
#include "gui/dialogs/export_size_box.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace ergolux {

namespace {
constexpr int kStep = 5;
}  // namespace

TExportSizeBox::TExportSizeBox(QWidget* parent) : QGroupBox(QStringLiteral("Export chart options"), parent) {
    setObjectName(QStringLiteral("grpExportChart"));
    auto* g = new QGridLayout(this);
    sldExportSize = new QSlider(Qt::Horizontal, this);
    sldExportSize->setObjectName(QStringLiteral("sldExportSize"));
    sldExportSize->setRange(0, 200);
    sldExportSize->setSingleStep(kStep);
    sldExportSize->setPageStep(kStep);
    sldExportSize->setTickInterval(25);
    sldExportSize->setTickPosition(QSlider::TicksBelow);
    g->addWidget(new QLabel(QStringLiteral("0%"), this), 0, 0);
    g->addWidget(sldExportSize, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("200%"), this), 0, 2);
    auto* res = new QHBoxLayout;
    res->addWidget(new QLabel(QStringLiteral("Resolution (px):"), this));
    lblResolution = new QLabel(this);
    lblResolution->setObjectName(QStringLiteral("lblResolution"));
    res->addWidget(lblResolution);
    res->addStretch(1);
    g->addLayout(res, 1, 0, 1, 3);
    connect(sldExportSize, &QSlider::valueChanged, this, [this](int value) {
        // Rounds to the nearest multiple of 5: 42 gives 40 and 43 gives 45.
        const int stepped = (value + kStep / 2) / kStep * kStep;
        if (stepped != value) {
            // setValue emits valueChanged again, and the second pass, now on a step, updates the
            // label and emits SizeChanged once.
            sldExportSize->setValue(stepped);  // comes back here on the step
            return;
        }
        lblResolution->setText(ResolutionText(value));
        Q_EMIT SizeChanged(value);
    });
}

QString TExportSizeBox::ResolutionText(int quality) {
    // Percent of 1024 x 768, rounded: 50 gives "512x384" and 0 gives "0x0".
    return QStringLiteral("%1x%2").arg(std::lround(quality * 1024.0 / 100.0)).arg(std::lround(quality * 768.0 / 100.0));
}

int TExportSizeBox::Quality() const { return sldExportSize->value(); }

void TExportSizeBox::ShowQuality(int quality) {
    // Blocking signals skips the snapping handler as well, so a quality that is not a multiple of
    // 5 is shown as it is.
    const QSignalBlocker quiet(sldExportSize);
    sldExportSize->setValue(quality);
    lblResolution->setText(ResolutionText(quality));
}

}  // namespace ergolux
