// The analog display: the automatic scale for each measuring range and scaling factor, the needle
// and caption in the scale's unit, manual scales refused when they are no scale, the peak mark.

#include <QCheckBox>

#include <cmath>

#include "gui/dialogs/gauge_dial.h"
#include "gui/dialogs/kiv_analog_display.h"
#include "gui/dialogs/qor_num_edit.h"
#include "gui_test_support.h"

using namespace ergolux;
using ergolux::testing::ScriptedUserInterface;

class TestKivAnalogDisplay : public QObject {
    Q_OBJECT

    ScriptedUserInterface ui;
    std::unique_ptr<TKIVAnalogDisplay> display;

private Q_SLOTS:
    void init() {
        ui = ScriptedUserInterface();
        display = std::make_unique<TKIVAnalogDisplay>(ui);
        display->AutoScaleCheckBox->setChecked(true);
    }
    void cleanup() { display.reset(); }

    // value: µJ from the meter; the needle stands at it in the scale's unit.
    void autoScaleAndNeedle_data() {
        QTest::addColumn<int>("range");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("needle");
        QTest::addColumn<QString>("caption");
        QTest::newRow("range 0: nJ") << 0 << 1.0 << 250.0 << 10 << 0 << 0.1234 << 123.4 << "123.4 nJ";
        QTest::newRow("range 1") << 1 << 1.0 << 3.0 << 3 << 1 << 2.5 << 2.5 << "2.500 µJ";
        QTest::newRow("range 2") << 2 << 1.0 << 25.0 << 5 << 1 << 12.0 << 12.0 << "12.00 µJ";
        QTest::newRow("range 3") << 3 << 1.0 << 250.0 << 10 << 1 << 100.0 << 100.0 << "100.00 µJ";
        QTest::newRow("range 3, factor 10: mJ") << 3 << 10.0 << 3.0 << 10 << 2 << 1500.0 << 1.5 << "1.50 mJ";
        QTest::newRow("range 4") << 4 << 1.0 << 500.0 << 10 << 1 << 480.0 << 480.0 << "480.00 µJ";
        QTest::newRow("range 4, factor 4000: J") << 4 << 4000.0 << 2.0 << 10 << 3 << 1.2e6 << 1.2 << "1.20 J";
    }
    void autoScaleAndNeedle() {
        QFETCH(int, range);
        QFETCH(double, factor);
        QFETCH(double, maximum);
        QFETCH(int, ticks);
        QFETCH(int, unit);
        QFETCH(double, value);
        QFETCH(double, needle);
        QFETCH(QString, caption);
        display->TakeValue(range, factor, value);
        display->Timer2Timer();
        TGaugeDial& gauge = *display->Gauge();
        QCOMPARE(gauge.ScaleMin(), 0.0);
        QCOMPARE(gauge.ScaleMax(), maximum);
        QCOMPARE(gauge.NumberMainTicks(), ticks);
        QCOMPARE(display->UnitIndex(), unit);
        QVERIFY(std::fabs(gauge.Position() - needle) < 1e-9);
        QCOMPARE(gauge.Caption(), caption);
        // The peak mark starts at the value, a twentieth of the scale wide.
        QVERIFY(std::fabs(gauge.IndicatorMinimum() - needle) < 1e-9);
        QVERIFY(std::fabs(gauge.IndicatorMaximum() - needle - maximum / 20) < 1e-9);
    }

