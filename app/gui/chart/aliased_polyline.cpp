#include "gui/chart/aliased_polyline.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRect>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace ergolux {

namespace {

// The raster engine works in coordinates of at most this many pixels.
constexpr int kCoordinateLimit = 32767;

// Directions of the last segment drawn, as bits: the two vertical ones xor 3, the horizontal
// ones xor 12.
enum Direction : int { kNone = 0, kDown = 1, kUp = 2, kRight = 4, kLeft = 8 };
constexpr int kVertical = kDown | kUp;
constexpr int kHorizontal = kRight | kLeft;
enum Caps : int { kCapBegin = 1, kCapEnd = 2 };

int SwapCaps(int caps) { return ((caps & kCapBegin) << 1) | ((caps & kCapEnd) >> 1); }
// Device coordinates to 26.6 fixed point, truncated.
int Fixed6(double v) { return static_cast<int>(v * 64.); }
// x / y in 16.16 fixed point.
int Fixed16Div(int x, int y) {
    if (std::abs(x) > 0x7fff) return static_cast<int>(static_cast<long long>(x) * (1 << 16) / y);
    return x * (1 << 16) / y;
}

struct Pixel {
    int x;
    int y;
    bool operator==(const Pixel& o) const { return x == o.x && y == o.y; }
};

// Collects the pixels as runs along a row or a column.
class Runs {
public:
    explicit Runs(QRect device) : device_(device) {}
    void Add(int x, int y) {
        if (!device_.contains(x, y)) return;
        if (open_) {
            if (x == x0_ && x == x1_ && y == y1_ + 1) {
                ++y1_;
                return;
            }
            if (y == y0_ && y == y1_ && x == x1_ + 1) {
                ++x1_;
                return;
            }
            Flush();
        }
        x0_ = x1_ = x;
        y0_ = y1_ = y;
        open_ = true;
    }
    void AddColumn(int x, int y0, int y1) {  // y0 <= y1
        if (x < device_.left() || x > device_.right()) return;
        y0 = std::max(y0, device_.top());
        y1 = std::min(y1, device_.bottom());
        if (y0 > y1) return;
        if (open_ && x == x0_ && x == x1_ && y0 == y1_ + 1) {
            y1_ = y1;
            return;
        }
        Flush();
        x0_ = x1_ = x;
        y0_ = y0;
        y1_ = y1;
        open_ = true;
    }
    std::vector<QRect>& Finish() {
        Flush();
        return rects_;
    }

private:
    void Flush() {
        if (open_) rects_.emplace_back(QPoint(x0_, y0_), QPoint(x1_, y1_));
        open_ = false;
    }
    QRect device_;
    bool open_ = false;
    int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
    std::vector<QRect> rects_;
};

// The raster engine's aliased one-pixel line, segment by segment.
class Stroker {
public:
    Stroker(QRect device, Runs& runs)
        : xmin_(device.left() - 1),
          xmax_(device.right() + 2),
          ymin_(device.top() - 1),
          ymax_(device.bottom() + 2),
          runs_(runs) {}

