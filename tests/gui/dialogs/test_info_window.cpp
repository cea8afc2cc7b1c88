// The info window: the shot counters of both meter models (summed without wrapping), zero-padded
// versions, the meter lines with and without a meter, the clipboard text, and memos that show
// their last line whole, scroll when longer and keep their place on update. Renders the window
// to PNG.

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "binding/sorvik_device.h"
#include "gui/dialogs/splash_screen_ergolux_form.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"

using namespace ergolux;
using ergolux::test::WaitUntil;
using ergolux::testing::ScriptedUserInterface;

// Exercises the info form's static formatters directly, then the live form inside a main window
// with a simulated meter. There is no init or cleanup, so each slot builds and tears down what it
// needs.
class TestInfoWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row fills four equal counters. typeByte picks the meter model whose labels open and
    // close the list, and total is the expected sum, grouped in thousands by spaces.
    void shotCounters_data() {
        QTest::addColumn<int>("typeByte");
        QTest::addColumn<quint32>("each");
        QTest::addColumn<QString>("firstLabel");
        QTest::addColumn<QString>("lastLabel");
        QTest::addColumn<QString>("total");
        // Larger model: 4 × 2500 = 10 000, with labels from " <10 µJ" to ">500 µJ".
        QTest::newRow("larger model") << 2 << 2500u << " <10 \u00b5J"
                                      << ">500 \u00b5J"
                                      << "10 000";
        // The smaller model's first label is padded with one more leading space, so both first
        // labels have the same width.
        QTest::newRow("smaller model") << 1 << 2500u << "  <5 \u00b5J"
                                       << ">250 \u00b5J"
                                       << "10 000";
        // Four counters near their limit: a 32-bit sum would wrap to 4 294 967 292.
        QTest::newRow("no wrap") << 1 << 4294967295u << "  <5 \u00b5J"
                                 << ">250 \u00b5J"
                                 << "17 179 869 180";
    }
    // The form gives four counter lines and a total, five in all. Each label is left-justified to
    // 20 characters and followed by a space, and the total is right-justified to 12.
    void shotCounters() {
        QFETCH(int, typeByte);
        QFETCH(quint32, each);
        QFETCH(QString, firstLabel);
        QFETCH(QString, lastLabel);
        QFETCH(QString, total);
        // The row's value is put in all four counters, but only the first, fourth and total lines
        // are checked.
        const std::uint32_t counts[4] = {each, each, each, each};
        const QStringList lines =
            TSplashScreenErgoluxForm::ShotCounterLines(counts, static_cast<std::uint8_t>(typeByte));
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[0].startsWith(firstLabel.leftJustified(20) + QLatin1Char(' ')));
        QVERIFY(lines[3].startsWith(lastLabel.leftJustified(20) + QLatin1Char(' ')));
        QCOMPARE(lines[4],
                 QStringLiteral("TotalShots").leftJustified(20) + QLatin1Char(' ') + total.rightJustified(12));
    }

    // A width at or below the digit count leaves the number unchanged. A width of 40 is expected
    // to yield only 16 characters, so the padding stops there.
    void zeroPadding() {
        const struct {
            unsigned value;
            int width;
            const char* text;
        } cases[] = {{7, 2, "07"}, {7, 0, "7"}, {123, 2, "123"}, {5, 40, "0000000000000005"}};
        for (const auto& c : cases)
            QCOMPARE(TSplashScreenErgoluxForm::FormatZeroPadded(c.value, c.width), QString::fromLatin1(c.text));
    }

    void meterLinesClipboardAndPicture() {
        ergolux::test::ForgetSettings();
        ScriptedUserInterface ui;
        auto window = ergolux::test::MakeWindow(ui);
        QVERIFY(ergolux::test::ShowAndWait(*window));
        TSplashScreenErgoluxForm& info = window->InfoForm();

        // Without a device, MeterLines is a single "not connected" line under the 20-column
        // "Device" label.
        QCOMPARE(info.MeterLines(), QStringList{QStringLiteral("Device").leftJustified(20) + " not connected"});
        // Empty memos: the captions and separating lines are still there.
        info.mmoShotCounter->clear();
        info.mmoResources->clear();
        info.mmoKIV->clear();
        // Only the lines from index 6 on are compared: each memo's caption stays, followed by an
        // empty line for its cleared content.
        const QStringList empty = info.ClipboardText().split(QLatin1Char('\n'));
        QCOMPARE(empty.mid(6), (QStringList{"Connected KIV:", "", "Shot counter:", "", "System resources:"}));

        TSorvikDevice& device = window->Model()->Device();
        // The simulated meter appears asynchronously, so the test waits until the tag line ends
        // with the tag instead of checking at once.
        const int id = device.SimPlug("SIMI1", "Bench 3", 1);
        QVERIFY(WaitUntil([&] { return info.MeterLines().value(1).endsWith(QStringLiteral("Bench 3")); }));
        const QStringList lines = info.MeterLines();
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("Device").leftJustified(20) + " Sorvik");
        QCOMPARE(lines[1], QStringLiteral("Tag").leftJustified(20) + " Bench 3");
        // Only the hardware version's leading "1." is fixed; on failure the actual line is
        // printed.
        QVERIFY2(lines[3].startsWith(QStringLiteral("Hardware Version").leftJustified(20) + " 1."),
                 qPrintable(lines[3]));

        // The window must be exposed before the memo text and the grabbed picture reflect the
        // connected meter.
        info.show();
        QVERIFY(QTest::qWaitForWindowExposed(&info));
        QVERIFY(info.mmoKIV->toPlainText().contains(QStringLiteral("Bench 3")));
        info.mnuCopyToClipboardClick();
        const QString copied = QApplication::clipboard()->text();
        QVERIFY(copied.startsWith(QStringLiteral("Ergolux software\n")));
        // The copied text uses the same 20-column label and space as MeterLines.
        QVERIFY(copied.contains(QStringLiteral("Tag                  Bench 3")));
        QVERIFY(info.grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/info-window.png")));

        // Each memo shows its five lines whole (the last one, the library version, was cut in
        // half): nothing to scroll. Longer content scrolls, and an update keeps where the user
        // scrolled to.
        for (const QPlainTextEdit* memo : {info.mmoKIV, info.mmoShotCounter, info.mmoResources})
            QVERIFY2(memo->verticalScrollBar()->maximum() == 0,
                     qPrintable(memo->objectName() + QStringLiteral(" %1 lines, horizontal bar %2")
                                                          .arg(memo->blockCount())
                                                          .arg(memo->horizontalScrollBar()->isVisible())));
        // Builds nine "Line N" lines starting at first, more than a memo shows, so the memo has to
        // scroll.
        const auto nineLines = [](int first) {
            QStringList text;
            for (int i = first; i < first + 9; ++i) text << QStringLiteral("Line %1").arg(i);
            return text.join(QLatin1Char('\n'));
        };
        QPlainTextEdit* memo = info.mmoResources;
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        TSplashScreenErgoluxForm::SetMemoText(memo, nineLines(1));
        QVERIFY(memo->verticalScrollBar()->maximum() > 0);
        // The scroll position is set before the text is replaced, so SetMemoText is checked to
        // keep it rather than jump back to the top.
        memo->verticalScrollBar()->setValue(2);
        TSplashScreenErgoluxForm::SetMemoText(memo, nineLines(11));
        QVERIFY(memo->toPlainText().startsWith(QStringLiteral("Line 11\n")));
        QCOMPARE(memo->verticalScrollBar()->value(), 2);
        info.hide();
        device.SimUnplug(id);
        // Five scripted "No" answers let any questions asked while the window closes return
        // without blocking.
        ui.answers.assign(5, DialogResult::No);
        window->close();
    }
};

// Generates the test's main; the moc include supplies the meta-object code for this class, which
// is declared in the .cpp.
ERGOLUX_GUI_TEST_MAIN(TestInfoWindow)
#include "test_info_window.moc"
