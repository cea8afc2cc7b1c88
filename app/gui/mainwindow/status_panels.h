#pragma once
// The main window's status bar: four panels side by side.
//   0  "Scale: " and the meter's scale factor      (live display)
//   1  CPU usage, refresh interval, free memory     (resource monitoring)
//   2  start and elapsed time of the measurement    (live display)
//   3  messages of the chart (empty after a rebuild; dropped pulses)
// Panels 0 to 2 are as wide as their text; the last takes what is left of its row. Where a row is
// too narrow for the next panel's text (a narrow window, the compact mode), that panel begins a
// new row: every text stays whole and readable, none covers another.

#include <QStatusBar>

#include <array>

class QLabel;

namespace ergolux {

class TStatusPanels : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int PanelCount = 4;

    explicit TStatusPanels(QWidget* parent = nullptr);

    QLabel* Panel(int index) const;
    QString Text(int index) const;
    void SetText(int index, const QString& text);
    int PanelWidth(int index) const;

    // Fits panels 0..2 to their texts (SetText does it for the panel it changes); the last one
    // takes the rest.
    void LayoutPanels();
    // The width a panel needs for its current text.
    int FitWidth(int index) const;

Q_SIGNALS:
    void DoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places the panels in rows across the bar's width.
    void reflow();

    QWidget* row_ = nullptr;
    std::array<QLabel*, PanelCount> panels_{};
};

}  // namespace ergolux
