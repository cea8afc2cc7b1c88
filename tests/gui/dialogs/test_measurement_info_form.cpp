// The measurement information dialog: stored numbers shown in full and kept exactly when only
// other fields change, commas typed as decimal points, numbers that do not convert, and several
// measurements at once with their differing fields shown as "*" and left alone.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "data/energy.h"
#include "data/measurement_information.h"
#include "gui/dialogs/measurement_info_form.h"
#include "gui_test_support.h"

using namespace ergolux;

namespace {

// Runs the dialog's modal call; while it is open, edit() changes the controls, then OK or Cancel.
template <class Call>
bool RunDialog(TMeasurementInfoForm& form, const std::function<void()>& edit, bool ok, Call call) {
    // Capturing by reference works because call() runs the dialog's modal loop, in which this
    // timer fires, before RunDialog returns.
    QTimer::singleShot(0, &form, [&] {
        edit();
        QTest::mouseClick(ok ? form.OKButton : form.AbbrechenButton, Qt::LeftButton);
    });
    // The call's result tells whether the dialog was accepted.
    return call();
}

// Selecting everything first makes the typed text replace the field's old content.
void Retype(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

}  // namespace

class TestMeasurementInfoForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void renders() {
        TMeasurementInformation record;
        record.NameOfMeasurement = "Burn-in";
        record.SpecifiedEnergy = 100;
        // Remarks hold a CRLF line break, so the picture shows how the memo displays two lines.
        record.Remarks = "first\r\nsecond";
        record.DroppedPulses = 3;
        TMeasurementInfoForm form;
        RunDialog(
            form,
            [&] {
                QVERIFY(form.grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/measurement-information.png")));
            },
            false, [&] { return form.EditRecord(record); });
    }

    // Only the remarks change here; the stored numbers must come back unchanged after OK, and the
    // energy is shown as 12.34.
    void untouchedNumbersKeepEveryDigit() {
        TMeasurementInformation record;
        record.SpecifiedEnergy = 12.34;
        record.SpecifiedDeviation = 0.0123456;
        record.Remarks = "old";
        TMeasurementInfoForm form;
        const bool accepted = RunDialog(
            form,
            [&] {
                QCOMPARE(form.edtSpecEnergy->text(), QStringLiteral("12.34"));
                form.mmoRemarks->setPlainText(QStringLiteral("first line\nsecond line"));
            },
            true, [&] { return form.EditRecord(record); });
        QVERIFY(accepted);
        QCOMPARE(record.SpecifiedEnergy, 12.34);
        QCOMPARE(record.SpecifiedDeviation, 0.0123456);
        // A newline typed in the memo is stored as "\r\n".
        QCOMPARE(record.Remarks, std::string("first line\r\nsecond line"));
    }

    void typedNumbers_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        // A comma typed as the decimal separator is read like a point: "1,5" gives 1.5.
        QTest::newRow("comma") << "1,5" << 1.5;
        QTest::newRow("point") << "250.25" << 250.25;
        // An emptied field: no energy specified. (Text that is no number keeps the dialog open:
        // the input rules' test.)
        QTest::newRow("empty is none") << "" << 0.0;
    }
    void typedNumbers() {
        QFETCH(QString, typed);
        QFETCH(double, stored);
        TMeasurementInformation record;
        // A starting value of 7 makes the empty row show a real change, to 0.
        record.SpecifiedEnergy = 7.0;
        TMeasurementInfoForm form;
        RunDialog(
            form,
            [&] {
                form.edtSpecEnergy->clear();
                QTest::keyClicks(form.edtSpecEnergy, typed);
            },
            true, [&] { return form.EditRecord(record); });
        QCOMPARE(record.SpecifiedEnergy, stored);
    }

    void cancelChangesNothing() {
        TMeasurementInformation record;
        record.NameOfMeasurement = "kept";
        TMeasurementInfoForm form;
        const bool accepted = RunDialog(
            form, [&] { Retype(form.edtName, QStringLiteral("changed")); }, false,
            [&] { return form.EditRecord(record); });
        QVERIFY(!accepted);
        QCOMPARE(record.NameOfMeasurement, std::string("kept"));
    }