    // Draws the segment; false when it was shorter than a pixel and drew nothing (the next
    // segment then starts where this one started).
    bool Segment(double rx1, double ry1, double rx2, double ry2, int caps) {
        bool drew = std::abs(rx2 - rx1) + std::abs(ry2 - ry1) >= 1.0;
        if (Clip(rx1, ry1, rx2, ry2)) return true;
        const int x1 = Fixed6(rx1), y1 = Fixed6(ry1), x2 = Fixed6(rx2), y2 = Fixed6(ry2);
        // Steep lines have one pixel per row, flat ones one per column: a runs along that major
        // axis, b across it.
        const bool steep = std::abs(x2 - x1) < std::abs(y2 - y1);
        if (!steep && x1 == x2) return true;
        auto pixel = [steep](int major, int minor) { return steep ? Pixel{minor, major} : Pixel{major, minor}; };
        int a1 = steep ? y1 : x1, b1 = steep ? x1 : y1, a2 = steep ? y2 : x2, b2 = steep ? x2 : y2;
        int dir = steep ? kDown : kRight;
        bool swapped = false;
        if (a1 > a2) {
            swapped = true;
            std::swap(a1, a2);
            std::swap(b1, b2);
            caps = SwapCaps(caps);
            dir = steep ? kUp : kLeft;
        }
        const int inc = Fixed16Div(b2 - b1, a2 - a1);
        int b = b1 * (1 << 10);
        if ((lastDir_ ^ (steep ? kVertical : kHorizontal)) == dir) caps |= swapped ? kCapEnd : kCapBegin;
        if (caps & kCapBegin) {
            a1 -= 32;
            b -= inc >> 1;
        }
        if (caps & kCapEnd) a2 += 32;
        int a = (a1 + 32) >> 6;
        int as = (a2 + 32) >> 6;
        const int round = inc > 0 ? 32 : 0;
        if ((caps & kCapBegin) && (steep ? lastPixel_.y : lastPixel_.x) == a + 1) ++a;
        Pixel last = lastPixel_;
        if (a != as) {
            b += ((a * (1 << 6)) + round - a1) * inc >> 6;
            Pixel first = pixel(a, b >> 16);
            last = pixel(as - 1, (b + (as - a - 1) * inc) >> 16);
            if (swapped) std::swap(first, last);
            const bool axisAligned = std::abs(inc) < (1 << 14);
            switch (Joint(first, dir, axisAligned)) {
                case Join::Duplicate:
                    if (swapped) {
                        --as;
                    } else {
                        ++a;
                        b += inc;
                    }
                    break;
                case Join::Gap:
                    if (swapped) {
                        ++as;
                    } else {
                        --a;
                        b -= inc;
                    }
                    break;
                case Join::Shift: {
                    b += inc >> 1;
                    const int minor = swapped ? b >> 16 : (b + (as - a - 1) * inc) >> 16;
                    (steep ? last.x : last.y) = minor;
                    break;
                }
                case Join::Plain:
                    break;
            }
            lastDir_ = dir;
            lastAxisAligned_ = axisAligned;
            if (steep && inc == 0) {
                // At least one pixel, even where the joint took the only one.
                runs_.AddColumn(b >> 16, a, std::max(a, as - 1));
            } else {
                do {
                    const Pixel p = pixel(a, b >> 16);
                    runs_.Add(p.x, p.y);
                    b += inc;
                } while (++a < as);
            }
            drew = true;
        }
        lastPixel_ = last;
        return drew;
    }

private:
    // How a segment's first pixel meets the last pixel of the segment before.
    enum class Join { Plain, Duplicate, Gap, Shift };
    Join Joint(Pixel first, int dir, bool axisAligned) const {
        if (lastPixel_.x == INT_MIN) return Join::Plain;
        const int dx = std::abs(lastPixel_.x - first.x), dy = std::abs(lastPixel_.y - first.y);
        if (first == lastPixel_) return Join::Duplicate;
        if (lastDir_ != dir && (((axisAligned && lastAxisAligned_) && dx != 0 && dy != 0) || dx > 1 || dy > 1))
            return Join::Gap;
        if (lastDir_ == dir && dx <= 1 && dy > 1) return Join::Shift;
        return Join::Plain;
    }

    // Cuts the segment to one pixel beyond the device; true when nothing of it is left.
    bool Clip(double& x1, double& y1, double& x2, double& y2) {
        if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return true;
        return ClipAxis(x1, y1, x2, y2, xmin_, xmax_) || ClipAxis(y1, x1, y2, x2, ymin_, ymax_);
    }
    // Cuts the segment to [lo, hi] in u, moving v along.
    bool ClipAxis(double& u1, double& v1, double& u2, double& v2, double lo, double hi) {
        if (u1 < lo) {
            if (u2 <= lo) return Gone();
            v1 += (v2 - v1) / (u2 - u1) * (lo - u1);
            u1 = lo;
        } else if (u1 > hi) {
            if (u2 >= hi) return Gone();
            v1 += (v2 - v1) / (u2 - u1) * (hi - u1);
            u1 = hi;
        }
        if (u2 < lo) {
            lastPixel_.x = INT_MIN;
            v2 += (v2 - v1) / (u2 - u1) * (lo - u2);
            u2 = lo;
        } else if (u2 > hi) {
            lastPixel_.x = INT_MIN;
            v2 += (v2 - v1) / (u2 - u1) * (hi - u2);
            u2 = hi;
        }
        return false;
    }
    bool Gone() {
        lastPixel_.x = INT_MIN;
        return true;
    }

