// What the chart computes from a measurement: block and moving averages and the relative
// standard deviation per block against a direct computation, kept up to date piece by piece; the
// conversions between pulse numbers and x values (clamped); the axis labels; the statistics of a
// growing range read only its new pulses and equal the measurement's own, also when read in steps.

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "data/energy.h"
#include "gui/chart/axis_conversion.h"
#include "gui/chart/axis_scale_draw.h"
#include "gui/chart/block_series_data.h"
#include "gui/chart/measurement_series_data.h"
#include "gui/chart/moving_average_series_data.h"
#include "gui/chart/range_statistics.h"
#include "gui_test_support.h"

using namespace ergolux;

namespace {

constexpr double kStart = 46000.5;
constexpr double kSecond = 1.0 / 86400.0;

// n pulses from index `from` on: a drifting, scattered laser, one pulse every 1.5 ms.
void Append(TEnergy& m, int from, int n) {
    std::mt19937 random(static_cast<unsigned>(from) + 11);
    std::normal_distribution<double> scatter(0, 3);
    for (int i = from; i < from + n; ++i)
        m.AddValue(static_cast<float>(100 + 10 * std::sin(i / 700.0) + scatter(random)), kStart + i * 0.0015 * kSecond);
}

std::vector<double> Energies(const TEnergy& m) {
    const auto e = m.Energies();
    return {e.begin(), e.end()};
}

double Mean(const std::vector<double>& v, std::size_t a, std::size_t n) {
    return std::accumulate(v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(a + n), 0.0) /
           static_cast<double>(n);
}

// The sample standard deviation by its definition.
double Deviation(const std::vector<double>& v, std::size_t a, std::size_t n) {
    const double mean = Mean(v, a, n);
    double s = 0;
    for (std::size_t i = a; i < a + n; ++i) s += (v[i] - mean) * (v[i] - mean);
    return n > 1 ? std::sqrt(s / static_cast<double>(n - 1)) : 0.0;
}

bool Near(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); }

}  // namespace

