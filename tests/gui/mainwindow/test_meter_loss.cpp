// A meter unplugged while the window measures: the loss is said below the current value and stays
// there, the current value and the frequency are greyed; plugged in again, the window says that
// measuring continues and the live values come back.

#include <QtTest>

#include "binding/sorvik_device.h"
#include "gui/dialogs/ergolux_curr_value_form.h"
#include "gui/mainwindow/ergolux_model_main.h"
#include "gui/mainwindow/meter_loss_banner.h"
#include "gui/mainwindow/values_panel.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"

using namespace ergolux;
using ergolux::test::WaitUntil;

class TestMeterLoss : public QObject {
    Q_OBJECT

    ergolux::test::TTestWindow fixture;
    std::unique_ptr<TErgoluxModel_Main>& window = fixture.window;

private Q_SLOTS:
    void init() { QVERIFY(fixture.Open()); }
    void cleanup() { fixture.Close(); }

    void lossIsShownUntilTheMeterIsBack() {
        TErgoluxModel& model = *window->Model();
        TSorvikDevice& device = model.Device();
        int id = device.SimPlug("SIMLOSS", "loss", 2);
        device.SimStartStream(id, 500, 100.0, 2.0);
        QVERIFY(WaitUntil([&] { return model.IsConnected(); }));
        TEnergy* m = window->ErzeugeNeueMessung();
        window->MessChange(m);
        window->actStartStopExecute();
        QVERIFY(model.Measuring());
        QVERIFY(WaitUntil([&] { return m->Count() > 50; }));

        auto* banner = window->findChild<TMeterLossBanner*>(QStringLiteral("lblMeterLoss"));
        QVERIFY(banner);
        QVERIFY(!banner->isVisible());
        device.SimUnplug(id);
        QVERIFY(WaitUntil([&] { return banner->isVisible(); }));
        QVERIFY(banner->text().startsWith(QStringLiteral("Meter lost after %1 pulses at ").arg(m->Count())));
        QVERIFY(!window->CurrValueForm().isEnabled());
        QVERIFY(!window->Values().lblFreq->isEnabled());
        QVERIFY(model.Measuring());  // the recording goes on when the meter comes back
        ergolux::test::Pump(200);
        QVERIFY(window->grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/window-meter-lost.png")));

        id = device.SimPlug("SIMLOSS", "loss", 2);
        QVERIFY(WaitUntil([&] { return banner->text().contains(QStringLiteral("measuring continues")); }));
        QVERIFY(banner->isVisible());
        QVERIFY(window->CurrValueForm().isEnabled());
        QVERIFY(window->Values().lblFreq->isEnabled());
        window->actStartStopExecute();
        device.SimUnplug(id);
    }
};

ERGOLUX_GUI_TEST_MAIN(TestMeterLoss)
#include "test_meter_loss.moc"
