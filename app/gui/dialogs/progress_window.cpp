/*
 * A modal progress window that only displays: a bold-free action line, an italic step line, a
 * 0..100 bar and a "n%" row, all set from outside through the setters. The window flags keep only
 * a title bar, so there is no close button. Escape and window closing are both ignored until
 * Finish sets finished_; after that they behave as for any dialog. Finish is the call that ends
 * the dialog, with Accepted.
 */
#include "gui/dialogs/progress_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include <algorithm>

namespace ergolux {

TProgress_window::TProgress_window(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Progress"));
    setObjectName(QStringLiteral("TProgress_window"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);
    AktuelleAktionLabel = new QLabel(this);
    AktuelleAktionLabel->setObjectName(QStringLiteral("AktuelleAktionLabel"));
    QFont italic = AktuelleAktionLabel->font();
    italic.setItalic(true);
    AktuelleAktionLabel->setFont(italic);
    layout->addWidget(AktuelleAktionLabel);
    JvProgressBar1 = new QProgressBar(this);
    // The bar counts in percent, matching the clamp in SetProgress; SetMarquee switches between
    // this range and 0..0.
    JvProgressBar1->setRange(0, 100);
    JvProgressBar1->setTextVisible(false);
    layout->addWidget(JvProgressBar1);
    auto* row = new QHBoxLayout;
    Label2 = new QLabel(QStringLiteral("Progress: "), this);
    ProgressLabel = new QLabel(QStringLiteral("0%"), this);
    ProgressLabel->setObjectName(QStringLiteral("ProgressLabel"));
    row->addWidget(Label2);
    row->addWidget(ProgressLabel);
    row->addStretch(1);
    layout->addLayout(row);
    setMinimumWidth(320);
}

void TProgress_window::SetAction(const QString& text) { Label1->setText(text); }

void TProgress_window::SetStep(const QString& text) { AktuelleAktionLabel->setText(text); }

void TProgress_window::SetProgress(int percent) {
    // Out-of-range input is pinned rather than refused, so the label and the bar always agree: 130
    // shows "100%", and -5 shows "0%".
    const int p = std::clamp(percent, 0, 100);
    ProgressLabel->setText(QString::number(p) + QLatin1Char('%'));
    JvProgressBar1->setValue(p);
}

void TProgress_window::SetMarquee(bool on) {
    // A 0..0 range makes QProgressBar run as a busy indicator with no value. The percentage row is
    // hidden because it would show a stale number. Switching off restores the 0..100 range.
    JvProgressBar1->setRange(0, on ? 0 : 100);
    Label2->setVisible(!on);
    ProgressLabel->setVisible(!on);
}

void TProgress_window::Finish() {
    // Set before done() so that any later reject or close request is let through.
    finished_ = true;
    done(QDialog::Accepted);
}

void TProgress_window::reject() {
    // Escape reaches this, and so does any caller of reject(); both are dropped until Finish.
    if (finished_) QDialog::reject();
}

void TProgress_window::closeEvent(QCloseEvent* event) {
    if (finished_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

}  // namespace ergolux
