#pragma once
// The two cursors of the main chart (fCursorLeft, fCursorRight): vertical lines (RGB 0, 64, 128,
// 3 pixels) that the user drags with the left mouse button and that snap to the points of the
// series they are attached to (the main series). A drag reports every move with the index, x and
// y of the point the cursor snapped to; moves made by the program (SetX) report nothing.
//
// The cursors take the mouse before the chart's zoom rectangle does: a press within a few pixels
// of a cursor drags the cursor, anywhere else it starts a zoom.

#include <QObject>
#include <QPoint>

#include <array>

class QwtPlot;
class QwtPlotMarker;

namespace ergolux {

class TChartSeriesData;

class TChartCursors : public QObject {
    Q_OBJECT
public:
    static constexpr int Left = 0;
    static constexpr int Right = 1;
    // How close (pixels) the mouse must be to a cursor to grab it.
    static constexpr int GrabDistance = 4;

    explicit TChartCursors(QwtPlot* plot);
    ~TChartCursors() override;

    // The series the cursors snap to; null: none (they then stay where they are put).
    void SetSeries(const TChartSeriesData* series) { series_ = series; }
    const TChartSeriesData* Series() const { return series_; }
    // Inactive cursors are neither drawn nor dragged.
    void SetActive(bool on);
    bool Active() const { return active_; }

    double X(int cursor) const;
    void SetX(int cursor, double x);
    QwtPlotMarker* Marker(int cursor) const { return markers_[static_cast<std::size_t>(cursor)]; }

    // The cursor a press at this canvas position grabs; -1 for none.
    int CursorAt(const QPoint& canvasPosition) const;
    // Moves a cursor to the point nearest to this canvas position as a drag does (and reports it).
    void DragTo(int cursor, const QPoint& canvasPosition);

Q_SIGNALS:
    // The user moved a cursor to point index (of the series) at x, y; index -1 without a series.
    void Changed(int cursor, int index, double x, double y);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QwtPlot* plot_;
    // The canvas this object filters. Kept here because the canvas sends events while the plot is
    // being destroyed, when the plot's own members may no longer be called.
    QWidget* canvas_ = nullptr;
    const TChartSeriesData* series_ = nullptr;
    std::array<QwtPlotMarker*, 2> markers_{};
    bool active_ = true;
    int dragging_ = -1;
};

}  // namespace ergolux
