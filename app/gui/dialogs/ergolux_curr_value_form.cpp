#include "gui/dialogs/ergolux_curr_value_form.h"

#include <QLabel>
#include <QVBoxLayout>

#include "model/ergolux_model.h"

namespace ergolux {

TErgoluxCurrValueForm::TErgoluxCurrValueForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TErgoluxCurrValueForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    lblEnergy = new QLabel(QStringLiteral("000000 µJ"), this);
    lblEnergy->setObjectName(QStringLiteral("lblEnergy"));
    // A narrow sans-serif, so that six digits and the unit fit the panel.
    QFont font(QStringLiteral("Liberation Sans Narrow"));
    font.setStyleHint(QFont::SansSerif);
    font.setStretch(QFont::Condensed);
    font.setBold(true);
    font.setPixelSize(29);
    lblEnergy->setFont(font);
    lblEnergy->setAlignment(Qt::AlignCenter);
    // No number before the first value (a made-up reading would look measured), in the room a
    // six-digit reading takes, so that the panels do not move when the first value arrives.
    lblEnergy->setMinimumSize(lblEnergy->sizeHint());
    lblEnergy->clear();
    layout->addWidget(lblEnergy);

    redraw_.setSingleShot(true);
    redraw_.setInterval(DrawIntervalMs);
    connect(&redraw_, &QTimer::timeout, this, [this] { RefreshValue(); });
}

void TErgoluxCurrValueForm::Update(ISubject&) {
    if (!redraw_.isActive()) redraw_.start();
}

void TErgoluxCurrValueForm::RefreshValue() {
    if (!model_) return;
    const double value = model_->CurrentAverage();
    if (value == -1.0) return;
    bool automatic = false;
    int range = 0;
    model_->GetRange(automatic, range);
    lblEnergy->setMinimumSize(0, 0);  // from now on the reading's own size, as every later one
    lblEnergy->setText(QString::fromStdString(converter_.getScaledValueForLabelString(value, range)));
    QPalette p = lblEnergy->palette();
    // Not for the disabled group: a form greyed because the meter is gone must look so.
    const QColor colour = model_->ValueWarning() ? QColor(255, 0, 0) : QColor(0, 0, 0);
    p.setColor(QPalette::Active, QPalette::WindowText, colour);
    p.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    lblEnergy->setPalette(p);
}

}  // namespace ergolux
