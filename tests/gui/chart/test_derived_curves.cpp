// The average and deviation curves of long measurements: computed a slice at a time they come to
// the values computed at once; their envelope gives every range's extremes; the chart computes
// them between the window's other work and keeps what it computed for the next rebuild, but
// nothing of a measurement that was closed; the deviation curve of hundreds of blocks per pixel
// column is a line through a translucent band, not a solid black band.

#include <QImage>

#include <qwt_scale_map.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "data/energy.h"
#include "gui/chart/block_series_data.h"
#include "gui/chart/decimating_curve.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/main_chart.h"
#include "gui/chart/measurement_series_data.h"
#include "gui/chart/moving_average_series_data.h"
#include "gui_test_support.h"

using namespace ergolux;
using ergolux::testing::ScriptedUserInterface;

namespace {

constexpr double kStart = 46000.5;
constexpr double kMillisecond = 1.0 / 86400000.0;

// n pulses, one per millisecond: a scattered laser with a slow drift.
std::unique_ptr<TEnergy> Measurement(int n, unsigned seed = 3) {
    auto m = std::make_unique<TEnergy>();
    std::mt19937 random(seed);
    std::normal_distribution<float> scatter(0.0f, 2.0f);
    std::vector<float> energies(static_cast<std::size_t>(n));
    std::vector<double> times(energies.size());
    for (std::size_t i = 0; i < energies.size(); ++i) {
        energies[i] = 100.0f + 3.0f * std::sin(static_cast<float>(i) / 40000.0f) + scatter(random);
        times[i] = kStart + static_cast<double>(i) * kMillisecond;
    }
    m->AddValues(energies, times);
    return m;
}

enum class Kind { BlockMean, MovingAverage, Deviation };

std::unique_ptr<TChartSeriesData> Derived(Kind kind, const TChartSeriesData& source, std::size_t n, std::size_t slice) {
    if (kind == Kind::MovingAverage) return std::make_unique<TMovingAverageSeriesData>(source, n, slice);
    return std::make_unique<TBlockSeriesData>(
        source, kind == Kind::Deviation ? TBlockSeriesData::Kind::RelativeStdDev : TBlockSeriesData::Kind::Mean, n,
        slice);
}

std::vector<double> Values(const TChartSeriesData& s) {
    std::vector<double> v(s.size());
    s.YValues(0, v.size(), v.data());
    return v;
}

}  // namespace

class TestDerivedCurves : public QObject {
    Q_OBJECT

    ScriptedUserInterface ui;
    std::unique_ptr<TErgoluxModel> model;
    std::unique_ptr<TMainChart> chart;

    TEnergy& add(int n, unsigned seed = 3) { return model->AddMeasurement(Measurement(n, seed)); }

    // Lets the chart compute its pending slices.
    bool settle() {
        return ergolux::test::WaitUntil([&] {
            QCoreApplication::processEvents();
            return !chart->SeriesPending();
        });
    }

private Q_SLOTS:
    void init() {
        ergolux::test::ForgetSettings();
        model = std::make_unique<TErgoluxModel>(ui);
        chart = std::make_unique<TMainChart>();
        chart->SetModel(model.get());
        chart->resize(900, 500);
    }
    void cleanup() {
        chart.reset();
        model.reset();
    }

