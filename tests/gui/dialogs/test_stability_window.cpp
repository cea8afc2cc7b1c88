// The stability window and the verdict: the window shows the figures of the statistic range
// (computed off the main thread) and follows the cursors; the verdict line and the tolerance band
// judge the range against the measurement's specified values and the energy tolerance of the
// settings. Renders the window and the values panel to PNG.

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QLabel>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include "data/energy.h"
#include "data/stability_figures.h"
#include "gui/dialogs/kiv_options_form.h"
#include "gui/chart/tolerance_band.h"
#include "gui/dialogs/stability_window.h"
#include "gui/mainwindow/chart_commands.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/statistic_range.h"
#include "gui/mainwindow/values_panel.h"
#include "gui/mainwindow/verdict_line.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"
#include "settings/settings_store.h"

using namespace ergolux;

class TestStabilityWindow : public QObject {
    Q_OBJECT

    ergolux::test::TTestWindow fixture;
    std::unique_ptr<TErgoluxModel_Main>& window = fixture.window;

    TEnergy* open(const char* name, int pulses) {
        const std::string path = (ergolux::test::GuiPrivateFolders() / name).string();
        ergolux::test::WriteMeasurement(path, pulses, "stability", true);
        TEnergy* m = window->OpenMeasurementFile(QString::fromStdString(path));
        if (m) window->MessChange(m);
        return m;
    }

private Q_SLOTS:
    void init() { QVERIFY(fixture.Open()); }
    void cleanup() { fixture.Close(); }

