// The chart's drawing of long series: per pixel column it draws exactly the pixels of the full
// line and of the full set of points, in both x modes, zoomed or not, on images of every pixel
// format the chart is drawn into; its own rasterisation of the line paints the pixels Qt paints;
// its series follow the measurement without ever reading a pulse that is gone.

#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <qwt_painter.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_renderer.h>
#include <qwt_symbol.h>

#include <cmath>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "data/energy.h"
#include "gui/chart/aliased_polyline.h"
#include "gui/chart/decimating_curve.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/measurement_series_data.h"
#include "gui/chart/min_max_envelope.h"
#include "gui_test_support.h"

using namespace ergolux;

namespace {

constexpr int kWidth = 700;
constexpr int kHeight = 400;
constexpr double kStart = 46000.5;                 // a date-time, days
constexpr double kMillisecond = 1.0 / 86400000.0;  // in days

// A measurement of n pulses of a shape, one per millisecond (jittered times: 0.5 to 1.5 ms).
void Fill(TEnergy& m, const QString& shape, int n) {
    std::mt19937 random(5);
    std::normal_distribution<double> scatter(0, 2);
    std::uniform_real_distribution<double> jitter(0.5, 1.5);
    double t = kStart;
    for (int i = 1; i <= n; ++i) {
        double e = 100;
        if (shape == QLatin1String("jittered")) e += scatter(random);
        if (shape == QLatin1String("spikes")) e += (i % 9973 == 0) ? 15 : 0.1 * std::sin(i / 300.0);
        if (shape == QLatin1String("even")) e += (i % 50) / 5.0 - 5;
        if (shape == QLatin1String("turning")) e += (i % 2 ? 3.0 : -3.0) * std::sin(i / 5000.0);
        // Turning tips where one column ends: a triangle wave of about two columns per period.
        if (shape == QLatin1String("tips")) e += 15.0 * (std::abs((i % 571) / 285.5 - 1.0) * 2.0 - 1.0);
        // Runs that jump far beyond the y axis and back (the line leaves the image).
        if (shape == QLatin1String("beyond")) e += (i / 1700) % 5 == 0 ? ((i / 1700) % 2 ? 400.0 : -300.0) : 0.3;
        m.AddValue(static_cast<float>(e), t);
        t += shape == QLatin1String("jittered") ? jitter(random) * kMillisecond : kMillisecond;
    }
}

// The measurement drawn by the curve given into an image of the chart (the chart owns the curve;
// drawnPoints receives the points of a decimating curve's last polyline).
QImage Render(QwtPlotCurve* curve, const TEnergy& m, bool timeBased, double from, double to, bool points,
              int* drawnPoints = nullptr, QImage::Format format = QImage::Format_ARGB32) {
    TErgoluxPlot plot;
    plot.setCanvasBackground(Qt::white);
    curve->setPen(QColor(255, 0, 0), 1.0);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    if (points) {
        curve->setStyle(QwtPlotCurve::NoCurve);
        curve->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, QBrush(Qt::red), QPen(Qt::red), QSize(2, 2)));
    }
    curve->setData(new TMeasurementSeriesData(m, timeBased));
    curve->attach(&plot);
    plot.setAxisScale(QwtPlot::xBottom, from, to);
    plot.setAxisScale(QwtPlot::yLeft, 80, 120);
    plot.resize(kWidth, kHeight);
    plot.replot();
    QImage image(kWidth, kHeight, format);
    image.fill(Qt::white);
    QPainter painter(&image);
    QwtPlotRenderer().render(&plot, &painter, QRectF(0, 0, kWidth, kHeight));
    if (auto* decimating = dynamic_cast<TDecimatingCurve*>(curve); decimating && drawnPoints)
        *drawnPoints = decimating->LastPolylineSize();
    return image;
}

int ColouredPixels(const QImage& a) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) == qRgb(255, 0, 0)) ++n;
    return n;
}

int DifferentPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