    // The same range and factor again do not rescale: a manual scale set meanwhile stays until
    // "AutoScale" is checked again, which rescales at once.
    void manualScaleAndItsRefusals() {
        display->TakeValue(3, 1.0, 100.0);
        display->AutoScaleCheckBox->setChecked(false);
        QVERIFY(display->MinNumEditL->isEnabled());
        struct Case {
            int min, max, ticks;
            bool taken;
        };
        const Case cases[] = {
            {10, 90, 8, true}, {50, 50, 5, false}, {60, 20, 5, false}, {0, 100, 0, false}, {-20, 20, 4, true}};
        double shownMin = 0, shownMax = 250;
        for (const Case& c : cases) {
            ui.messages.clear();
            display->MinNumEditL->SetAsInt(c.min);
            display->MaxNumEditL->SetAsInt(c.max);
            display->NumberOfTicksNumEditL->SetAsInt(c.ticks);
            display->ApplyScaleSettings();
            if (c.taken) {
                shownMin = c.min;
                shownMax = c.max;
            }
            QCOMPARE(ui.messages.size(), std::size_t(c.taken ? 0 : 1));
            QCOMPARE(display->Gauge()->ScaleMin(), shownMin);
            QCOMPARE(display->Gauge()->ScaleMax(), shownMax);
            // Refused: the edits show the scale that stays.
            QCOMPARE(display->MaxNumEditL->AsInt(), static_cast<int>(shownMax));
        }
        display->TakeValue(3, 1.0, 100.0);
        QCOMPARE(display->Gauge()->ScaleMax(), 20.0);
        display->AutoScaleCheckBox->setChecked(true);
        QCOMPARE(display->Gauge()->ScaleMax(), 250.0);
        QVERIFY(!display->MinNumEditL->isEnabled());
    }

    // Without new values the mark falls back to the value.
    void peakMarkFallsBack() {
        display->TakeValue(3, 1.0, 200.0);
        display->Timer2Timer();
        display->TakeValue(3, 1.0, 50.0);
        display->Timer2Timer();
        QCOMPARE(display->Peak(), 200.0);
        QVERIFY(ergolux::test::WaitUntil([&] {
            display->Timer1Timer();
            return display->Peak() == 50.0;
        }));
        QCOMPARE(display->Gauge()->IndicatorMinimum(), 50.0);
    }

    // The knob covers the needle's foot at the dial's centre, also under display scaling (the
    // program runs once more with QT_SCALE_FACTOR=2), where it once landed at twice the centre's
    // position, near the widget's lower right corner.
    void knobSitsAtTheCentre() {
        display->TakeValue(3, 1.0, 123.4);
        display->Timer2Timer();
        display->show();
        TGaugeDial& dial = *display->Gauge();
        const QPixmap picture = dial.grab();
        const QImage image = picture.toImage();
        const qreal ratio = picture.devicePixelRatio();
        const QPointF centre = QRectF(dial.innerRect()).center() * ratio;
        const QColor colour = image.pixelColor(centre.toPoint());
        // The knob's grey: not the black needle, not the cream face.
        const bool grey = std::abs(colour.red() - colour.blue()) < 12 && std::abs(colour.green() - colour.blue()) < 12 &&
                          colour.blue() > 64 && colour.blue() < 224;
        QVERIFY2(grey,
                 qPrintable(QStringLiteral("the centre is %1 at scale %2").arg(colour.name()).arg(ratio)));
    }

    void renders() {
        display->TakeValue(3, 1.0, 180.0);
        display->Timer2Timer();
        display->TakeValue(3, 1.0, 123.4);
        display->Timer2Timer();
        display->show();
        QVERIFY(display->grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/analog-display.png")));
    }

    // The needle's hub sits on the dial's centre at any display scale (the build also runs this
    // program at 1.5 and 2 times): at 1.5 times it stood far below right of the centre.
    void hubOnTheCentre() {
        display->resize(520, 380);
        display->show();
        TGaugeDial& dial = *display->Gauge();
        const QImage image = dial.grab().toImage();
        const double scale = image.devicePixelRatio();
        const QRect inner = dial.contentsRect();
        const QPoint centre(int(std::lround(inner.center().x() * scale)), int(std::lround(inner.center().y() * scale)));
        QCOMPARE(QColor(image.pixel(centre)), QColor(Qt::gray));
        // Where a hub drawn at the scaled centre would stand: the dial's face.
        const QPoint doubled(int(std::lround(inner.center().x() * scale * scale)),
                             int(std::lround(inner.center().y() * scale * scale)));
        if (scale > 1.0 && image.rect().contains(doubled)) QVERIFY(QColor(image.pixel(doubled)) != QColor(Qt::gray));
    }
};

ERGOLUX_GUI_TEST_MAIN(TestKivAnalogDisplay)
#include "test_kiv_analog_display.moc"
