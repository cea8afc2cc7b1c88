// The histogram window: bins of the statistic range (N + 1 points, the first empty, every pulse of
// the range counted once), the bin count taken at the next refresh, following the statistics while
// shown, the selector back on "Variante 1" at every show, the old content kept without a
// measurement. Renders the window to PNG.

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QSlider>

#include <qwt_plot.h>
#include <qwt_plot_histogram.h>

#include <numeric>

#include "data/energy.h"
#include "gui/dialogs/histo_window.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/statistic_range.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"

using namespace ergolux;

namespace {

// The counts of the bars, in order.
std::vector<double> Counts(const THistoWindow& h) {
    std::vector<double> counts;
    for (std::size_t i = 0; i < h.HistoSeries->dataSize(); ++i)
        counts.push_back(h.HistoSeries->sample(static_cast<int>(i)).value);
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

        // The bin count counts from the next refresh of the statistics on.
        h.KlassenAnzahlTrackbar->setValue(40);
        QCOMPARE(Counts(h).size(), std::size_t(THistoWindow::DefaultBins + 1));
        window->Statistic().SetCursorManually(1, 4000);
        counts = Counts(h);
        QCOMPARE(counts.size(), std::size_t(41));
        QCOMPARE(Sum(counts), 4000.0);
        for (std::size_t i = 1; i < h.HistoSeries->dataSize(); ++i)  // ascending, not overlapping
            QVERIFY(h.HistoSeries->sample(static_cast<int>(i - 1)).interval.maxValue() <=
                    h.HistoSeries->sample(static_cast<int>(i)).interval.minValue() + 1e-9);

        window->resize(1000, 700);
        h.resize(520, 400);
        ergolux::test::Pump(200);
        QVERIFY(h.grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/histogram-window.png")));

        // Without a main measurement the histogram keeps what it shows.
        window->Model()->SetMainMeasurement(nullptr);
        QVERIFY(!h.RefreshHistogram(1, 100));
        QCOMPARE(Counts(h).size(), std::size_t(41));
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
