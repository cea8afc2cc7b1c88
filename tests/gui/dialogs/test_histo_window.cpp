// The histogram window: bins of the statistic range (N + 1 points, the first empty, every pulse of
// the range counted once), redrawn at once when the slider moves, following the statistics while
// shown, the selector back on "Variante 1" at every show, the old content kept without a
// measurement; Scott's outer bins drawn apart and labelled, the typed-width and automatic rules
// spanning the values, the mean and ±1σ marked. Renders the window to PNG.

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QSlider>

#include <qwt_plot.h>
#include <qwt_plot_histogram.h>
#include <qwt_plot_marker.h>
#include <QLabel>
#include <QLineEdit>

#include <numeric>

#include "binding/sorvik_device.h"
#include "data/energy.h"
#include "gui/dialogs/histo_window.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/statistic_range.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"

using namespace ergolux;

namespace {

// Every bar, the outer bins among them, in order of energy.
std::vector<QwtIntervalSample> Bars(const THistoWindow& h) {
    std::vector<QwtIntervalSample> bars;
    for (const QwtPlotHistogram* series : {h.HistoSeries, h.OuterSeries})
        for (std::size_t i = 0; i < series->dataSize(); ++i) bars.push_back(series->sample(static_cast<int>(i)));
    std::sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) {
        return a.interval.minValue() < b.interval.minValue();
    });
    return bars;
}

// The counts of the bars, in order.
std::vector<double> Counts(const THistoWindow& h) {
    std::vector<double> counts;
    for (const QwtIntervalSample& bar : Bars(h)) counts.push_back(bar.value);
    return counts;
}

double Sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

}  // namespace

class TestHistoWindow : public QObject {
    Q_OBJECT

    ergolux::test::TTestWindow fixture;
    std::unique_ptr<TErgoluxModel_Main>& window = fixture.window;

private Q_SLOTS:
    void init() { QVERIFY(fixture.Open()); }
    void cleanup() { fixture.Close(); }

