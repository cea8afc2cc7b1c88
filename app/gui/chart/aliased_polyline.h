#pragma once
// A polyline drawn with a solid one-pixel pen without antialiasing, painted as rectangles of
// pixels: the same pixels Qt's raster engine paints for QPainter::drawPolyline, at a fraction of
// the cost where the line has long vertical runs (a chart's pixel columns). The raster engine
// paints such a pen pixel by pixel, and on images without premultiplied alpha every pixel costs a
// colour conversion; filled rectangles are written a row at a time.
//
// The pixels follow the raster engine's rules for aliased one-pixel lines: coordinates in 1/64
// pixel, the end pixel of each segment left out, square caps at the line's two ends, no pixel
// twice where segments meet, a pixel added where a turn would leave a gap, segments clipped to
// one pixel beyond the device. Draws only where those rules are the ones that apply (Applies);
// the caller draws the line with QPainter otherwise.
//
//   if (TAliasedPolyline::Applies(*painter))
//       TAliasedPolyline::Draw(*painter, line.constData(), line.size());
//   else
//       painter->drawPolyline(line);

#include <QPointF>

class QPainter;

namespace ergolux {

class TAliasedPolyline {
public:
    // The painter paints on an image (or raster pixmap) of 32-bit pixels, with an opaque solid pen
    // of one pixel (or cosmetic), no antialiasing, opacity 1, source-over, and a translation at
    // most between the points and the device's pixels.
    static bool Applies(const QPainter& painter);
    // Paints the polyline of count points (in the painter's coordinates) as drawPolyline would.
    // Needs Applies(painter).
    static void Draw(QPainter& painter, const QPointF* points, int count);
};

}  // namespace ergolux
