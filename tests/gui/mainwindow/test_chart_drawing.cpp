// The chart's drawing of long series: the per-column line looks exactly like the full line.

#include <QImage>
#include <QPainter>

#include <qwt_plot_curve.h>
#include <qwt_plot_renderer.h>

#include <cmath>
#include <random>

#include "gui/chart/decimating_curve.h"
#include "gui/chart/ergolux_plot.h"
#include "gui_test_support.h"

using namespace ergolux;

namespace {

// A chart of the series drawn by the curve given, rendered to an image.
QImage Render(QwtPlotCurve* curve, const QVector<double>& x, const QVector<double>& y, double from, double to) {
    TErgoluxPlot plot;
    plot.setCanvasBackground(Qt::white);
    curve->setPen(QColor(255, 0, 0), 1.0);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    curve->setSamples(x, y);
    curve->attach(&plot);
    plot.setAxisScale(QwtPlot::xBottom, from, to);
    plot.setAxisScale(QwtPlot::yLeft, 80, 120);
    plot.resize(700, 400);
    plot.replot();
    QImage image(700, 400, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QwtPlotRenderer().render(&plot, &painter, QRectF(0, 0, 700, 400));
    return image;
}

int LinePixels(const QImage& a) {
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
    void decimatedLineEqualsFullLine_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("jittered, all") << "jittered" << 1.0 << 200000.0;
        QTest::newRow("jittered, zoomed") << "jittered" << 50000.0 << 60000.0;
        QTest::newRow("spikes, all") << "spikes" << 1.0 << 200000.0;
        QTest::newRow("even steps, all") << "even" << 1.0 << 200000.0;
    }
    void decimatedLineEqualsFullLine() {
        QFETCH(QString, shape);
        QFETCH(double, from);
        QFETCH(double, to);
        QVector<double> x, y;
        std::mt19937 random(5);
        std::normal_distribution<double> scatter(0, 2);
        for (int i = 1; i <= 200000; ++i) {
            x << i;
            double e = 100;
            if (shape == QLatin1String("jittered")) e += scatter(random);
            if (shape == QLatin1String("spikes")) e += (i % 9973 == 0) ? 15 : 0.1 * std::sin(i / 300.0);
            if (shape == QLatin1String("even")) e += (i % 50) / 5.0 - 5;
            y << e;
        }
        // The full line as it is: without Qwt's clipping of the polygon, which bends the segments
        // that leave the canvas onto its edge.
        auto* fullCurve = new QwtPlotCurve;
        fullCurve->setPaintAttribute(QwtPlotCurve::ClipPolygons, false);
        const QImage full = Render(fullCurve, x, y, from, to);
        const QImage decimated = Render(new TDecimatingCurve, x, y, from, to);
        // The same pixels, but for a few (under 2 %) where the line turns back within one pixel.
        const int differ = DifferentPixels(full, decimated);
        const int line = LinePixels(full);
        const QString dir = QStringLiteral(ERGOLUX_RENDER_DIR);
        if (differ > 0) {
            decimated.save(dir + QStringLiteral("/decimated-") + shape + QStringLiteral(".png"));
            full.save(dir + QStringLiteral("/full-") + shape + QStringLiteral(".png"));
        }
        QVERIFY(line > 500);
        QVERIFY2(differ * 50 <= line, qPrintable(QStringLiteral("%1 of %2 pixels differ").arg(differ).arg(line)));
    }
};

ERGOLUX_GUI_TEST_MAIN(TestChartDrawing)
#include "test_chart_drawing.moc"
