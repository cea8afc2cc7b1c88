// The chart's drawing of long series: per pixel column it draws exactly the pixels of the full
// line and of the full set of points, in both x modes, zoomed or not; its series follow the
// measurement without ever reading a pulse that is gone.

#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <qwt_painter.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_renderer.h>
#include <qwt_symbol.h>

#include <cmath>
#include <random>

#include "data/energy.h"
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
        m.AddValue(static_cast<float>(e), t);
        t += shape == QLatin1String("jittered") ? jitter(random) * kMillisecond : kMillisecond;
    }
}

// The measurement drawn by the curve given into an image of the chart (the chart owns the curve;
// drawnPoints receives the points of a decimating curve's last polyline).
QImage Render(QwtPlotCurve* curve, const TEnergy& m, bool timeBased, double from, double to, bool points,
              int* drawnPoints = nullptr) {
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
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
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
        for (const bool points : {false, true}) {
            const char* kind = points ? "points" : "line";
            auto row = [&](const char* name, const char* shape, bool time, double from, double to) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(kind), QLatin1String(name))))
                    << QString::fromLatin1(shape) << time << points << from << to;
            };
            row("jittered, all", "jittered", false, 1, 200000);
            row("jittered, zoomed", "jittered", false, 50000.3, 60000.7);
            row("jittered times, time-based", "jittered", true, 1, 200000);
            row("spikes, all", "spikes", false, 1, 200000);
            row("even steps, all", "even", false, 1, 200000);
            row("turning within a pixel, all", "turning", false, 1, 200000);
            row("constant, time-based zoomed", "constant", true, 120000, 125000);
        }
    }
    void decimatedDrawingEqualsFullDrawing() {
        QFETCH(QString, shape);
        QFETCH(bool, timeBased);
        QFETCH(bool, points);
        QFETCH(double, from);
        QFETCH(double, to);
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
        const QImage decimated = Render(decimatingCurve, m, timeBased, x0, x1, points, &drawnPoints);
        const QImage full = Render(fullCurve, m, timeBased, x0, x1, points);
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