    void figuresFollowTheStatisticRange() {
        TEnergy* m = open("stability.kiv", 20000);
        QVERIFY(m);
        window->Statistic().SetCursorManually(1, 16000);
        window->ChartCommands().actStabilityExecute();
        TStabilityWindow* s = window->ChartCommands().Stability();
        QVERIFY(s && s->isVisible());
        QVERIFY(ergolux::test::WaitUntil([&] { return !s->Busy() && s->ShownLast() == 16000; }));

        TStabilityFigures want;
        QVERIFY(want.Calculate(m->Energies().first(16000), m->Times().first(16000)));
        const TStabilityFigures& got = s->Figures();
        QCOMPARE(got.ValueCount, std::int64_t{16000});
        QCOMPARE(got.Median, want.Median);
        QCOMPARE(got.Band9973, want.Band9973);
        QVERIFY(std::abs(got.DriftPerHour - want.DriftPerHour) <= 1e-9 * std::abs(want.DriftPerHour));
        QCOMPARE(got.Allan.size(), want.Allan.size());
        QCOMPARE(s->AllanSeries->dataSize(), want.Allan.size());
        QVERIFY(s->lblRange->text().contains(QStringLiteral("1..16000")));
        QVERIFY(s->lblFigures->text().contains(QStringLiteral("Peak-to-peak")));

        // Another range: the window follows.
        window->Statistic().SetCursorManually(5001, 9000);
        QVERIFY(ergolux::test::WaitUntil([&] { return !s->Busy() && s->ShownFirst() == 5001; }));
        QCOMPARE(s->ShownLast(), 9000);
        QCOMPARE(s->Figures().ValueCount, std::int64_t{4000});

        window->resize(1000, 700);
        s->resize(700, 420);
        ergolux::test::Pump(200);
        QVERIFY(s->grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/stability-window.png")));

        window->Actions().actStability->trigger();  // the command hides it again
        QVERIFY(!s->isVisible());
    }

    // A laser of about 50 nJ: the panel shows its energies in nJ, and so must the verdict line's
    // failing criterion and its tool tip (they said "mean 0.05 µJ below 0.054 µJ").
    void verdictSpeaksTheUnitOfTheData() {
        const std::string path = (ergolux::test::GuiPrivateFolders() / "nanojoule.kiv").string();
        {
            TEnergy n;
            for (int i = 0; i < 500; ++i) n.AddValue(static_cast<float>(0.050 + 0.0001 * (i % 5)), 46000.5 + i / 86400000.0);
            std::string error;
            QVERIFY2(n.Save(path, error), error.c_str());
        }
        TEnergy* m = window->OpenMeasurementFile(QString::fromStdString(path));
        QVERIFY(m);
        window->MessChange(m);
        m->Information().SpecifiedEnergy = 0.060;
        m->Information().SpecifiedDeviation = 0.0;
        window->Model()->Settings().EnergyTolerance = 10.0;
        window->Model()->Settings().EnergyToleranceAtLeast = false;
        window->Statistic().SetCursorManually(1, 500);
        window->Statistic().RefreshStatistik();
        const TVerdictLine& line = *window->Values().lblVerdict;
        QVERIFY2(line.text().startsWith(QLatin1String("FAIL: mean 50.")), qPrintable(line.text()));
        QVERIFY2(line.text().contains(QStringLiteral(" nJ below 54 nJ")), qPrintable(line.text()));
        QVERIFY2(line.toolTip().contains(QStringLiteral(" nJ")), qPrintable(line.toolTip()));
        QVERIFY2(!line.toolTip().contains(QStringLiteral("\u00b5J")), qPrintable(line.toolTip()));
    }

    void verdictJudgesTheRangeAgainstTheSpecifiedValues() {
        TEnergy* m = open("verdict.kiv", 3000);
        QVERIFY(m);
        TVerdictLine& line = *window->Values().lblVerdict;
        window->Statistic().SetCursorManually(1, 3000);
        QCOMPARE(line.text(), QStringLiteral("Nothing specified"));
        const TToleranceBand* band = window->Statistic().Band();
        QVERIFY(band && !band->isVisible());

        // The fixture's laser drifts from 100 to about 104 µJ with 2 % scatter.
        struct Case {
            double energy, deviation, tolerance;
            bool atLeast;
            const char* says;
        };
        const Case cases[] = {
            {100.0, 5.0, 10.0, false, "PASS"},
            {100.0, 1.0, 10.0, false, "FAIL: deviation"},
            {120.0, 0.0, 10.0, false, "FAIL: mean"},
            {90.0, 0.0, 5.0, false, "FAIL: mean"},    // above 94.5
            {90.0, 0.0, 5.0, true, "PASS"},           // at least 85.5
        };
        for (const Case& c : cases) {
            m->Information().SpecifiedEnergy = c.energy;
            m->Information().SpecifiedDeviation = c.deviation;
            window->Model()->Settings().EnergyTolerance = c.tolerance;
            window->Model()->Settings().EnergyToleranceAtLeast = c.atLeast;
            window->Statistic().RefreshStatistik();
            QVERIFY2(line.text().startsWith(QLatin1String(c.says)), qPrintable(line.text()));
            QCOMPARE(band->isVisible(), true);
            QCOMPARE(band->Specified(), c.energy);
            QCOMPARE(band->Failed(), line.Failed());
            QCOMPARE(std::isinf(band->Highest()), c.atLeast);
        }
        // The verdict is of the cursor range: the first 200 pulses have not warmed up yet.
        m->Information().SpecifiedEnergy = 104.0;
        m->Information().SpecifiedDeviation = 0.0;
        window->Model()->Settings().EnergyTolerance = 1.0;
        window->Model()->Settings().EnergyToleranceAtLeast = false;
        window->Statistic().SetCursorManually(2000, 3000);
        QVERIFY2(line.text() == QStringLiteral("PASS"), qPrintable(line.text()));
        window->Statistic().SetCursorManually(1, 200);
        QVERIFY2(line.text().startsWith(QLatin1String("FAIL: mean")), qPrintable(line.text()));

        // The options set the tolerance and its kind; a tolerance that is no per cent is refused.
        TFrmKIVOptions& options = window->OptionsForm();
        QTimer::singleShot(0, &options, [&options] { options.reject(); });
        options.Execute(window->Model());  // shown once: the form takes its model
        QCOMPARE(options.edtEnergyTolerance->text(), QStringLiteral("1"));
        options.edtEnergyTolerance->setText(QStringLiteral("2,5"));
        options.cmbToleranceMode->setCurrentIndex(1);
        QVERIFY(options.ApplySettings(false));
        QCOMPARE(window->Model()->Settings().EnergyTolerance, 2.5);
        QVERIFY(window->Model()->Settings().EnergyToleranceAtLeast);
        options.edtEnergyTolerance->setText(QStringLiteral("150"));
        QVERIFY(!options.ApplySettings(false));
        QCOMPARE(window->Model()->Settings().EnergyTolerance, 2.5);

        window->Statistic().SetCursorManually(1500, 3000);
        window->resize(1000, 1000);
        ergolux::test::Pump(200);
        QVERIFY(window->grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/verdict-window.png")));
    }
};

ERGOLUX_GUI_TEST_MAIN(TestStabilityWindow)
#include "test_stability_window.moc"
