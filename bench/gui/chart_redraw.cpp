// The main chart's cost with long measurements, in one run (medians of several runs each):
//  1. a full redraw (1600 x 600 pixels) of a series of N pulses with the decimating curve, against
//     one min/max scan of the same energies (the yardstick: the least any drawing must read) and
//     against Qwt's own curve on the same series;
//  2. display cycles: M pulses already recorded, then `cycles` times `batch` new pulses appended,
//     each followed by what a display cycle does (the series, a block average and the relative
//     standard deviation extended, the statistics of a range ending at the newest pulse extended,
//     one redraw): median and worst cycle;
//  3. the bytes the chart holds per pulse besides the measurement's own arrays.
//   bench_chart_redraw [pulses=10000000] [recorded=50000000] [batch=1000000] [cycles=60] [qwt runs=2]
// Runs on the offscreen platform when no display is set.

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <qwt_plot_curve.h>
#include <qwt_plot_renderer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data/energy.h"
#include "gui/chart/block_series_data.h"
#include "gui/chart/decimating_curve.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/measurement_series_data.h"
#include "gui/chart/min_max_envelope.h"
#include "gui/chart/range_statistics.h"

using namespace ergolux;

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 600;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Milliseconds(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Appends n pulses, one per microsecond, of a shape: "jittered" (a laser with 2 % scatter),
// "even" (a saw tooth of 50 steps) or "constant".
void Append(TEnergy& m, std::size_t n, std::mt19937& random, const char* shape = "jittered") {
    std::normal_distribution<float> energy(250.0f, 5.0f);
    const std::string kind = shape;
    std::vector<float> e(n);
    std::vector<double> t(n);
    const double start = m.Count() > 0 ? m.LastTime() : 45123.0;
    for (std::size_t i = 0; i < n; ++i) {
        e[i] = kind == "jittered" ? energy(random)
               : kind == "even"   ? 240.0f + static_cast<float>(i % 50) * 0.4f
                                  : 250.0f;
        t[i] = start + static_cast<double>(i + 1) * 1e-6 / 86400.0;
    }
    m.AddValues(e, t);
}

struct Chart {
    TErgoluxPlot plot;
    QImage image{kWidth, kHeight, QImage::Format_ARGB32};

    explicit Chart(QwtPlotCurve* curve) {
        plot.setAutoReplot(false);
        curve->setPen(QColor(255, 0, 0), 1.0);
        curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
        curve->attach(&plot);
        plot.resize(kWidth, kHeight);
    }
    void Draw() {
        plot.updateAxes();
        image.fill(Qt::white);
        QPainter painter(&image);
        QwtPlotRenderer().render(&plot, &painter, QRectF(0, 0, kWidth, kHeight));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t pulses = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    const std::size_t recorded = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 50'000'000;
    const std::size_t batch = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1'000'000;
    const int cycles = argc > 4 ? std::atoi(argv[4]) : 60;
    const int qwtRuns = argc > 5 ? std::atoi(argv[5]) : 2;  // Qwt's own curve takes seconds a run
    constexpr int kRuns = 7;
    std::mt19937 random(1);

    // 1. One redraw against one scan, for each shape.
    for (const char* shape : {"jittered", "even", "constant"}) {
        TEnergy m;
        Append(m, pulses, random, shape);
        auto* decimating = new TDecimatingCurve;
        auto* data = new TMeasurementSeriesData(m, false);
        decimating->setData(data);
        Chart ours(decimating);
        auto* plain = new QwtPlotCurve;
        plain->setData(new TMeasurementSeriesData(m, false));
        Chart qwt(plain);
        auto* none = new QwtPlotCurve;
        Chart empty(none);
        empty.plot.setAxisScale(QwtPlot::xBottom, 1, static_cast<double>(pulses));
        empty.plot.setAxisScale(QwtPlot::yLeft, 220, 280);
        std::vector<double> redraw, scan, qwtRedraw, frame;
        float sink = 0;
        for (int r = 0; r <= kRuns; ++r) {
            const double a = Milliseconds([&] { ours.Draw(); });
            const double b = Milliseconds([&] {
                const auto [lo, hi] = MinMaxOf(m.Energies().data(), m.Energies().size());
                sink += lo + hi;
            });
            const double c = Milliseconds([&] { empty.Draw(); });
            if (r > 0) redraw.push_back(a), scan.push_back(b), frame.push_back(c);  // the first run warms up
        }
        for (int r = 0; r < qwtRuns; ++r) qwtRedraw.push_back(Milliseconds([&] { qwt.Draw(); }));
        std::printf(
            "%-8s redraw of %zu pulses at %d px: decimating curve %.1f ms, min/max scan %.1f ms (ratio %.2f), "
            "Qwt's curve %.1f ms (%d runs); the chart without a series %.1f ms%s\n",
            shape, pulses, kWidth, Median(redraw), Median(scan), Median(redraw) / Median(scan),
            qwtRedraw.empty() ? 0.0 : Median(qwtRedraw), static_cast<int>(qwtRedraw.size()), Median(frame),
            sink == 0.5f ? " " : "");
        std::printf(
            "chart memory besides the arrays: %.3f bytes per pulse (%zu bytes; the arrays: 12 bytes per "
            "pulse)\n",
            static_cast<double>(data->Bytes()) / static_cast<double>(pulses), data->Bytes());
    }

    // 2. Display cycles on a long, growing measurement.
    if (cycles > 0) {
        TEnergy m;
        Append(m, recorded, random);
        auto* curve = new TDecimatingCurve;
        auto* data = new TMeasurementSeriesData(m, false);
        curve->setData(data);
        Chart chart(curve);
        auto* average = new TDecimatingCurve;
        auto* averageData = new TBlockSeriesData(*data, TBlockSeriesData::Kind::Mean, 100);
        average->setData(averageData);
        average->attach(&chart.plot);
        auto* deviation = new TDecimatingCurve;
        auto* deviationData = new TBlockSeriesData(*data, TBlockSeriesData::Kind::RelativeStdDev, 100);
        deviation->setData(deviationData);
        deviation->setYAxis(QwtPlot::yRight);
        deviation->attach(&chart.plot);
        chart.plot.enableAxis(QwtPlot::yRight, true);
        TRangeStatistics statistics;
        statistics.Calculate(m, 1, m.Count());
        chart.Draw();
        std::vector<double> times;
        for (int c = 0; c < cycles; ++c) {
            Append(m, batch, random);  // the pulses of one drawing interval
            times.push_back(Milliseconds([&] {
                data->Refresh();
                averageData->Refresh();
                deviationData->Refresh();
                statistics.Calculate(m, 1, m.Count());
                chart.Draw();
            }));
        }
        std::printf(
            "display cycle with %zu pulses recorded and %zu new per cycle (%d cycles): median %.1f ms, "
            "worst %.1f ms\n",
            recorded, batch, cycles, Median(times), *std::max_element(times.begin(), times.end()));
    }
    return 0;
}
