// The chart's axis labels never run together: at every plot size, for short and very long ranges
// of pulse numbers, times and values, the drawn labels of neighbouring major ticks stand apart
// (wider than the space that groups thousands); where Qwt's default ticks kept clear the chart
// shows exactly those. A picture of the chart (an export, the report's chart at 300 dots per inch)
// gets the ticks of its own layout. A chart of 100 million pulses is rendered for a look.

#include <QFontMetricsF>

#include <qwt_plot_item.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "gui/chart/ergolux_plot.h"
#include "gui/chart/main_chart.h"
#include "gui/output/chart_export.h"
#include "gui_test_support.h"

using namespace ergolux;

namespace {

constexpr double kSecond = 1.0 / 86400.0;

using Extents = std::vector<std::pair<double, double>>;

// Where the labels of these ticks stand along the axis (centred on their ticks, as the chart's
// bottom and side axes draw them), in drawing order.
Extents LabelExtents(const QwtScaleDraw& draw, const QFont& font, const QList<double>& ticks) {
    const bool horizontal = draw.orientation() == Qt::Horizontal;
    Extents extents;
    for (double value : ticks) {
        const QwtText label = draw.label(value);
        if (label.isEmpty()) continue;
        const QSizeF size = label.textSize(font);
        const double half = (horizontal ? size.width() : size.height()) / 2;
        const double at = draw.scaleMap().transform(value);
        extents.emplace_back(at - half, at + half);
    }
    std::sort(extents.begin(), extents.end());
    return extents;
}

// The smallest distance between neighbouring labels (a large value for fewer than two labels).
double SmallestGap(const Extents& extents) {
    double gap = 1e9;
    for (std::size_t i = 1; i < extents.size(); ++i) gap = std::min(gap, extents[i].first - extents[i - 1].second);
    return gap;
}

struct Case {
    const char* name;
    bool timeBased;
    int axis;
    double minimum;
    double maximum;
};

const Case kCases[] = {
    {"100 pulses", false, QwtPlot::xBottom, 0, 100},
    {"12 500 pulses", false, QwtPlot::xBottom, 1, 12500},
    {"1 million pulses", false, QwtPlot::xBottom, 1, 1e6},
    {"100 million pulses", false, QwtPlot::xBottom, 1, 1e8},
    {"690 million pulses", false, QwtPlot::xBottom, 1, 6.9e8},
    {"zoomed far into 690 million", false, QwtPlot::xBottom, 689999000, 6.9e8},
    {"negative start", false, QwtPlot::xBottom, -5e7, 1e8},
    {"9 seconds, milliseconds shown", true, QwtPlot::xBottom, 0, 9 * kSecond},
    {"3 hours", true, QwtPlot::xBottom, 0, 3 * 3600 * kSecond},
    {"40 days", true, QwtPlot::xBottom, 0, 40.0},
    {"energies of 4 decimals", false, QwtPlot::yLeft, 0.0001, 0.0009},
    {"energies to 100 million", false, QwtPlot::yLeft, 0, 1e8},
    {"standard deviation", false, QwtPlot::yRight, 0.00001, 250000},
};

// Notes the bottom axis' major ticks whenever the chart's items are drawn: on screen and into a
// picture alike.
class TickRecorder : public QwtPlotItem {
public:
    mutable QList<double> ticks;
    void draw(QPainter*, const QwtScaleMap&, const QwtScaleMap&, const QRectF&) const override {
        ticks = plot()->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
    }
};

// Counts the layout requests a widget receives.
class LayoutCounter : public QObject {
public:
    int requests = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++requests;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

class TestAxisLabels : public QObject {
    Q_OBJECT

    std::unique_ptr<TMainChart> chart;

