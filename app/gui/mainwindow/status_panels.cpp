/*
 * Builds the status bar's panels as word-wrapping labels inside one child widget, row_, and places
 * them by hand instead of with a layout. Each text change through SetText and each resize of row_,
 * caught by the event filter, runs reflow(). reflow() packs the panels from left to right, starts
 * a new row when the next non-empty text would overrun the width, and fixes row_'s height to the
 * rows it used. FitWidth measures a panel's text, and reflow caps that at the bar's width.
 */
#include "gui/mainwindow/status_panels.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

namespace ergolux {

namespace {
constexpr int kBorder = 2;  // between two panels
}  // namespace

TStatusPanels::TStatusPanels(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("fStatusBar"));
    setSizeGripEnabled(false);
    // The panels sit in a widget of their own and are placed by reflow(), in as many rows as
    // their texts need at the bar's width.
    row_ = new QWidget(this);
    for (int i = 0; i < PanelCount; ++i) {
        auto* label = new QLabel(row_);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setContentsMargins(kBorder, 0, kBorder, 0);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        panels_[static_cast<std::size_t>(i)] = label;
    }
    // Long texts never widen the window.
    row_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The filter sees every resize of row_, so the panels are placed again whenever the bar's
    // width changes.
    row_->installEventFilter(this);
    addWidget(row_, 1);
    LayoutPanels();
}

bool TStatusPanels::eventFilter(QObject* watched, QEvent* event) {
    if (watched == row_ && event->type() == QEvent::Resize) reflow();
    return QStatusBar::eventFilter(watched, event);
}

void TStatusPanels::reflow() {
    // Kept at 1 or more, so that a widget not yet shown, with width 0, still gives positive widths
    // below.
    const int width = std::max(row_->width(), 1);
    const int line = panels_[0]->fontMetrics().height() + 2;
    int x = 0, y = 0, rowHeight = line;
    for (int i = 0; i < PanelCount; ++i) {
        QLabel* p = panels_[static_cast<std::size_t>(i)];
        // An empty panel needs no width and never starts a new row; a text wider than the bar is
        // capped at the bar's width and wraps.
        const int need = p->text().isEmpty() ? 0 : std::min(FitWidth(i), width);
        // Only a panel with something already before it in the row moves down. Example: width 300,
        // x 250, need 80 gives 330 > 300, so the panel starts at x 0 one row lower.
        if (x > 0 && need > 0 && x + need > width) {
            x = 0;
            y += rowHeight;
            rowHeight = line;
        }
        // The last panel takes the rest of its row; a text wider than the bar wraps.
        const int w = i == PanelCount - 1 ? std::max(width - x, need) : need;
        // heightForWidth gives the wrapped label's height at width w; it is never less than one
        // text line.
        const int h = need > 0 ? std::max(line, p->heightForWidth(w)) : line;
        p->setGeometry(x, y, w, h);
        rowHeight = std::max(rowHeight, h);
        // Empty panels take no room, so the next panel starts where they stand.
        if (need > 0) x += w + kBorder;
    }
    const int height = y + rowHeight;
    // Set only when the height changes: a new fixed height resizes row_, and that resize comes
    // back here through the event filter.
    if (row_->minimumHeight() != height) row_->setFixedHeight(height);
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
    // An unchanged text or a bad index returns before any reflow.
    if (!p || p->text() == text) return;
    p->setText(text);
    reflow();
}

int TStatusPanels::PanelWidth(int index) const {
    const QLabel* p = Panel(index);
    return p ? p->width() : 0;
}

int TStatusPanels::FitWidth(int index) const {
    const QLabel* p = Panel(index);
    if (!p) return 0;
    // The text's advance plus the margins on both sides, with 2 pixels of slack.
    return p->fontMetrics().horizontalAdvance(p->text()) + 2 * kBorder + 2;
}

void TStatusPanels::LayoutPanels() { reflow(); }

void TStatusPanels::mouseDoubleClickEvent(QMouseEvent* event) {
    QStatusBar::mouseDoubleClickEvent(event);
    Q_EMIT DoubleClicked();
}

}  // namespace ergolux