    void severalMeasurementsKeepTheirDifferences() {
        TEnergy a, b;
        a.Information().LaserModel = "L-100";
        b.Information().LaserModel = "L-100";
        a.Information().Engineer = "Ada";
        b.Information().Engineer = "Bob";
        a.Information().SpecifiedEnergy = 12.34;
        b.Information().SpecifiedEnergy = 56.78;
        a.Information().LaserSerialNumber = "S1";
        b.Information().LaserSerialNumber = "S2";
        // Both start unmodified; the multi-measurement tests check that flag afterwards.
        a.SetModified(false);
        b.SetModified(false);
        TMeasurementInfoForm form;
        RunDialog(
            form,
            [&] {
                // Fields equal in both measurements show the shared value, and differing ones show
                // "*".
                QCOMPARE(form.edtLaserModel->text(), QStringLiteral("L-100"));
                QCOMPARE(form.edtEngineer->text(), QStringLiteral("*"));
                QCOMPARE(form.edtSpecEnergy->text(), QStringLiteral("*"));
                Retype(form.edtName, QStringLiteral("Burn-in"));
                Retype(form.edtLaserSerial, QStringLiteral("*"));  // typed "*": left alone too
            },
            true,
            [&] {
                // The name typed once is written to both measurements; fields left at "*" keep
                // each measurement's own value.
                return form.EditMeasurements({&a, &b});
            });
        for (TEnergy* m : {&a, &b}) QCOMPARE(m->Information().NameOfMeasurement, std::string("Burn-in"));
        QCOMPARE(a.Information().Engineer, std::string("Ada"));
        QCOMPARE(b.Information().Engineer, std::string("Bob"));
        QCOMPARE(a.Information().SpecifiedEnergy, 12.34);
        QCOMPARE(b.Information().SpecifiedEnergy, 56.78);
        QCOMPARE(a.Information().LaserSerialNumber, std::string("S1"));
        QCOMPARE(b.Information().LaserSerialNumber, std::string("S2"));
    }

    // Read-only: shown for measurements that lost pulses, "*" when several lost different counts,
    // hidden when none did; OK writes nothing back.
    void droppedPulses_data() {
        QTest::addColumn<QList<qint64>>("dropped");
        // An empty expected text means both the value and its caption must be hidden.
        QTest::addColumn<QString>("shown");  // empty: the line is hidden
        QTest::newRow("one that lost pulses") << QList<qint64>{38357} << "38357";
        QTest::newRow("one that lost none") << QList<qint64>{0} << "";
        QTest::newRow("several, same count") << QList<qint64>{12, 12} << "12";
        QTest::newRow("several, one lost pulses") << QList<qint64>{0, 7} << "*";
        QTest::newRow("several, none lost") << QList<qint64>{0, 0} << "";
    }
    void droppedPulses() {
        QFETCH(QList<qint64>, dropped);
        QFETCH(QString, shown);
        // owned keeps each measurement alive for the whole test, while list holds the raw pointers
        // the dialog takes.
        std::vector<std::unique_ptr<TEnergy>> owned;
        std::vector<TEnergy*> list;
        for (qint64 d : dropped) {
            owned.push_back(std::make_unique<TEnergy>());
            owned.back()->Information().DroppedPulses = d;
            list.push_back(owned.back().get());
        }
        TMeasurementInfoForm form;
        bool visible = false;
        QString text;
        const auto look = [&] {
            // The line counts as shown only when both the value and its caption are visible.
            visible = form.lblDroppedPulses->isVisible() && form.lblDroppedPulsesCaption->isVisible();
            text = form.lblDroppedPulses->text();
        };
        // A single measurement goes through EditRecord on its information, and several go through
        // EditMeasurements.
        if (list.size() == 1)
            RunDialog(form, look, true, [&] { return form.EditRecord(list.front()->Information()); });
        else
            RunDialog(form, look, true, [&] { return form.EditMeasurements(list); });
        QCOMPARE(visible, !shown.isEmpty());
        if (visible) QCOMPARE(text, shown);
        // OK must leave each dropped-pulse count as it was.
        for (int i = 0; i < dropped.size(); ++i)
            QCOMPARE(list[static_cast<std::size_t>(i)]->Information().DroppedPulses, dropped[i]);
    }

    // Even a cancelled edit of several measurements marks each of them as modified.
    void cancelInMultipleModeStillMarksModified() {
        TEnergy a, b;
        a.SetModified(false);
        b.SetModified(false);
        TMeasurementInfoForm form;
        QVERIFY(!RunDialog(
            form, [] {}, false,
            [&] {
                return form.EditMeasurements({&a, &b});
            }));
        QVERIFY(a.Modified());
        QVERIFY(b.Modified());
    }
};

ERGOLUX_GUI_TEST_MAIN(TestMeasurementInfoForm)
#include "test_measurement_info_form.moc"