    // The chart at that size, showing the range on the axis.
    void Show(const Case& c, QSize size) {
        TChartOptions options;
        options.timeBased = c.timeBased;
        chart->RebuildChart(options);
        // The right axis (standard deviation) shortens the bottom one: only where it is looked at.
        chart->fChart->enableAxis(QwtPlot::yRight, c.axis == QwtPlot::yRight);
        chart->resize(size);
        chart->show();
        QCoreApplication::processEvents();
        chart->SetAxisRange(c.axis, c.minimum, c.maximum);
        chart->Replot();
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init() { chart = std::make_unique<TMainChart>(); }
    void cleanup() { chart.reset(); }

    void neighbouringLabelsStandApart_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QSize>("size");
        // From a chart too narrow for two labels of 100 million side by side (compact window
        // size) to a large screen.
        const QSize sizes[] = {{310, 200}, {480, 260}, {640, 300}, {1280, 700}, {2400, 1200}};
        for (std::size_t i = 0; i < std::size(kCases); ++i)
            for (const QSize& s : sizes)
                QTest::addRow("%s, %dx%d", kCases[i].name, s.width(), s.height()) << int(i) << s;
    }
    void neighbouringLabelsStandApart() {
        QFETCH(int, index);
        QFETCH(QSize, size);
        const Case& c = kCases[index];
        Show(c, size);
        TErgoluxPlot& plot = *chart->fChart;
        const QwtScaleDraw& draw = *plot.axisScaleDraw(c.axis);
        const QFont font = plot.axisWidget(c.axis)->font();
        const QList<double> ticks = draw.scaleDiv().ticks(QwtScaleDiv::MajorTick);
        QVERIFY(!ticks.isEmpty());
        QCOMPARE(draw.scaleDiv().interval(), QwtInterval(c.minimum, c.maximum));

        // The rectangles Qwt draws the labels in do not intersect ...
        std::vector<QRect> rectangles;
        for (double value : ticks)
            if (!draw.label(value).isEmpty()) rectangles.push_back(draw.boundingLabelRect(font, value));
        for (std::size_t i = 0; i < rectangles.size(); ++i)
            for (std::size_t j = i + 1; j < rectangles.size(); ++j)
                QVERIFY2(!rectangles[i].intersects(rectangles[j]),
                         qPrintable(draw.label(ticks[int(i)]).text() + " / " + draw.label(ticks[int(j)]).text()));
        // ... and side by side they stand further apart than the space between digit groups.
        const bool horizontal = draw.orientation() == Qt::Horizontal;
        const Extents extents = LabelExtents(draw, font, ticks);
        if (horizontal) QVERIFY(SmallestGap(extents) > QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')));

        // Where the labels of Qwt's default ticks kept clear, those ticks are shown.
        const QwtScaleDiv usual = plot.axisScaleEngine(c.axis)->divideScale(
            c.minimum, c.maximum, TErgoluxPlot::MaxMajorTicks, plot.axisMaxMinor(c.axis));
        const double usualGap = SmallestGap(LabelExtents(draw, font, usual.ticks(QwtScaleDiv::MajorTick)));
        const double clear = horizontal ? QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')) + 1 : 1;
        if (usualGap >= clear) QCOMPARE(ticks, usual.ticks(QwtScaleDiv::MajorTick));
        // A label of every tick but where even two do not fit the axis.
        QVERIFY(!extents.empty());
    }

    // Narrowing and widening the window: fewer ticks on a narrow chart, the usual ones again on a
    // wide one, without a replot of its own.
    void resizingChoosesTheTicksAnew() {
        const Case& c = kCases[3];  // 100 million pulses
        Show(c, {1280, 700});
        const QList<double> wide = chart->fChart->axisScaleDiv(c.axis).ticks(QwtScaleDiv::MajorTick);
        chart->resize(310, 200);
        QCoreApplication::processEvents();
        const QList<double> narrow = chart->fChart->axisScaleDiv(c.axis).ticks(QwtScaleDiv::MajorTick);
        QVERIFY2(narrow.size() < wide.size(), qPrintable(QString::number(narrow.size())));
        chart->resize(1280, 700);
        QCoreApplication::processEvents();
        QCOMPARE(chart->fChart->axisScaleDiv(c.axis).ticks(QwtScaleDiv::MajorTick), wide);
    }

    // A picture is laid out at its own size in the chart's pixels: a page of 300 dots per inch
    // holds a chart of a third of its pixel count in each direction, whatever the window's chart
    // measures. Its ticks are those the chart would show on screen at that size; the chart on
    // screen keeps its own.
    void picturesGetTheTicksOfTheirOwnLayout_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<double>("dotsPerInch");
        QTest::addColumn<bool>("otherThanOnScreen");
        QTest::newRow("small export from a wide window") << QSize(1600, 500) << QSize(400, 300) << 0.0 << true;
        QTest::newRow("large export from a compact window") << QSize(330, 220) << QSize(1600, 600) << 0.0 << true;
        QTest::newRow("300 dpi picture from a compact window") << QSize(330, 220) << QSize(1200, 700) << 300.0 << false;
    }
    void picturesGetTheTicksOfTheirOwnLayout() {
        QFETCH(QSize, screen);
        QFETCH(QSize, picture);
        QFETCH(double, dotsPerInch);
        QFETCH(bool, otherThanOnScreen);
        Show(kCases[3], screen);  // 100 million pulses
        TErgoluxPlot& plot = *chart->fChart;
        auto* recorder = new TickRecorder;
        recorder->attach(&plot);
        const QList<double> onScreen = plot.axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);