    void binsFollowTheStatisticRange() {
        THistoWindow& h = *window->Histogram();
        QVERIFY(!h.RefreshHistogram(1, 100));  // no measurement: nothing to show
        const std::string path = (ergolux::test::GuiPrivateFolders() / "histogram.kiv").string();
        ergolux::test::WriteMeasurement(path, 5000, "histogram", true);
        TEnergy* m = window->OpenMeasurementFile(QString::fromStdString(path));
        QVERIFY(m);
        window->MessChange(m);

        window->Actions().actHisto->trigger();
        QVERIFY(h.isVisible());
        QCOMPARE(h.ComboBox1->currentIndex(), 0);
        std::vector<double> counts = Counts(h);
        QCOMPARE(counts.size(), std::size_t(THistoWindow::DefaultBins + 1));
        QCOMPARE(counts[0], 0.0);
        QCOMPARE(Sum(counts), 100.0);  // the range 1 .. 100

        // The slider redraws at once, from the range the statistics hold.
        h.KlassenAnzahlTrackbar->setValue(40);
        QCOMPARE(Counts(h).size(), std::size_t(41));
        QCOMPARE(Sum(Counts(h)), 100.0);
        window->Statistic().SetCursorManually(1, 4000);
        counts = Counts(h);
        QCOMPARE(counts.size(), std::size_t(41));
        QCOMPARE(Sum(counts), 4000.0);
        const std::vector<QwtIntervalSample> bars = Bars(h);
        for (std::size_t i = 1; i < bars.size(); ++i)  // ascending, not overlapping
            QVERIFY(bars[i - 1].interval.maxValue() <= bars[i].interval.minValue() + 1e-9);
        QCOMPARE(h.Chart1->axisTitle(QwtPlot::yLeft).text(), QStringLiteral("Pulses"));

        window->resize(1000, 700);
        h.resize(520, 400);
        ergolux::test::Pump(200);
        QVERIFY(h.grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/histogram-window.png")));

        // Without a main measurement the histogram keeps what it shows.
        window->Model()->SetMainMeasurement(nullptr);
        QVERIFY(!h.RefreshHistogram(1, 100));
        QCOMPARE(Counts(h).size(), std::size_t(41));
    }

    // 5000 noisy pulses in 10 of Scott's bins: the tails fold into the end bins, which hold more
    // than their neighbours; they are drawn apart and labelled, so that they do not read as a spike.
    // The other two rules span the values without outer bins.
    void eachRuleShowsTheData() {
        THistoWindow& h = *window->Histogram();
        const std::string path = (ergolux::test::GuiPrivateFolders() / "rules.kiv").string();
        ergolux::test::WriteMeasurement(path, 5000, "rules", true);
        TEnergy* m = window->OpenMeasurementFile(QString::fromStdString(path));
        QVERIFY(m);
        window->MessChange(m);
        window->Actions().actHisto->trigger();
        h.KlassenAnzahlTrackbar->setValue(10);
        window->Statistic().SetCursorManually(1, 5000);
        const TKivStats& stats = m->Stats();
        QCOMPARE(stats.ValueCount, 5000);

        QCOMPARE(h.OuterSeries->dataSize(), std::size_t(2));
        QCOMPARE(h.HistoSeries->dataSize(), std::size_t(9));  // the empty point and 8 inner bins
        QVERIFY(h.OuterLabels[0]->isVisible() && h.OuterLabels[1]->isVisible());
        QVERIFY(h.OuterLabels[0]->label().text().startsWith(QStringLiteral("≤ ")));
        QVERIFY(h.OuterLabels[1]->label().text().startsWith(QStringLiteral("≥ ")));
        QCOMPARE(Sum(Counts(h)), 5000.0);
        QCOMPARE(h.MeanMarkers[1]->xValue(), stats.Mean);
        const double sigma = stats.RelStdDev * stats.Mean / 100.0;
        QVERIFY(std::abs(h.MeanMarkers[2]->xValue() - (stats.Mean + sigma)) < 1e-9);
        QVERIFY(h.lblBins->text().startsWith(QStringLiteral("Bin width ")));
        QCOMPARE(h.Chart1->axisTitle(QwtPlot::yLeft).text(), QStringLiteral("Pulses"));
        h.resize(560, 420);
        ergolux::test::Pump(100);
        QVERIFY(h.grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/histogram-scott-10.png")));

        struct RuleRow {
            int entry;
            QString typed;
            double width;  // of the bins, for a typed width
            bool refused;
        };
        const RuleRow rows[] = {{1, QStringLiteral("0,5"), 0.5, false},
                                {1, QStringLiteral("0.25"), 0.25, false},
                                {1, QStringLiteral("0.0001"), 0, true},
                                {1, QStringLiteral("abc"), 0, true},
                                {2, QString(), 0, false}};
        for (const RuleRow& r : rows) {
            h.ComboBox1->setCurrentIndex(r.entry);
            h.Edit2->setText(r.typed);
            h.Redraw();
            QCOMPARE(h.lblWidthProblem->isVisible(), r.refused);
            if (r.refused) continue;
            const std::vector<QwtIntervalSample> bars = Bars(h);
            QCOMPARE(h.OuterSeries->dataSize(), std::size_t(0));
            QCOMPARE(Sum(Counts(h)), 5000.0);
            QVERIFY(std::abs(bars[1].interval.minValue() - stats.Minimum) < 1e-9);  // after the empty point
            QVERIFY(bars.back().interval.maxValue() >= stats.Maximum - 1e-9);
            if (r.entry == 1)
                QVERIFY(std::abs(bars[1].interval.width() - r.width) < 1e-9);
        }
        QVERIFY(h.Edit3->text().endsWith(QStringLiteral(" bins")));
        QVERIFY(h.grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/histogram-automatic.png")));
    }

    // While a measurement runs the histogram follows the statistic range, and the slider redraws
    // from the values the statistics hold without waiting for the next refresh.
    void followsALiveMeasurement() {
        TErgoluxModel& model = *window->Model();
        TSorvikDevice& device = model.Device();
        const int id = device.SimPlug("SIMH1", "live", 2);
        device.SimStartStream(id, 2000, 100.0, 2.0);
        QVERIFY(ergolux::test::WaitUntil([&] { return model.DeviceCount() > 0; }));
        TEnergy* m = window->ErzeugeNeueMessung();
        window->MessChange(m);
        window->actStartStopExecute();
        QVERIFY(model.Measuring());
        THistoWindow& h = *window->Histogram();
        window->Actions().actHisto->trigger();
        QVERIFY(ergolux::test::WaitUntil([&] { return m->Count() > 3000; }));
        window->Statistic().SetCursorManually(1, 3000);
        QCOMPARE(Sum(Counts(h)), 3000.0);
        h.KlassenAnzahlTrackbar->setValue(60);
        QCOMPARE(Counts(h).size(), std::size_t(61));
        QCOMPARE(Sum(Counts(h)), 3000.0);
        h.resize(560, 420);
        ergolux::test::Pump(300);
        QVERIFY(h.grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/histogram-live.png")));
        window->actStartStopExecute();
        device.SimStopStream(id);
        device.SimUnplug(id);
    }

    void showingAgainSelectsTheFirstVariant() {
        THistoWindow& h = *window->Histogram();
        window->Actions().actHisto->trigger();
        h.ComboBox1->setCurrentIndex(2);
        QVERIFY(h.GroupBox3->isVisible() && !h.GroupBox1->isVisible());
        window->Actions().actHisto->trigger();
        QVERIFY(!h.isVisible());
        window->Actions().actHisto->trigger();
        QCOMPARE(h.ComboBox1->currentIndex(), 0);
        QVERIFY(h.GroupBox1->isVisible() && !h.GroupBox2->isVisible() && !h.GroupBox3->isVisible());
    }
};

ERGOLUX_GUI_TEST_MAIN(TestHistoWindow)
#include "test_histo_window.moc"