// Random polylines of a kind for an image of width x height pixels.
QPolygonF RandomPolyline(const QString& kind, int width, int height, std::mt19937& random) {
    auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const int n = std::uniform_int_distribution<int>(2, 60)(random);
    QPolygonF line;
    double x = uniform(-3, 3);
    for (int i = 0; i < n; ++i) {
        if (kind == QLatin1String("columns")) {  // whole pixels, four points a column, rows beyond the image
            line << QPointF(std::floor(x), std::round(uniform(-20, height + 20)));
            if (i % 4 == 3) x += std::uniform_int_distribution<int>(1, 2)(random);
        } else if (kind == QLatin1String("sub-pixel")) {  // steps shorter than a pixel, in every direction
            line << QPointF(x + uniform(0, 2), height / 2.0 + uniform(-2.5, 2.5));
            x += uniform(0, 1.3);
        } else if (kind == QLatin1String("long")) {  // segments across the image and over its edges
            line << QPointF(uniform(-20, width + 20), uniform(-20, height + 20));
        } else {  // far beyond the image
            line << QPointF(uniform(-1e4, 1e4), uniform(-3e4, 3e4));
        }
    }
    return line;
}

// One of the painters the line is drawn with (index i): translated, clipped, other caps, a
// cosmetic pen.
void SetUpPainter(QPainter& painter, int i, int width, int height) {
    QPen pen(QColor(255, 0, 0), i % 5 == 4 ? 0.0 : 1.0);
    if (i % 7 == 1) pen.setCapStyle(Qt::FlatCap);
    if (i % 7 == 2) pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    if (i % 4 == 1) painter.translate(3, -2);
    if (i % 8 == 3) painter.translate(0.5, 0.25);
    if (i % 6 == 5) painter.setClipRect(QRect(5, 4, width - 10, height - 8));
}

// How the painter of a line is set up.
enum Setting {
    Plain,
    ClippedOnPixels,
    Antialiased,
    Dashed,
    Wide,
    Translucent,
    HalfOpaque,
    Scaled,
    Rotated,
    SixteenBitImage,
    SourceMode,
    Gradient,
    ClippedBetweenPixels
};

}  // namespace