class TestChartSeries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void derivedSeriesEqualDirectComputation_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("timeBased");
        QTest::addColumn<QVector<int>>("pieces");  // pulses arriving between two refreshes
        QTest::newRow("N 100, 250 pulses at once") << 100 << false << QVector<int>{250};
        QTest::newRow("N 100, pulses one batch at a time") << 100 << false << QVector<int>{1, 98, 1, 3, 50, 97, 300};
        QTest::newRow("N 2, time-based") << 2 << true << QVector<int>{7, 1, 1, 40};
        QTest::newRow("N 1") << 1 << false << QVector<int>{5, 5};
        QTest::newRow("N 700, long windows from running sums") << 700 << true << QVector<int>{699, 2, 3000, 4100};
    }
    void derivedSeriesEqualDirectComputation() {
        QFETCH(int, window);
        QFETCH(bool, timeBased);
        QFETCH(QVector<int>, pieces);
        const auto n = static_cast<std::size_t>(window);
        TEnergy m;
        TMeasurementSeriesData source(m, timeBased);
        TBlockSeriesData blocks(source, TBlockSeriesData::Kind::Mean, n);
        TBlockSeriesData deviations(source, TBlockSeriesData::Kind::RelativeStdDev, std::max<std::size_t>(n, 2));
        TMovingAverageSeriesData moving(source, n);
        int count = 0;
        for (int piece : pieces) {
            Append(m, count, piece);
            count += piece;
            source.Refresh();
            blocks.Refresh();
            deviations.Refresh();
            moving.Refresh();

            const std::vector<double> e = Energies(m);
            auto x = [&](std::size_t i) {
                return timeBased ? m.Times()[i] - m.Times()[0] : static_cast<double>(i) + 1.0;
            };
            QCOMPARE(blocks.size(), e.size() / n);
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                QVERIFY(Near(blocks.YAt(b), Mean(e, b * n, n)));
                QVERIFY(Near(blocks.XAt(b), (x(b * n) + x(b * n + n - 1)) / 2));
            }
            const std::size_t d = deviations.BlockLength();
            QCOMPARE(deviations.size(), e.size() / d);
            for (std::size_t b = 0; b < deviations.size(); ++b)
                QVERIFY(Near(deviations.YAt(b), Deviation(e, b * d, d) / Mean(e, b * d, d) * 100));
            QCOMPARE(moving.size(), e.size() >= n ? e.size() - n + 1 : 0);
            std::vector<double> all(moving.size());
            moving.YValues(0, all.size(), all.data());
            for (std::size_t k = 0; k < moving.size(); ++k) {
                QVERIFY(Near(moving.XAt(k), x(k + n - 1)));
                QVERIFY2(std::abs(all[k] - Mean(e, k, n)) < 1e-9, qPrintable(QString::number(k)));
                QVERIFY(std::abs(moving.YAt(k) - Mean(e, k, n)) < 1e-9);
            }
            // The bounding rectangles hold every point.
            const TChartSeriesData* derived[] = {&blocks, &deviations, &moving};
            for (const TChartSeriesData* s : derived) {
                for (std::size_t i = 0; i < s->size(); ++i) {
                    const QRectF r = s->boundingRect().adjusted(-1e-9, -1e-9, 1e-9, 1e-9);
                    QVERIFY(r.contains(s->sample(i)));
                }
            }
        }
    }

    void stdDevOfEqualValuesAndOfZeroMean() {
        const double equal[] = {5, 5, 5, 5};
        QCOMPARE(TBlockSeriesData::BlockValue(TBlockSeriesData::Kind::RelativeStdDev, equal, 4), 0.0);
        // A mean of 0 leaves the deviation undivided.
        const double zeroMean[] = {-1, 1};
        QVERIFY(Near(TBlockSeriesData::BlockValue(TBlockSeriesData::Kind::RelativeStdDev, zeroMean, 2),
                     std::sqrt(2.0) * 100));
    }

    // A derived series starts again when its source was emptied.
    void derivedSeriesFollowAnEmptiedSource() {
        TEnergy m;
        Append(m, 0, 1000);
        TMeasurementSeriesData source(m, false);
        TBlockSeriesData blocks(source, TBlockSeriesData::Kind::Mean, 100);
        TMovingAverageSeriesData moving(source, 100);
        QCOMPARE(blocks.size(), size_t(10));
        m.Clear();
        QCOMPARE(blocks.size(), size_t(0));
        QCOMPARE(moving.size(), size_t(0));
        Append(m, 5000, 250);
        source.Refresh();
        QCOMPARE(blocks.Refresh(), TChartSeriesData::Change::Reset);
        QCOMPARE(moving.Refresh(), TChartSeriesData::Change::Reset);
        QCOMPARE(blocks.size(), size_t(2));
        QCOMPARE(moving.size(), size_t(151));
        QVERIFY(Near(blocks.YAt(1), Mean(Energies(m), 100, 100)));
    }

    void axisConversions_data() {
        QTest::addColumn<bool>("timeBased");
        QTest::addColumn<double>("pulse");
        QTest::addColumn<double>("x");      // expected x of the pulse, in ms for time-based rows
        QTest::addColumn<int>("pulseOfX");  // expected pulse of that x
        QTest::newRow("pulse-based inside") << false << 10.0 << 10.0 << 10;
        QTest::newRow("pulse-based beyond the series keeps its place") << false << 150.0 << 150.0 << 150;
        QTest::newRow("pulse-based rounds") << false << 10.4 << 10.4 << 10;
        QTest::newRow("time-based first") << true << 1.0 << 0.0 << 1;
        QTest::newRow("time-based inside") << true << 10.0 << 13.5 << 10;
        QTest::newRow("time-based below 1 is the first pulse") << true << -3.0 << 0.0 << 1;
        QTest::newRow("time-based 0 (zoomed out) is the first pulse") << true << 0.0 << 0.0 << 1;
        QTest::newRow("time-based beyond the last is the last") << true << 500.0 << 148.5 << 100;
    }
    void axisConversions() {
        QFETCH(bool, timeBased);
        QFETCH(double, pulse);
        QFETCH(double, x);
        QFETCH(int, pulseOfX);
        TEnergy m;
        Append(m, 0, 100);
        const double got = TAxisConversion::PulseToX(m, pulse, timeBased);
        // Date-times near 46000 days resolve to about a microsecond.
        QVERIFY2(std::abs((timeBased ? got / kSecond * 1000 : got) - x) < 1e-3, qPrintable(QString::number(got)));
        QCOMPARE(TAxisConversion::XToPulse(m, got, timeBased), pulseOfX);
    }

    // The x of every pulse gives that pulse back, however x + Times[0] rounds.
    void everyPulsesTimeGivesThatPulse() {
        TEnergy m;
        Append(m, 0, 5000);
        for (int p = 1; p <= 5000; ++p)
            QCOMPARE(TAxisConversion::XToPulse(m, TAxisConversion::PulseToX(m, p, true), true), p);
        // Between two pulses: the one before.
        const double between = (TAxisConversion::PulseToX(m, 7, true) + TAxisConversion::PulseToX(m, 8, true)) / 2;
        QCOMPARE(TAxisConversion::XToPulse(m, between, true), 7);
    }

    void emptySeriesConvertsToZero() {
        TEnergy m;
        QCOMPARE(TAxisConversion::PulseToX(m, 10, true), 0.0);
        QCOMPARE(TAxisConversion::XToPulse(m, 0.5, true), 0);
        QCOMPARE(TAxisConversion::LastX(m, true), 0.0);
        QCOMPARE(TAxisConversion::LastX(m, false), 0.0);
    }

    void labels_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("span");  // of the axis, seconds (time labels)
        QTest::addColumn<QString>("text");
        QTest::newRow("thousands") << "number" << 1234567.0 << 0.0 << "1 234 567";
        QTest::newRow("four decimals at most") << "number" << 98.123456 << 0.0 << "98.1235";
        QTest::newRow("no trailing zeros") << "number" << 12.5 << 0.0 << "12.5";
        QTest::newRow("negative: no label") << "number" << -0.5 << 0.0 << "";
        QTest::newRow("time, 10 s span") << "time" << 3723.25 << 10.0 << "01:02:03";
        QTest::newRow("time, 9.9 s span: milliseconds") << "time" << 3723.25 << 9.9 << "01:02:03.250";
        QTest::newRow("time past a day") << "time" << 26 * 3600.0 << 60.0 << "26:00:00";
        QTest::newRow("negative time: no label") << "time" << -1.0 << 60.0 << "";
    }
    void labels() {
        QFETCH(QString, kind);
        QFETCH(double, value);
        QFETCH(double, span);
        QFETCH(QString, text);
        if (kind == QLatin1String("number")) {
            QCOMPARE(TNumberScaleDraw(4).label(value).text(), text);
            return;
        }
        TTimeScaleDraw draw;
        draw.setScaleDiv(QwtScaleDiv(0.0, span * kSecond));
        QCOMPARE(draw.label(value * kSecond).text(), text);
    }

    void timeTicksFallOnClockSteps_data() {
        QTest::addColumn<double>("span");  // seconds
        QTest::addColumn<double>("step");  // seconds
        QTest::newRow("4 s") << 4.0 << 0.5;
        QTest::newRow("1 min") << 60.0 << 10.0;
        QTest::newRow("3 h") << 3 * 3600.0 << 1800.0;
        QTest::newRow("ten days") << 10 * 86400.0 << 2 * 86400.0;
    }
    void timeTicksFallOnClockSteps() {
        QFETCH(double, span);
        QFETCH(double, step);
        QVERIFY(std::abs(TTimeScaleEngine::StepDays(span * kSecond, 8) / kSecond - step) < 1e-6);
    }

    // Statistics of a range that grows at its end read only the new pulses, and agree with the
    // measurement's own statistics at every step; any other change reads the range again.
    void growingRangeReadsOnlyNewPulses() {
        TEnergy m;
        Append(m, 0, 1000);
        TRangeStatistics stats;
        auto same = [&](std::int32_t first, std::int32_t last) {
            QVERIFY(m.CalcStatistics(first, last));
            const TKivStats& s = m.Stats();
            QCOMPARE(stats.FirstPulse, s.FirstPulse);
            QCOMPARE(stats.LastPulse, s.LastPulse);
            QCOMPARE(stats.ValueCount, s.ValueCount);
            QCOMPARE(stats.Minimum, s.Minimum);
            QCOMPARE(stats.Maximum, s.Maximum);
            QVERIFY(Near(stats.Mean, s.Mean));
            QVERIFY(std::abs(stats.RelStdDev - s.RelStdDev) < 1e-9);
        };
        QVERIFY(stats.Calculate(m, 10, 1000));
        QCOMPARE(stats.PulsesRead, 991);
        same(10, 1000);
        Append(m, 1000, 37);
        QVERIFY(stats.Calculate(m, 10, 1037));
        QCOMPARE(stats.PulsesRead, 37);
        same(10, 1037);
        QVERIFY(stats.Calculate(m, 10, 1037));  // unchanged: nothing read
        QCOMPARE(stats.PulsesRead, 0);
        QVERIFY(stats.Calculate(m, 11, 1037));  // another first pulse: all again
        QCOMPARE(stats.PulsesRead, 1027);
        same(11, 1037);
        QVERIFY(stats.Calculate(m, 7, 7));  // one pulse is widened to six
        same(7, 7);
        QVERIFY(stats.Calculate(m, 2000, 50));  // reversed and beyond: clamped
        same(2000, 50);

        m.Clear();
        QVERIFY(!stats.Calculate(m, 1, 100));
        Append(m, 7000, 200);
        QVERIFY(stats.Calculate(m, 11, 1037));
        QCOMPARE(stats.PulsesRead, 190);  // emptied and filled anew: read afresh
        same(11, 1037);
    }

    // A long range read in steps (the window's other work in between) gives bit for bit the
    // figures of the range computed at once, also when the range grows at its end or is given
    // up for another one meanwhile; until the last step the figures are the earlier ones.
    void rangeReadInStepsGivesTheFiguresOfOneCalculation_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("thenFirst");  // the range asked for after two steps
        QTest::addColumn<int>("thenLast");
        QTest::addColumn<int>("left");  // pulses it has still to read then
        QTest::newRow("one range") << 3 << 5000 << 3 << 5000 << 5000 - 2050;
        QTest::newRow("grows at its end meanwhile") << 3 << 5000 << 3 << 5999 << 5999 - 2050;
        QTest::newRow("another first pulse: afresh") << 3 << 5000 << 20 << 5999 << 5980;
        QTest::newRow("shrinks below what was read: afresh") << 3 << 5000 << 3 << 100 << 98;
    }
    void rangeReadInStepsGivesTheFiguresOfOneCalculation() {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, thenFirst);
        QFETCH(int, thenLast);
        QFETCH(int, left);
        TEnergy m;
        Append(m, 0, 6000);
        TRangeStatistics steps;
        QVERIFY(steps.Calculate(m, 1, 10));
        const double earlierMean = steps.Mean;
        QCOMPARE(steps.Start(m, first, last), static_cast<std::int64_t>(last - first + 1));
        QVERIFY(!steps.Continue(m, 1024));
        QVERIFY(!steps.Continue(m, 1024));
        QCOMPARE(steps.Mean, earlierMean);  // not done: the earlier figures
        QCOMPARE(steps.LastPulse, 10);
        QCOMPARE(steps.ToRead(m, thenFirst, thenLast), static_cast<std::int64_t>(left));
        QCOMPARE(steps.Start(m, thenFirst, thenLast), static_cast<std::int64_t>(left));
        QVERIFY(steps.StillHolds(m));
        int turns = 0;
        while (!steps.Continue(m, 1024)) ++turns;
        QCOMPARE(turns, (left - 1) / 1024);
        QVERIFY(steps.Done());
        TRangeStatistics once;
        QVERIFY(once.Calculate(m, thenFirst, thenLast));
        QVERIFY(steps.Valid());
        QCOMPARE(steps.FirstPulse, once.FirstPulse);
        QCOMPARE(steps.LastPulse, once.LastPulse);
        QCOMPARE(steps.ValueCount, once.ValueCount);
        QCOMPARE(steps.Minimum, once.Minimum);
        QCOMPARE(steps.Maximum, once.Maximum);
        QCOMPARE(steps.Mean, once.Mean);
        QCOMPARE(steps.RelStdDev, once.RelStdDev);

        m.Clear();
        QVERIFY(!steps.StillHolds(m));  // emptied: the range must be started anew
    }
};

ERGOLUX_GUI_TEST_MAIN(TestChartSeries)
#include "test_chart_series.moc"
