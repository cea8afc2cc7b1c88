// One input rule everywhere: every number field of the dialogs reads a decimal comma or point,
// refuses what makes no sense with one sentence and applies nothing then. A row per rule: the
// rule's own reading, then the dialog that uses it, driven as a user would.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <qwt_plot_curve.h>

#include "gui/chart/ergolux_plot.h"
#include "gui/dialogs/gauge_dial.h"
#include "gui/dialogs/input_rule.h"
#include "gui/dialogs/kiv_analog_display.h"
#include "gui/dialogs/kiv_options_form.h"
#include "gui/dialogs/measurement_info_form.h"
#include "gui/dialogs/qor_num_edit.h"
#include "gui/dialogs/scaling_form.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"
#include "settings/settings_store.h"

using namespace ergolux;
using ergolux::testing::ScriptedUserInterface;

Q_DECLARE_METATYPE(const TInputRule*)

class TestInputRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rules as data: what each reads, and the sentence it refuses with.
    void rules_data() {
        QTest::addColumn<const TInputRule*>("rule");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("refusal");
        const auto row = [](const char* name, const TInputRule& rule, const char* typed, bool taken, double value,
                            const char* refusal = "") {
            QTest::newRow(name) << &rule << QString::fromUtf8(typed) << taken << value << QString::fromUtf8(refusal);
        };
        row("cursor 1 is the first pulse", InputRules::PredefinedCursor, "1", true, 1);
        row("cursor -50 refused", InputRules::PredefinedCursor, "-50", false, 0,
            "A predefined cursor must be a whole number of at least 1.");
        row("cursor 2.5 refused", InputRules::PredefinedCursor, "2.5", false, 0,
            "A predefined cursor must be a whole number of at least 1.");
        row("average range 0 refused", InputRules::AverageRange, "0", false, 0,
            "The average range must be a whole number of at least 1.");
        row("deviation range 1 refused", InputRules::StdDevRange, "1", false, 0,
            "The standard deviation range must be a whole number of at least 2.");
        row("scaling factor with a comma", InputRules::ScalingFactor, "2,5", true, 2.5);
        row("scaling factor negative", InputRules::ScalingFactor, "-2", false, 0,
            "The scaling factor must be a number from 0.001 to 1000000.");
        row("scaling factor 0", InputRules::ScalingFactor, "0", false, 0,
            "The scaling factor must be a number from 0.001 to 1000000.");
        row("specified energy with a comma", InputRules::SpecifiedEnergy, " 12,5 ", true, 12.5);
        row("specified energy negative", InputRules::SpecifiedEnergy, "-1", false, 0,
            "The specified energy must be a number that is not negative.");
        row("specified variation negative", InputRules::SpecifiedVariation, "-0.1", false, 0,
            "The specified variation must be a number that is not negative.");
        row("axis limit with a comma", InputRules::AxisLimit, "0,25", true, 0.25);
        row("axis limit with an exponent", InputRules::AxisLimit, "1e3", true, 1000);
        row("axis limit two points", InputRules::AxisLimit, "1.2.3", false, 0, "An axis limit must be a number.");
        row("ticks within the dial", InputRules::AnalogTicks, "20", true, 20);
        row("1000 ticks refused", InputRules::AnalogTicks, "1000", false, 0,
            "The number of ticks must be a whole number from 1 to 20.");
        row("tolerance with a comma", InputRules::EnergyTolerance, "2,5", true, 2.5);
        row("tolerance above 100 % refused", InputRules::EnergyTolerance, "150", false, 0,
            "The energy tolerance must be a number from 0 to 100.");
        row("pulse axis limit a whole number", InputRules::PulseAxisLimit, "1,5", false, 0,
            "A pulse number must be a whole number.");
        row("scale limit negative", InputRules::AnalogLimit, "-20", true, -20);
        row("scale limit beyond the dial", InputRules::AnalogLimit, "2e6", false, 0,
            "A limit of the scale must be a whole number from -1000000 to 1000000.");
        row("scaling factor above the meter's", InputRules::ScalingFactor, "1000001", false, 0,
            "The scaling factor must be a number from 0.001 to 1000000.");
        row("empty field refused", InputRules::AutoSaveInterval, "", false, 0,
            "The auto save interval must be a whole number from 1 to 100000.");
    }
    void rules() {
        QFETCH(const TInputRule*, rule);
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        QFETCH(double, value);
        QFETCH(QString, refusal);
        const TInputRule::Reading r = rule->Read(typed.toStdString());
        QCOMPARE(r.value.has_value(), taken);
        if (taken) QCOMPARE(*r.value, value);
        QCOMPARE(QString::fromStdString(r.refusal), refusal);
    }

    void tagMustFitTheMeter() {
        QCOMPARE(InputRules::TagRefusal("Bench 3"), std::string());
        QCOMPARE(InputRules::TagRefusal(std::string(19, 'x')), std::string());
        QVERIFY(!InputRules::TagRefusal(std::string(20, 'x')).empty());  // 20 characters
        QVERIFY(!InputRules::TagRefusal("ääääääääääääääää").empty());      // 16 characters, 32 bytes
    }

    // The options dialog: a cursor of -50 is refused with its sentence and nothing is stored (it
    // was stored and showed "First 0"); after Apply no cursor field keeps the grey of unconfirmed
    // input; a tag too long for the meter is refused, not cut.
    void optionsDialog() {
        ScriptedUserInterface ui;
        auto window = ergolux::test::MakeWindow(ui);
        QVERIFY(window->Created());
        TFrmKIVOptions& form = window->OptionsForm();
        TErgoluxModel& model = *window->Model();
        QTimer::singleShot(0, &form, [&] {
            const int before = model.Settings().PredefinedCursorStart[2];
            TQor_NumEdit* start = form.edtNumCursorStart[2];
            start->setFocus();
            start->selectAll();
            QTest::keyClicks(start, QStringLiteral("-50"));
            QVERIFY(!form.ApplySettings());
            QCOMPARE(ui.messages.size(), std::size_t(1));
            QCOMPARE(ui.messages[0].text, std::string("A predefined cursor must be a whole number of at least 1."));
            QCOMPARE(model.Settings().PredefinedCursorStart[2], before);

            start->selectAll();
            QTest::keyClicks(start, QStringLiteral("800"));
            form.edtNumCursorEnd[2]->setFocus();
            form.edtNumCursorEnd[2]->selectAll();
            QTest::keyClicks(form.edtNumCursorEnd[2], QStringLiteral("200"));
            QVERIFY(form.edtNumCursorEnd[2]->BeingModified());
            QVERIFY(form.ApplySettings());
            QCOMPARE(model.Settings().PredefinedCursorStart[2], 200);
            QCOMPARE(model.Settings().PredefinedCursorEnd[2], 800);
            for (std::size_t i = 0; i < 6; ++i) {
                QVERIFY(!form.edtNumCursorStart[i]->BeingModified());
                QVERIFY(!form.edtNumCursorEnd[i]->BeingModified());
                QCOMPARE(form.edtNumCursorEnd[i]->palette().color(QPalette::Base),
                         form.edtMovAveRange->palette().color(QPalette::Base));
            }
            form.reject();
        });
        form.Execute(&model);
        ui.answers.assign(10, DialogResult::No);
        window->close();
    }

    // The measurement information: a negative specified energy keeps the dialog open with its
    // sentence; a decimal comma is taken.
    void measurementInformation() {
        TMeasurementInfoForm form;
        TMeasurementInformation record;
        QTimer::singleShot(0, &form, [&] {
            form.edtSpecEnergy->setText(QStringLiteral("-5"));
            QTest::mouseClick(form.OKButton, Qt::LeftButton);
            QVERIFY(form.isVisible());
            QCOMPARE(form.lblRefusal->text(), QStringLiteral("The specified energy must be a number that is not negative."));
            form.edtSpecEnergy->setText(QStringLiteral("12,5"));
            form.edtSpevVariation->setText(QStringLiteral("-3"));
            QTest::mouseClick(form.OKButton, Qt::LeftButton);
            QVERIFY(form.isVisible());
            form.edtSpevVariation->setText(QStringLiteral("3"));
            QTest::mouseClick(form.OKButton, Qt::LeftButton);
        });
        QVERIFY(form.EditRecord(record));
        QCOMPARE(record.SpecifiedEnergy, 12.5);
        QCOMPARE(record.SpecifiedDeviation, 3.0);
    }

    // The axis dialog: a minimum above the maximum is refused and the chart keeps its axis (300 /
    // 250 gave an inverted, empty chart); a decimal comma is taken; a time axis shows and takes
    // milliseconds.
    void axisDialog() {
        TErgoluxPlot plot;
        auto* curve = new QwtPlotCurve;
        curve->setSamples(QVector<double>{1, 50, 100}, QVector<double>{10, 15, 20});
        curve->attach(&plot);
        plot.resize(600, 400);
        plot.replot();
        ScriptedUserInterface ui;
        TScalingForm form(ui);
        form.SetChart(&plot);
        form.Ymin_CB->setChecked(false);
        form.Ymax_CB->setChecked(false);
        form.YMinEdit->setText(QStringLiteral("300"));
        form.YMaxEdit->setText(QStringLiteral("250"));
        QVERIFY(!form.Apply());
        QCOMPARE(ui.messages.size(), 1u);
        QCOMPARE(ui.messages[0].text, std::string("The minimum (300) must lie below the maximum (250)."));
        QVERIFY(plot.AutomaticMinimum(QwtPlot::yLeft) && plot.AutomaticMaximum(QwtPlot::yLeft));
        form.YMinEdit->setText(QStringLiteral("2,5"));
        form.YMaxEdit->setText(QStringLiteral("25,75"));
        QVERIFY(form.Apply());
        QCOMPARE(plot.Minimum(QwtPlot::yLeft), 2.5);
        QCOMPARE(plot.Maximum(QwtPlot::yLeft), 25.75);
    }

    // On the time axis the limits are times since the first pulse, as the axis labels them: past
    // a day the hours go on (26:00:00, not 02:00:00), with milliseconds and a decimal comma taken;
    // a limit before the first pulse keeps its sign. The dialog showed and read the time of day, so
    // a run longer than a day had its limits wrapped and "25:30:00" was no time.
    void timeAxisLimits() {
        constexpr double kHour = 1.0 / 24.0;
        TErgoluxPlot plot;
        plot.SetDateTime(QwtPlot::xBottom, true);
        auto* curve = new QwtPlotCurve;
        curve->setSamples(QVector<double>{0, 15 * kHour, 30 * kHour}, QVector<double>{10, 15, 20});
        curve->attach(&plot);
        plot.resize(600, 400);
        plot.setAxisScale(QwtPlot::xBottom, -0.5 / 86400.0, 30 * kHour);
        plot.replot();
        ScriptedUserInterface ui;
        TScalingForm form(ui);
        form.SetChart(&plot);
        QCOMPARE(form.XMaxEdit->text(), QStringLiteral("30:00:00.000"));
        QCOMPARE(form.XMinEdit->text(), QStringLiteral("-00:00:00.500"));
        QVERIFY(form.Apply());  // the limits as shown are taken back unchanged
        QVERIFY(ui.messages.empty());
        QVERIFY(std::abs(plot.Minimum(QwtPlot::xBottom) + 0.5 / 86400.0) < 1e-12);
        QVERIFY(std::abs(plot.Maximum(QwtPlot::xBottom) - 30 * kHour) < 1e-12);

        form.Xmin_CB->setChecked(false);
        form.Xmax_CB->setChecked(false);
        form.XMinEdit->setText(QStringLiteral("25:30:00,25"));
        form.XMaxEdit->setText(QStringLiteral("26:00"));
        QVERIFY(form.Apply());
        QVERIFY(std::abs(plot.Minimum(QwtPlot::xBottom) - (25.5 * 3600 + 0.25) / 86400.0) < 1e-12);
        QVERIFY(std::abs(plot.Maximum(QwtPlot::xBottom) - 26 * kHour) < 1e-12);

        form.XMinEdit->setText(QStringLiteral("1:75:00"));
        QVERIFY(!form.Apply());
        QCOMPARE(ui.messages.size(), std::size_t(1));
        QCOMPARE(ui.messages[0].text, std::string("'1:75:00' is not a time since the first pulse (hh:mm:ss.zzz)."));
    }

    // The analog display: 1000 ticks are refused (a black smear); labels are rounded to the
    // step; before the first value the scale is the one in the fields.
    void analogDisplay() {
        ScriptedUserInterface ui;
        TErgoluxModel model(ui);
        model.Settings().AnalogAutoScale = false;
        model.Settings().AnalogMinValue = 0;
        model.Settings().AnalogMaxValue = 250;
        model.Settings().AnalogNumberOfMainTicks = 7;
        TKIVAnalogDisplay display(ui);
        display.SetModel(&model);
        QCOMPARE(display.Gauge()->ScaleMax(), 250.0);
        QCOMPARE(display.Gauge()->NumberMainTicks(), 7);
        display.NumberOfTicksNumEditL->setText(QStringLiteral("1000"));
        display.ApplyScaleSettings();
        QCOMPARE(ui.messages.size(), std::size_t(1));
        QCOMPARE(ui.messages[0].text, std::string("The number of ticks must be a whole number from 1 to 20."));
        QCOMPARE(display.Gauge()->NumberMainTicks(), 7);
        QCOMPARE(TGaugeDial::LabelDecimals(250.0 / 7), 0);  // 36, 71, 107 rather than 35.7143
        QCOMPARE(TGaugeDial::LabelDecimals(0.25), 2);
        QCOMPARE(TGaugeDial::LabelDecimals(2.5), 1);
        QCOMPARE(TGaugeDial::LabelDecimals(50), 0);
    }
};

ERGOLUX_GUI_TEST_MAIN(TestInputRules)
#include "test_input_rules.moc"
