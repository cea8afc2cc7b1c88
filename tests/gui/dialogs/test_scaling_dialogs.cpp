// The view-options dialog on a real chart, the tag and scaling-factor panel on a simulated meter,
// the colour table and the progress window.

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <qwt_plot_curve.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "binding/sorvik_device.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/dialogs/form_tools.h"
#include "gui/dialogs/numberfield.h"
#include "gui/dialogs/progress_window.h"
#include "gui/dialogs/qor_num_edit.h"
#include "gui/dialogs/scaling_form.h"
#include "gui/dialogs/tag_scaling_factor_form.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"

using namespace ergolux;
using ergolux::test::WaitUntil;
using ergolux::testing::ScriptedUserInterface;

namespace {

// A chart with one curve from (1, 10) to (100, 20).
struct Chart {
    // Tests of the view-options form, the tag panel, the colour table and the progress window. The
    // view-options form runs against a real plot with one curve; the tag panel runs against a
    // simulated meter through the model. Every test builds its own chart, ScriptedUserInterface
    // and dialog, so nothing carries from one slot to the next. The chart tests call SetChart
    // before touching the form. Warnings reach ui.messages instead of a user, so a test can count
    // them and read their text and icon.
    TErgoluxPlot plot;
    Chart() {
        // Three samples give an x range of 1 to 100 and a y range of 10 to 20. These are the
        // numbers later checks lean on: the automatic y minimum stays at or below 10, and the
        // automatic x maximum reaches at least 100.
        auto* curve = new QwtPlotCurve;
        curve->setSamples(QVector<double>{1, 50, 100}, QVector<double>{10, 15, 20});
        curve->attach(&plot);
        plot.resize(600, 400);
        plot.replot();
    }
};

}  // namespace

class TestScalingDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Typing into the maximum edit unchecks its automatic box and enables Apply. After Apply, only
    // the y maximum is fixed at 250; the minimum stays automatic and still reaches the lowest
    // sample. The edit is rewritten with two decimals, so "250" becomes "250.00", and no message
    // is shown.
    void typedMaximumFixesOneEndOnly() {
        Chart chart;
        ScriptedUserInterface ui;
        TScalingForm form(ui);
        form.SetChart(&chart.plot);
        QVERIFY(form.Ymax_CB->isChecked());
        QVERIFY(!form.btnApply->isEnabled());
        form.YMaxEdit->clear();
        QTest::keyClicks(form.YMaxEdit, QStringLiteral("250"));
        QVERIFY(!form.Ymax_CB->isChecked());
        QVERIFY(form.btnApply->isEnabled());
        QTest::mouseClick(form.btnApply, Qt::LeftButton);
        QCOMPARE(chart.plot.Maximum(QwtPlot::yLeft), 250.0);
        QVERIFY(chart.plot.AutomaticMinimum(QwtPlot::yLeft));
        QVERIFY(!chart.plot.AutomaticMaximum(QwtPlot::yLeft));
        QVERIFY(chart.plot.Minimum(QwtPlot::yLeft) <= 10.0);  // still follows the data
        QCOMPARE(form.YMaxEdit->text(), QStringLiteral("250.00"));
        QVERIFY(ui.messages.empty());
    }

    // A value that breaks its rule is named in one sentence and nothing is applied, the
    // automatic flags neither: no axis is left half set.
    void unreadableValueWarnsAndAppliesNothing() {
        Chart chart;
        ScriptedUserInterface ui;
        TScalingForm form(ui);
        form.SetChart(&chart.plot);
        // Two boxes are unchecked: the y minimum keeps its edit's current text, while the x
        // maximum gets "abc". Since Apply fails, both axes must still be automatic afterwards, as
        // the last two checks show.
        form.Ymin_CB->setChecked(false);
        form.Xmax_CB->setChecked(false);
        form.XMaxEdit->setText(QStringLiteral("abc"));
        QVERIFY(!form.Apply());
        QCOMPARE(ui.messages.size(), 1u);
        QCOMPARE(ui.messages[0].text, std::string("A pulse number must be a whole number."));
        QCOMPARE(ui.messages[0].icon, DialogIcon::Warning);
        QVERIFY(chart.plot.AutomaticMinimum(QwtPlot::yLeft));
        QVERIFY(chart.plot.AutomaticMaximum(QwtPlot::xBottom));
    }

    // The pulse axis takes 20 and 80 exactly. Checking both boxes again and applying returns the
    // axis to automatic, so its maximum once more covers the last sample at 100.
    void pulseAxisValuesAreWholeNumbers() {
        Chart chart;
        ScriptedUserInterface ui;
        TScalingForm form(ui);
        form.SetChart(&chart.plot);
        form.Xmin_CB->setChecked(false);
        form.Xmax_CB->setChecked(false);
        form.XMinEdit->setText(QStringLiteral("20"));
        form.XMaxEdit->setText(QStringLiteral("80"));
        QVERIFY(form.Apply());
        QCOMPARE(chart.plot.Minimum(QwtPlot::xBottom), 20.0);
        QCOMPARE(chart.plot.Maximum(QwtPlot::xBottom), 80.0);
        form.Xmin_CB->setChecked(true);
        form.Xmax_CB->setChecked(true);
        QVERIFY(form.Apply());
        QCOMPARE(chart.plot.Maximum(QwtPlot::xBottom) >= 100.0, true);
    }

    // Without a meter, both edits are disabled and Apply has nothing to send. The second half
    // plugs in a simulated meter and waits for it before refreshing the panel.
    void tagPanelFollowsTheMeter() {
        ScriptedUserInterface ui;
        TErgoluxModel model(ui);
        TTagScalingFactorForm panel;
        panel.SetModel(&model);
        panel.RefreshFromDevice();
        QVERIFY(!panel.edtKIVdevice->isEnabled());  // no meter
        QVERIFY(!panel.edtScalingFactor->isEnabled());
        panel.ApplyDeviceSettings();  // sends nothing

        // SimPlug returns a handle above zero on success. The same handle is passed to
        // SimStartStream and later to SimUnplug.
        const int sim = model.Device().SimPlug("SIMTAG", "Bench", 2);
        QVERIFY(sim > 0);
        QVERIFY(model.Device().SimStartStream(sim, 100, 100, 2));  // a live meter reports its status
        QVERIFY(WaitUntil([&] { return model.IsConnected(); }));
        // The panel is refreshed only after the model holds the meter's reported factor, so the
        // edit reads "1" and not an older value.
        QVERIFY(WaitUntil([&] { return model.ScaleFactor() == 1.0; }));
        panel.RefreshFromDevice();
        QVERIFY(panel.edtScalingFactor->isEnabled());
        QCOMPARE(panel.edtKIVdevice->text(), QStringLiteral("Bench"));
        QCOMPARE(panel.edtScalingFactor->text(), QStringLiteral("1"));

        // A factor the meter cannot take is refused in one sentence and not sent (0 would zero
        // every later pulse); the meter keeps its factor.
        std::vector<std::string> refusals;
        panel.OnRefused = [&](const std::string& sentence) { refusals.push_back(sentence); };
        // The comma in "2,5" is accepted as a decimal separator, and the meter ends up with 2.5.
        panel.edtScalingFactor->setText(QStringLiteral("2,5"));
        QVERIFY(panel.ApplyDeviceSettings());
        QVERIFY(WaitUntil([&] { return model.ScaleFactor() == 2.5; }));
        // The refusals are "-2" (negative), "1E" (exponent without digits) and "0" (below 0.001).
        // Each makes Apply return false and calls OnRefused once, which gives three sentences in
        // all.
        for (const char* refused : {"-2", "1E", "0"}) {
            panel.edtScalingFactor->setText(QString::fromLatin1(refused));
            QVERIFY(!panel.ApplyDeviceSettings());
        }
        // Pumping events for 300 ms lets any factor that was sent after all reach the model before
        // the check that it stayed at 2.5.
        ergolux::test::Pump(300);
        QCOMPARE(model.ScaleFactor(), 2.5);
        QCOMPARE(refusals.size(), std::size_t(3));
        QCOMPARE(refusals.back(), std::string("The scaling factor must be a number from 0.001 to 1000000."));
        model.Device().SimUnplug(sim);
    }

    // Every colour of the table must reach the minimum luminance. The two seeds must give
    // different sets of colours. Indexes wrap by 512: 512 gives colour 0, -1 gives 511, and
    // setting 700 changes entry 188 (700 - 512).
    void coloursAreBrightAndWrapAround() {
        TFormTools a(1), b(2);
        std::set<QRgb> seenA, seenB;
        for (int i = 0; i < TFormTools::ColourCount; ++i) {
            QVERIFY2(TFormTools::Luminance240(a.SeriesColour(i)) >= TFormTools::MinLuminance240 - 1e-9,
                     qPrintable(QString::number(i)));
            seenA.insert(a.SeriesColour(i).rgb());
            seenB.insert(b.SeriesColour(i).rgb());
        }
        QVERIFY(seenA != seenB);  // two runs, two tables
        QCOMPARE(a.SeriesColour(512), a.SeriesColour(0));
        QCOMPARE(a.SeriesColour(-1), a.SeriesColour(511));
        a.SetSeriesColour(700, QColor(1, 2, 3));
        QCOMPARE(a.SeriesColour(188), QColor(1, 2, 3));
        // Converting pure red to its stored form and back yields pure red again.
        QCOMPARE(TFormTools::StoredColour(TFormTools::ToStored(QColor(255, 0, 0))), QColor(255, 0, 0));
    }

    // The series of a comparison are told apart by their hues: the first few measurements' colours
    // and each one's average curve differ in hue by a clear step, whatever the run's table.
    void seriesColoursHaveDistinctHues() {
        // For seeds 1 to 20, the first eight colours must differ pairwise by at least 25 degrees
        // of hue. Each of them must also differ from its average colour at AverageColourOffset +
        // i. The lambda measures the shorter way round the hue circle, so hues of 350 and 10
        // degrees are 20 apart, not 340.
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            const TFormTools tools(seed);
            auto apart = [](const QColor& a, const QColor& b) {
                const double d = std::abs(a.hslHueF() - b.hslHueF()) * 360.0;
                return std::min(d, 360.0 - d);
            };
            constexpr int kSeries = 8;
            for (int i = 0; i < kSeries; ++i) {
                const QColor colour = tools.SeriesColour(i);
                QVERIFY(apart(colour, tools.SeriesColour(TFormTools::AverageColourOffset + i)) >= 25.0);
                for (int j = i + 1; j < kSeries; ++j)
                    QVERIFY2(apart(colour, tools.SeriesColour(j)) >= 25.0,
                             qPrintable(QStringLiteral("seed %1: %2 and %3").arg(seed).arg(i).arg(j)));
            }
        }
    }

    // Each dialog is grabbed into a PNG in ERGOLUX_RENDER_DIR. Finish is called at the end because
    // the progress window refuses other ways of closing, as the next test shows.
    void renderDialogs() {
        const QString dir = QStringLiteral(ERGOLUX_RENDER_DIR);
        Chart chart;
        ScriptedUserInterface ui;
        TScalingForm form(ui);
        form.SetChart(&chart.plot);
        form.show();
        QVERIFY(form.grab().save(dir + QStringLiteral("/dialog-view-options.png")));
        TNumberfield keypad;
        keypad.show();
        QVERIFY(keypad.grab().save(dir + QStringLiteral("/dialog-keypad.png")));
        TTagScalingFactorForm panel;
        panel.resize(360, 160);
        panel.show();
        QVERIFY(panel.grab().save(dir + QStringLiteral("/dialog-tag-scaling.png")));
        TProgress_window progress;
        progress.SetAction(QStringLiteral("Opening: run1.kiv"));
        progress.SetProgress(42);
        progress.show();
        QVERIFY(progress.grab().save(dir + QStringLiteral("/dialog-progress.png")));
        progress.Finish();
    }

    // SetProgress(42) makes the label read "42%". While the window is shown, neither Escape nor
    // close() hides it; only Finish does.
    void progressWindowCannotBeClosedByTheUser() {
        TProgress_window window;
        window.SetAction(QStringLiteral("Opening: run1.kiv"));
        window.SetProgress(42);
        QCOMPARE(window.ProgressLabel->text(), QStringLiteral("42%"));
        window.show();
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(window.isVisible());
        QVERIFY(!window.close());
        window.Finish();
        QVERIFY(!window.isVisible());
    }
};

// The macro builds main: it uses the offscreen platform unless QT_QPA_PLATFORM is already set,
// adopts the program's number format, names the application, and runs every slot of the test
// object.
ERGOLUX_GUI_TEST_MAIN(TestScalingDialogs)
#include "test_scaling_dialogs.moc"
