#include "gui/mainwindow/status_panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace ergolux {

namespace {
constexpr int kBorder = 2;  // between two panels
}  // namespace

TStatusPanels::TStatusPanels(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("fStatusBar"));
    setSizeGripEnabled(false);
    // The panels sit in a row of their own, so that their widths follow their texts at once.
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kBorder);
    for (int i = 0; i < PanelCount; ++i) {
        auto* label = new QLabel(row);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setContentsMargins(kBorder, 0, kBorder, 0);
        label->setTextFormat(Qt::PlainText);
        // Panels 0..2 are as wide as their texts, the last one takes the rest.
        label->setSizePolicy(i == PanelCount - 1 ? QSizePolicy::Ignored : QSizePolicy::Fixed, QSizePolicy::Preferred);
        layout->addWidget(label, i == PanelCount - 1 ? 1 : 0);
        panels_[static_cast<std::size_t>(i)] = label;
    }
    // Long texts are cut at the right end of the bar; they never widen the window.
    row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(row, 1);
    LayoutPanels();
}

QLabel* TStatusPanels::Panel(int index) const {
    return index >= 0 && index < PanelCount ? panels_[static_cast<std::size_t>(index)] : nullptr;
}

QString TStatusPanels::Text(int index) const {
    const QLabel* p = Panel(index);
    return p ? p->text() : QString();
}

void TStatusPanels::SetText(int index, const QString& text) {
    QLabel* p = Panel(index);
    if (!p || p->text() == text) return;
    p->setText(text);
    if (index < PanelCount - 1) p->setFixedWidth(FitWidth(index));
}

int TStatusPanels::PanelWidth(int index) const {
    const QLabel* p = Panel(index);
    return p ? p->width() : 0;
}

int TStatusPanels::FitWidth(int index) const {
    const QLabel* p = Panel(index);
    if (!p) return 0;
    return p->fontMetrics().horizontalAdvance(p->text()) + 2 * kBorder + 2;
}

void TStatusPanels::LayoutPanels() {
    // Panels 0..2 fit their texts; the last one takes the rest of the bar.
    for (int i = 0; i < PanelCount - 1; ++i) panels_[static_cast<std::size_t>(i)]->setFixedWidth(FitWidth(i));
}

void TStatusPanels::mouseDoubleClickEvent(QMouseEvent* event) {
    QStatusBar::mouseDoubleClickEvent(event);
    Q_EMIT DoubleClicked();
}

}  // namespace ergolux