    const double xmin_, xmax_, ymin_, ymax_;
    Runs& runs_;
    Pixel lastPixel_{INT_MIN, INT_MIN};
    int lastDir_ = kNone;
    bool lastAxisAligned_ = false;
};

bool ThirtyTwoBitFormat(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

bool ThirtyTwoBitPixels(const QPaintDevice* device) {
    if (!device) return false;
    if (device->devType() == QInternal::Image) return ThirtyTwoBitFormat(static_cast<const QImage*>(device)->format());
    if (device->devType() == QInternal::Pixmap) return static_cast<const QPixmap*>(device)->depth() == 32;
    return false;
}

// The painter's clip in device pixels (the device where it has none), when it is a rectangle on
// whole pixels. Qt clips lines and filled rectangles alike only there: between pixels the line's
// pixels are clipped by rules of their own.
bool ClipOnWholePixels(const QPainter& painter, QRect device, QRect& pixels) {
    pixels = device;
    if (!painter.hasClipping()) return true;
    // The clip path comes rounded to pixels; the bounding rectangle is the one asked for.
    const QTransform& toDevice = painter.deviceTransform();
    const QPainterPath clip = toDevice.map(painter.clipPath());
    const QRectF bounds = toDevice.mapRect(painter.clipBoundingRect());
    QPainterPath rectangle;
    rectangle.addRect(bounds);
    const QRect whole = bounds.toRect();
    if (clip != rectangle || QRectF(whole) != bounds) return false;
    pixels &= whole;
    return true;
}

QRect DeviceRect(const QPaintDevice& device) {
    return QRect(0, 0, std::min(kCoordinateLimit, device.width()), std::min(kCoordinateLimit, device.height()));
}

// The image the painter paints on when its pixels can be written directly: one not shared with
// a copy.
QImage* DirectImage(QPainter& painter) {
    QPaintDevice* target = painter.device();
    if (target->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(target);
    return image->isDetached() && ThirtyTwoBitFormat(image->format()) ? image : nullptr;
}

}  // namespace

bool TAliasedPolyline::Applies(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !ThirtyTwoBitPixels(painter.device())) return false;
    const QPen& pen = painter.pen();
    const QColor color = pen.color();
    // Other hints (antialiasing, the old rounding of Qt 4) paint other pixels.
    const auto allowedHints = QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;
    QRect clip;
    return pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern && color.alpha() == 255 &&
           (pen.widthF() == 1.0 || pen.widthF() == 0.0) && (painter.renderHints() & ~allowedHints) == 0 &&
           painter.opacity() == 1.0 && painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
           painter.deviceTransform().type() <= QTransform::TxTranslate &&
           ClipOnWholePixels(painter, DeviceRect(*painter.device()), clip);
}

void TAliasedPolyline::Draw(QPainter& painter, const QPointF* points, int count) {
    if (count < 2 || points[0] == points[count - 1]) {
        // A closed line starts with the turn from its last segment: rare enough for the chart.
        painter.drawPolyline(points, count);
        return;
    }
    const QRect deviceRect = DeviceRect(*painter.device());
    const QTransform toDevice = painter.deviceTransform();
    const bool caps = painter.pen().capStyle() != Qt::FlatCap;
    Runs runs(deviceRect);
    Stroker stroker(deviceRect, runs);
    QPointF p = toDevice.map(points[0]);
    int segmentCaps = caps ? kCapBegin : 0;
    for (int i = 1; i < count; ++i) {
        const QPointF p2 = toDevice.map(points[i]);
        if (caps && i == count - 1) segmentCaps |= kCapEnd;
        // A segment shorter than a pixel that drew nothing leaves the next one its start.
        if (stroker.Segment(p.x(), p.y(), p2.x(), p2.y(), segmentCaps) || i == 1 || i == count - 1) p = p2;
        segmentCaps = 0;
    }
    const std::vector<QRect>& rects = runs.Finish();
    const QColor color = painter.pen().color();
    QRect pixels;
    if (QImage* image = DirectImage(painter); image && ClipOnWholePixels(painter, deviceRect, pixels)) {
        // An opaque colour is the same 32-bit value in all three formats.
        const quint32 value = color.rgb() | 0xff000000u;
        uchar* bits = image->bits();
        const qsizetype stride = image->bytesPerLine();
        for (const QRect& r : rects) {
            const QRect c = r & pixels;
            for (int y = c.top(); y <= c.bottom(); ++y) {
                auto* row = reinterpret_cast<quint32*>(bits + y * stride);
                std::fill(row + c.left(), row + c.right() + 1, value);
            }
        }
        return;
    }
    painter.save();
    painter.resetTransform();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRects(rects.data(), static_cast<int>(rects.size()));
    painter.restore();
}

}  // namespace ergolux