class TestChartDrawing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decimatedDrawingEqualsFullDrawing_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("timeBased");
        QTest::addColumn<bool>("points");
        QTest::addColumn<double>("from");  // the visible range, in pulses
        QTest::addColumn<double>("to");
        QTest::addColumn<QImage::Format>("format");  // of the image drawn into
        for (const bool points : {false, true}) {
            const char* kind = points ? "points" : "line";
            auto row = [&](const char* name, const char* shape, bool time, double from, double to,
                           QImage::Format format = QImage::Format_ARGB32) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(kind), QLatin1String(name))))
                    << QString::fromLatin1(shape) << time << points << from << to << format;
            };
            row("jittered, all", "jittered", false, 1, 200000);
            row("jittered, zoomed", "jittered", false, 50000.3, 60000.7);
            row("jittered times, time-based", "jittered", true, 1, 200000);
            row("spikes, all", "spikes", false, 1, 200000);
            row("even steps, all", "even", false, 1, 200000);
            row("turning within a pixel, all", "turning", false, 1, 200000);
            row("constant, time-based zoomed", "constant", true, 120000, 125000);
            row("constant, all", "constant", false, 1, 200000);
            row("turning tips between columns, all", "tips", false, 1, 200000);
            row("turning tips, zoomed between points", "tips", false, 3000.5, 150000.25);
            row("beyond the axis, all", "beyond", false, 1, 200000);
            // The pixel formats of the window's canvas and of exported pictures.
            row("jittered, all, 32-bit RGB", "jittered", false, 1, 200000, QImage::Format_RGB32);
            row("tips, all, premultiplied", "tips", false, 1, 200000, QImage::Format_ARGB32_Premultiplied);
        }
    }
    void decimatedDrawingEqualsFullDrawing() {
        QFETCH(QString, shape);
        QFETCH(bool, timeBased);
        QFETCH(bool, points);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(QImage::Format, format);
        TEnergy m;
        Fill(m, shape, 200000);
        const double x0 = timeBased ? m.Times()[static_cast<std::size_t>(from) - 1] - m.Times()[0] : from;
        const double x1 = timeBased ? m.Times()[static_cast<std::size_t>(to) - 1] - m.Times()[0] : to;
        // The full drawing as it is: without Qwt's clipping of the polygon, which bends the
        // segments that leave the canvas onto its edge.
        auto* fullCurve = new QwtPlotCurve;
        fullCurve->setPaintAttribute(QwtPlotCurve::ClipPolygons, false);
        auto* decimatingCurve = new TDecimatingCurve;  // switches Qwt's polyline splitting off
        int drawnPoints = 0;
        const QImage decimated = Render(decimatingCurve, m, timeBased, x0, x1, points, &drawnPoints, format);
        const QImage full = Render(fullCurve, m, timeBased, x0, x1, points, nullptr, format);
        const int differ = DifferentPixels(full, decimated);
        const QString dir = QStringLiteral(ERGOLUX_RENDER_DIR);
        if (differ > 0) {
            const QString name = QString(QTest::currentDataTag())
                                     .replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("-"));
            decimated.save(dir + QStringLiteral("/decimated-") + name + QStringLiteral(".png"));
            full.save(dir + QStringLiteral("/full-") + name + QStringLiteral(".png"));
        }
        QVERIFY(ColouredPixels(full) > 500);
        QCOMPARE(differ, 0);
        // At most four points per pixel column, whatever the length of the series.
        if (!points) QVERIFY2(drawnPoints <= 4 * kWidth + 8, qPrintable(QString::number(drawnPoints)));
    }

    // The chart's own rasterisation of its line paints exactly the pixels Qt paints for the same
    // polyline, on every kind of line and every pixel format it is used for.
    void aliasedPolylineEqualsQtsLine_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QImage::Format>("format");
        for (const char* kind : {"columns", "sub-pixel", "long", "far"}) {
            for (const auto& [name, format] :
                 {std::pair{"ARGB32", QImage::Format_ARGB32}, std::pair{"RGB32", QImage::Format_RGB32},
                  std::pair{"premultiplied", QImage::Format_ARGB32_Premultiplied}}) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(kind), QLatin1String(name))))
                    << QString::fromLatin1(kind) << format;
            }
        }
    }
    void aliasedPolylineEqualsQtsLine() {
        QFETCH(QString, kind);
        QFETCH(QImage::Format, format);
        std::mt19937 random(11);
        int drawn = 0;
        for (int i = 0; i < 400; ++i) {
            const int width = std::uniform_int_distribution<int>(30, 90)(random);
            const int height = std::uniform_int_distribution<int>(20, 70)(random);
            const QPolygonF line = RandomPolyline(kind, width, height, random);
            QImage byQt(width, height, format), byChart(width, height, format);
            byQt.fill(Qt::white);
            byChart.fill(Qt::white);
            {
                QPainter painter(&byQt);
                SetUpPainter(painter, i, width, height);
                painter.drawPolyline(line);
            }
            {
                QPainter painter(&byChart);
                SetUpPainter(painter, i, width, height);
                // An image shared with a copy is painted through the painter, not directly.
                const QImage copy = i % 9 == 4 ? byChart : QImage();
                // Not where the clip, moved by half a pixel, falls between pixels.
                if (!TAliasedPolyline::Applies(painter)) continue;
                TAliasedPolyline::Draw(painter, line.constData(), line.size());
                ++drawn;
            }
            QString points;
            for (const QPointF& p : line) points += QStringLiteral(" (%1, %2)").arg(p.x()).arg(p.y());
            QVERIFY2(DifferentPixels(byQt, byChart) == 0, qPrintable(QStringLiteral("line %1:%2").arg(i).arg(points)));
        }
        QVERIFY(drawn > 350);
    }

    // Where Qt would paint the line another way (blended, dashed, wider, transformed, clipped
    // between pixels, on other pixels), the chart leaves the drawing to Qt.
    void aliasedPolylineOnlyForOnePixelAliasedLines_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<bool>("applies");
        const char* names[] = {"plain",
                               "clipped on whole pixels",
                               "antialiased",
                               "dashed",
                               "two pixels wide",
                               "translucent",
                               "half opaque",
                               "scaled",
                               "rotated",
                               "16-bit image",
                               "source mode",
                               "gradient",
                               "clipped between pixels"};
        for (int i = 0; i < static_cast<int>(std::size(names)); ++i)
            QTest::newRow(names[i]) << i << (i == Plain || i == ClippedOnPixels);
    }
    void aliasedPolylineOnlyForOnePixelAliasedLines() {
        QFETCH(int, setting);
        QFETCH(bool, applies);
        QImage image(40, 30, setting == SixteenBitImage ? QImage::Format_RGB16 : QImage::Format_ARGB32);
        QPainter painter(&image);
        QPen pen(QColor(0, 0, 255), 1.0);
        if (setting == Dashed) pen.setStyle(Qt::DashLine);
        if (setting == Wide) pen.setWidthF(2.0);
        if (setting == Translucent) pen.setColor(QColor(0, 0, 255, 128));
        if (setting == Gradient) pen.setBrush(QLinearGradient(0, 0, 40, 0));
        painter.setPen(pen);
        painter.setRenderHint(QPainter::Antialiasing, setting == Antialiased);
        if (setting == HalfOpaque) painter.setOpacity(0.5);
        if (setting == Scaled) painter.scale(2, 2);
        if (setting == Rotated) painter.rotate(30);
        if (setting == SourceMode) painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (setting == ClippedOnPixels) painter.setClipRect(QRectF(4, 3, 30, 20));
        if (setting == ClippedBetweenPixels) painter.setClipRect(QRectF(4.5, 3.25, 30, 20));
        QCOMPARE(TAliasedPolyline::Applies(painter), applies);
    }

    // Qwt's own splitting of polylines (pieces of a few points, each with its own end pixels)
    // paints other pixels than one whole line: the reason the decimating curve switches it off.
    void polylineSplittingIsWhatMadeLinesDiffer() {
        TEnergy m;
        Fill(m, QStringLiteral("jittered"), 200000);
        TDecimatingCurve switchesItOff;
        QVERIFY(!QwtPainter::polylineSplitting());
        QwtPainter::setPolylineSplitting(true);
        auto* full = new QwtPlotCurve;
        full->setPaintAttribute(QwtPlotCurve::ClipPolygons, false);
        const QImage split = Render(full, m, false, 1, 200000, false);
        QwtPainter::setPolylineSplitting(false);
        auto* whole = new QwtPlotCurve;
        whole->setPaintAttribute(QwtPlotCurve::ClipPolygons, false);
        const QImage unsplit = Render(whole, m, false, 1, 200000, false);
        QVERIFY(DifferentPixels(split, unsplit) > 0);
    }

    void envelopeGivesTheRangesExtremes() {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(-50, 50);
        std::vector<float> v;
        TMinMaxEnvelope<float> envelope;
        // Appended in uneven pieces, as pulses arrive.
        for (int piece : {1, 255, 3, 700, 1024, 17, 5000}) {
            const std::size_t before = v.size();
            for (int i = 0; i < piece; ++i) v.push_back(value(random));
            envelope.Append(v.data() + before, static_cast<std::size_t>(piece));
        }
        QCOMPARE(envelope.Count(), v.size());
        std::uniform_int_distribution<std::size_t> index(0, v.size() - 1);
        for (int k = 0; k < 2000; ++k) {
            std::size_t a = index(random), b = index(random);
            if (a > b) std::swap(a, b);
            ++b;
            const auto [lo, hi] =
                envelope.Range(a, b, [&](std::size_t x, std::size_t y) { return MinMaxOf(v.data() + x, y - x); });
            QCOMPARE(lo, *std::min_element(v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(b)));
            QCOMPARE(hi, *std::max_element(v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(b)));
        }
    }

    // The series reads the arrays where they are now: grown, cleared or emptied and filled anew.
    void seriesFollowsTheMeasurement() {
        TEnergy m;
        Fill(m, QStringLiteral("even"), 1000);
        TMeasurementSeriesData series(m, true);
        QCOMPARE(series.size(), size_t(1000));
        QCOMPARE(series.boundingRect().left(), 0.0);
        QCOMPARE(series.boundingRect().right(), m.Times()[999] - m.Times()[0]);

        m.AddValue(250.0f, m.LastTime() + kMillisecond);
        QCOMPARE(series.size(), size_t(1000));  // until the next refresh
        QCOMPARE(series.Refresh(), TChartSeriesData::Change::Appended);
        QCOMPARE(series.size(), size_t(1001));
        QCOMPARE(series.boundingRect().bottom(), 250.0);

        m.Clear();  // the arrays are released
        QCOMPARE(series.size(), size_t(0));
        for (int i = 0; i < 10; ++i) m.AddValue(1.0f, kStart + 1 + i * kMillisecond);
        QCOMPARE(series.size(), size_t(0));  // other pulses now: none of those taken is there
        const auto generation = series.Generation();
        QCOMPARE(series.Refresh(), TChartSeriesData::Change::Reset);
        QVERIFY(series.Generation() != generation);
        QCOMPARE(series.size(), size_t(10));
        QCOMPARE(series.sample(9), QPointF(m.Times()[9] - m.Times()[0], 1.0));
        QCOMPARE(series.boundingRect().top(), 1.0);
        QCOMPARE(series.boundingRect().bottom(), 1.0);
    }
};

ERGOLUX_GUI_TEST_MAIN(TestChartDrawing)
#include "test_chart_drawing.moc"