        const QImage image = TChartExport::RenderImage(plot, picture, Qt::white, dotsPerInch);
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QStringLiteral(ERGOLUX_RENDER_DIR "/axis-picture-%1x%2-from-%3x%4.png")
                               .arg(picture.width())
                               .arg(picture.height())
                               .arg(screen.width())
                               .arg(screen.height())));
        const QList<double> drawn = recorder->ticks;
        QCOMPARE(plot.axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick), onScreen);

        // The same chart on screen at the size the picture was laid out at (less its white border).
        const double margin = std::round(0.015 * std::min(picture.width(), picture.height()));
        const double scale =
            dotsPerInch > 0 ? plot.logicalDpiX() / dotsPerInch : plot.logicalDpiX() / double(image.logicalDpiX());
        const QSize laidOut(int(std::lround((picture.width() - 2 * margin) * scale)),
                            int(std::lround((picture.height() - 2 * margin) * scale)));
        chart->resize(chart->size() + laidOut - plot.size());
        QCoreApplication::processEvents();
        QCOMPARE(plot.size(), laidOut);
        QCOMPARE(drawn, plot.axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick));
        if (otherThanOnScreen) QVERIFY(drawn != onScreen);
    }

    // A chart left alone comes to rest: fitting the ticks to the axes' lengths lays the plot out,
    // and that layout must give the same ticks again, or the window lays itself out forever and
    // keeps a core busy (it did with labels whose width changes with the tick count).
    void idleChartComesToRest_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QSize>("size");
        const QSize sizes[] = {{310, 200}, {480, 260}, {850, 400}, {1600, 800}};
        for (std::size_t i = 0; i < std::size(kCases); ++i)
            for (const QSize& s : sizes)
                QTest::addRow("%s, %dx%d", kCases[i].name, s.width(), s.height()) << int(i) << s;
    }
    void idleChartComesToRest() {
        QFETCH(int, index);
        QFETCH(QSize, size);
        Show(kCases[index], size);
        TErgoluxPlot& plot = *chart->fChart;
        LayoutCounter counter;
        plot.installEventFilter(&counter);
        // A few rounds to settle (a layout may ask for one more), then nothing at all.
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
        counter.requests = 0;
        for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
        QCOMPARE(counter.requests, 0);
    }

    // The window's chart over 100 million pulses, for a look.
    void renderLongMeasurementAxis() {
        for (const QSize size : {QSize(640, 300), QSize(310, 200), QSize(1280, 500)}) {
            Show(kCases[3], size);
            chart->SetAxisRange(QwtPlot::yLeft, 0, 1.5e6);
            chart->Replot();
            const QString path =
                QStringLiteral(ERGOLUX_RENDER_DIR "/axis-100M-%1x%2.png").arg(size.width()).arg(size.height());
            QVERIFY(chart->grab().save(path));
        }
    }
};

ERGOLUX_GUI_TEST_MAIN(TestAxisLabels)
#include "test_axis_labels.moc"
