#pragma once
// Zooming the main chart with the mouse: a rectangle dragged with the left button from top left
// to bottom right zooms into it (a black dotted frame shows it meanwhile); one dragged the other
// way, towards the top or the left, undoes the zoom (every axis scales to its data again).

#include <qwt_plot_picker.h>

namespace ergolux {

class TChartZoom : public QwtPlotPicker {
    Q_OBJECT
public:
    // The smallest rectangle (pixels) that zooms; a smaller one is taken for a click.
    static constexpr int MinimumSize = 3;

    explicit TChartZoom(QWidget* canvas);

Q_SIGNALS:
    // Zoom to this rectangle of the canvas (pixels).
    void ZoomTo(const QRect& canvasRectangle);
    void UndoZoom();

private:
    void picked(const QPolygon& points);
};

}  // namespace ergolux