    // Slice by slice, a curve comes to the values, extremes and bounds of the curve computed at
    // once, taking no more than a slice of the source per refresh; pulses that arrive meanwhile
    // are taken too.
    void slicedCurveEqualsCurveComputedAtOnce_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("slice");
        QTest::newRow("block means, N 100") << int(Kind::BlockMean) << 100 << 7000;
        QTest::newRow("deviation, N 2") << int(Kind::Deviation) << 2 << 5001;
        QTest::newRow("deviation, slice below a block") << int(Kind::Deviation) << 1000 << 300;
        QTest::newRow("moving average, N 50") << int(Kind::MovingAverage) << 50 << 9000;
        QTest::newRow("moving average, N 700 from running sums") << int(Kind::MovingAverage) << 700 << 6000;
    }
    void slicedCurveEqualsCurveComputedAtOnce() {
        QFETCH(int, kind);
        QFETCH(int, n);
        QFETCH(int, slice);
        auto m = Measurement(60000);
        TMeasurementSeriesData source(*m, false);
        auto sliced = Derived(Kind(kind), source, std::size_t(n), std::size_t(slice));
        int refreshes = 1;
        std::size_t before = sliced->size();
        QVERIFY(sliced->Pending());
        while (sliced->Pending()) {
            if (refreshes == 3) {  // pulses arrive while the curve is computed
                const auto more = Measurement(25000, 9);
                m->AddValues(more->Energies(), more->Times());
                source.Refresh();
            }
            sliced->Refresh();
            ++refreshes;
            // At most a slice of the source (whole blocks, at least one) per refresh.
            QVERIFY(sliced->size() - before <= std::size_t(std::max(slice, n)));
            before = sliced->size();
            QVERIFY(refreshes < 100);
        }
        QVERIFY(refreshes > 3);
        const auto whole = Derived(Kind(kind), source, std::size_t(n), 0);
        QVERIFY(!whole->Pending());
        QCOMPARE(Values(*sliced), Values(*whole));
        QCOMPARE(sliced->boundingRect(), whole->boundingRect());
        // The extremes of ranges within a block of the envelope, across several, and of all.
        const std::size_t size = whole->size();
        for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{3, 9}, {100, 700}, {255, 2049}, {0, size}}) {
            if (to > size) continue;
            const auto v = Values(*whole);
            double low = 0, high = 0;
            sliced->YRange(from, to, low, high);
            QCOMPARE(low, *std::min_element(v.begin() + long(from), v.begin() + long(to)));
            QCOMPARE(high, *std::max_element(v.begin() + long(from), v.begin() + long(to)));
        }
    }

    // The series of the two x modes of a measurement share the envelope of its energies: built
    // once, extended by whichever sees new pulses first, started again when it was emptied, and
    // every range's extremes right in both.
    void seriesOfBothModesShareTheEnvelope() {
        auto m = Measurement(100000);
        TMeasurementSeriesData pulses(*m, false);
        TMeasurementSeriesData times(pulses, true);
        auto check = [&](const char* when) {
            const auto e = m->Energies();
            for (const TMeasurementSeriesData* s : {&pulses, &times}) {
                QCOMPARE(s->size(), e.size());
                for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, e.size()}, {1000, 90000}, {7, 300}}) {
                    double low = 0, high = 0;
                    s->YRange(from, to, low, high);
                    QVERIFY2(low == *std::min_element(e.begin() + long(from), e.begin() + long(to)), when);
                    QVERIFY2(high == *std::max_element(e.begin() + long(from), e.begin() + long(to)), when);
                }
            }
        };
        check("built");
        const auto more = Measurement(50000, 8);
        m->AddValues(more->Energies(), more->Times());
        times.Refresh();
        pulses.Refresh();
        check("grown");
        m->Clear();
        const auto other = Measurement(95000, 4);
        m->AddValues(other->Energies(), other->Times());
        pulses.Refresh();
        times.Refresh();
        check("emptied and filled anew");
    }

    // The chart's curves of a measurement longer than a slice come in between the window's other
    // work, and end equal to the curves computed at once.
    void chartComputesLongCurvesInSlices() {
        TEnergy& m = add(int(TMainChart::SlicePoints) + 700001);
        TChartOptions options;
        options.average = true;
        options.stdDev = true;
        options.stdDevRange = 10;
        chart->RebuildChart(options);
        QVERIFY(chart->SeriesPending());
        const auto* deviation = dynamic_cast<const TChartSeriesData*>(chart->StdDevCurve()->data());
        QVERIFY(deviation->size() < std::size_t(m.Count()) / 10);
        QVERIFY(settle());
        TMeasurementSeriesData source(m, false);
        TBlockSeriesData whole(source, TBlockSeriesData::Kind::RelativeStdDev, 10);
        QCOMPARE(Values(*deviation), Values(whole));
        const auto* average = dynamic_cast<const TChartSeriesData*>(chart->AverageCurves().front()->data());
        QCOMPARE(average->size(), std::size_t(m.Count()) / 100);
    }

    // A rebuild, a switch of the x axis and back, and the curves switched off and on take the
    // series the chart computed before: the same objects, nothing computed anew.
    void rebuildKeepsWhatWasComputed() {
        add(300000);
        TChartOptions options;
        options.stdDev = true;
        options.average = true;
        chart->RebuildChart(options);
        QVERIFY(settle());
        const TMeasurementSeriesData* main = chart->MainSeries();
        const double firstDeviation = dynamic_cast<const TChartSeriesData*>(chart->StdDevCurve()->data())->YAt(0);
        options.timeBased = true;
        chart->RebuildChart(options);
        QVERIFY(chart->MainSeries() != main);
        options.timeBased = false;
        options.stdDev = false;
        chart->RebuildChart(options);
        QCOMPARE(chart->MainSeries(), main);
        options.stdDev = true;
        chart->RebuildChart(options);
        QCOMPARE(chart->MainSeries(), main);
        QVERIFY(!chart->SeriesPending());
        QCOMPARE(dynamic_cast<const TChartSeriesData*>(chart->StdDevCurve()->data())->YAt(0), firstDeviation);
    }

    // Nothing is kept of a closed measurement: a measurement opened after it is drawn from its
    // own pulses.
    void closedMeasurementsAreForgotten() {
        TEnergy* first = &add(5000, 1);
        TChartOptions options;
        options.stdDev = true;
        chart->RebuildChart(options);
        QVERIFY(chart->SeriesBytes() > 0);
        ui.answers.assign(5, DialogResult::No);
        QVERIFY(model->CloseMeasurement(first));
        chart->RebuildChart(options);
        QCOMPARE(chart->SeriesBytes(), std::size_t(0));
        TEnergy& second = add(5000, 2);
        chart->RebuildChart(options);
        QVERIFY(settle());
        QCOMPARE(chart->MainSeries()->YAt(0), double(second.Energies()[0]));
        TMeasurementSeriesData source(second, false);
        TBlockSeriesData whole(source, TBlockSeriesData::Kind::RelativeStdDev, 100);
        QCOMPARE(Values(*dynamic_cast<const TChartSeriesData*>(chart->StdDevCurve()->data())), Values(whole));
    }

    // Hundreds of blocks per pixel column: the deviation curve is a thin black line (the column
    // means) through a translucent band that spans each column's lowest to highest block, and the
    // energies stay visible through it. It was a solid black band over the energies.
    void deviationOfManyBlocksPerColumnIsALineInABand() {
        const TEnergy& m = add(1500000);
        TChartOptions options;
        options.stdDev = true;
        options.stdDevRange = 10;
        chart->RebuildChart(options);
        QVERIFY(settle());
        chart->show();
        QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
        chart->Replot();
        QWidget* canvas = chart->fChart->canvas();
        const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int columns = image.width();
        int black = 0, tinted = 0, red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < columns; ++x) {
                const QRgb p = image.pixel(x, y);
                if (p == qRgb(0, 0, 0)) ++black;
                else if (qRed(p) == 255 && qGreen(p) == 0) ++red;
                else if (p != qRgb(255, 255, 255) && qRed(p) == qGreen(p)) ++tinted;
            }
        }
        // About one black pixel per column, where the solid band blackened a tall run of each.
        QVERIFY2(black < 4 * columns, qPrintable(QStringLiteral("%1 black pixels").arg(black)));
        QVERIFY2(tinted > 20 * columns, qPrintable(QStringLiteral("%1 band pixels").arg(tinted)));
        QVERIFY(red > 20 * columns);
        // The band of one column spans its lowest to its highest block.
        const auto* curve = chart->StdDevCurve();
        const auto* data = dynamic_cast<const TChartSeriesData*>(curve->data());
        const QwtScaleMap xMap = chart->fChart->canvasMap(QwtPlot::xBottom);
        const QwtScaleMap yMap = chart->fChart->canvasMap(QwtPlot::yRight);
        const int x = columns / 2;
        const std::size_t from = data->LowerBound(xMap.invTransform(x - 0.5), 0, data->size());
        const std::size_t to = data->LowerBound(xMap.invTransform(x + 0.5), 0, data->size());
        QVERIFY(to > from + 50);
        double low = 0, high = 0;
        data->YRange(from, to, low, high);
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) == qRgb(255, 255, 255)) continue;
            if (top < 0) top = y;
            bottom = y;
        }
        QVERIFY(std::abs(top - qRound(yMap.transform(high))) <= 1);
        QVERIFY(std::abs(bottom - qRound(yMap.transform(low))) <= 1);
        Q_UNUSED(m);
    }
};

ERGOLUX_GUI_TEST_MAIN(TestDerivedCurves)
#include "test_derived_curves.moc"
