// The number edit and its on-screen keypad: what typing leaves, confirming, going back with
// Escape, reading and writing numbers, and the keypad's buttons.

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "gui/dialogs/numberfield.h"
#include "gui/dialogs/qor_num_edit.h"
#include "gui_test_support.h"

using namespace ergolux;
using ergolux::test::WaitUntil;

namespace {

// Reads the edit's Base palette colour, which the tests use to tell the typing state apart from
// the normal state.
QColor Background(const QLineEdit& e) { return e.palette().color(QPalette::Base); }

// Clicks the keypad's buttons (by caption) once it is open, then Enter, or closes it without.
void PressOnKeypad(const QStringList& captions, bool enter) {
    // The timer has no context object, so it runs even when no widget is given; until the keypad
    // is the active modal widget it retries every 10 ms, since the keypad may open only later, as
    // after a double click.
    QTimer::singleShot(0, [captions, enter] {
        auto* pad = qobject_cast<TNumberfield*>(QApplication::activeModalWidget());
        if (!pad) {
            QTimer::singleShot(10, [captions, enter] { PressOnKeypad(captions, enter); });
            return;
        }
        auto click = [pad](const QString& caption) {
            // Clicks every button whose caption matches, looked up anew for each press.
            for (QPushButton* b : pad->findChildren<QPushButton*>())
                if (b->text() == caption) QTest::mouseClick(b, Qt::LeftButton);
        };
        for (const QString& c : captions) click(c);
        if (enter)
            click(QStringLiteral("Enter"));
        else
            pad->reject();
    });
}

}  // namespace

class TestQorNumEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typing_data() {
        QTest::addColumn<bool>("decimals");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");      // while typing
        QTest::addColumn<QString>("confirmed");  // after Enter
        // Integer mode drops letters and separators but keeps the sign and an upper-case E; the
        // lower-case e is dropped as a letter.
        QTest::newRow("integer drops letters") << false << "12a3" << "123" << "123";
        QTest::newRow("integer drops separators") << false << "1.5" << "15" << "15";
        QTest::newRow("integer keeps sign and exponent") << false << "-4E2" << "-4E2" << "-4E2";
        QTest::newRow("lower-case e is no exponent") << false << "4e2" << "42" << "42";
        // Decimal mode turns a comma into a point; confirming shows 0.25 as 0.250 and 1.5 as
        // 1.500, and 12345.6 is shown as 1.235E+04.
        QTest::newRow("decimal comma becomes the point") << true << "0,25" << "0.25" << "0.250";
        // Text that is not yet a whole number, such as "1." or "1.2.3", is left as it is when
        // confirmed.
        QTest::newRow("a trailing point waits for the digit") << true << "1." << "1." << "1.";
        QTest::newRow("decimals in fixed form when confirmed") << true << "1.5" << "1.5" << "1.500";
        QTest::newRow("significant digits rule") << true << "12345.6" << "12345.6" << "1.235E+04";
        QTest::newRow("decimal drops letters") << true << "x7" << "7" << "7";
        // No digits appear behind the caret while typing: this once became "1.2.300".
        QTest::newRow("a second point stays as typed") << true << "1.2.3" << "1.2.3" << "1.2.3";
    }
    void typing() {
        QFETCH(bool, decimals);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, confirmed);
        TQor_NumEdit edit;
        edit.SetNumberFormat(decimals ? TQor_NumEdit::nfFloat : TQor_NumEdit::nfInteger);
        QTest::keyClicks(&edit, typed);
        QCOMPARE(edit.text(), shown);
        // While typing, the edit reports that it is being modified and shows a grey background,
        // RGB 192, 192, 192.
        QVERIFY(edit.BeingModified());
        QCOMPARE(Background(edit), QColor(192, 192, 192));
        QTest::keyClick(&edit, Qt::Key_Return);
        QCOMPARE(edit.text(), confirmed);
    }

    // The caret stays where the user types, also when a character is dropped.
    void caretStaysWhereTyped() {
        TQor_NumEdit edit;
        edit.SetNumberFormat(TQor_NumEdit::nfFloat);
        // After "1.25" and two Left presses, the caret sits at position 2, after "1."; the x is
        // dropped and the 9 is inserted there, giving "1.925" with the caret at 3.
        QTest::keyClicks(&edit, QStringLiteral("1.25"));
        QTest::keyClick(&edit, Qt::Key_Left);
        QTest::keyClick(&edit, Qt::Key_Left);
        QTest::keyClicks(&edit, QStringLiteral("x9"));
        QCOMPARE(edit.text(), QStringLiteral("1.925"));
        QCOMPARE(edit.cursorPosition(), 3);
    }

    void enterConfirmsOnce() {
        TQor_NumEdit edit;
        const QColor normal = Background(edit);
        QSignalSpy confirmed(&edit, &TQor_NumEdit::Confirmed);
        QTest::keyClicks(&edit, QStringLiteral("42"));
        QTest::keyClick(&edit, Qt::Key_Return);
        // One Enter emits Confirmed exactly once, ends the typing state, restores the background
        // and leaves 42 readable.
        QCOMPARE(confirmed.count(), 1);
        QVERIFY(!edit.BeingModified());
        QCOMPARE(Background(edit), normal);
        QCOMPARE(edit.AsInt(), 42);
    }

    void escapeGoesBackOnce() {
        TQor_NumEdit edit;
        edit.setText(QStringLiteral("7"));
        const QColor normal = Background(edit);
        QTest::keyClicks(&edit, QStringLiteral("89"));
        QCOMPARE(edit.text(), QStringLiteral("789"));
        // Escape restores "7", the text from before the typing started; a second Escape has no
        // earlier text to go back to.
        QTest::keyClick(&edit, Qt::Key_Escape);
        QCOMPARE(edit.text(), QStringLiteral("7"));
        QCOMPARE(Background(edit), normal);
        QVERIFY(!edit.BeingModified());
        QTest::keyClick(&edit, Qt::Key_Escape);  // nothing to go back to
        QCOMPARE(edit.text(), QStringLiteral("7"));
    }

    void readingNumbers() {
        TQor_NumEdit edit;
        QTest::keyClicks(&edit, QStringLiteral("1-2"));
        // The edit stays in its typing state.
        QCOMPARE(edit.AsInt(), 0);  // no number: 0, still being typed
        QVERIFY(edit.BeingModified());
        edit.clear();
        QTest::keyClicks(&edit, QStringLiteral("-12"));
        QCOMPARE(edit.AsInt(), -12);
        // After "-12", reading it as a whole number gives -12, and the edit then no longer reports
        // itself as being modified.
        QVERIFY(!edit.BeingModified());
        double v = 0;
        edit.SetNumberFormat(TQor_NumEdit::nfFloat);
        edit.setText(QStringLiteral("2.5"));
        QVERIFY(edit.TryFloat(v));
        QCOMPARE(v, 2.5);
    }

    void writingNumbersOnlyWhileNotInUse() {
        QWidget window;
        auto* edit = new TQor_NumEdit(&window);
        auto* other = new QLineEdit(&window);
        window.show();
        // The window must be active so focus can move between the two edits; the writes below
        // depend on which one has focus.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QVERIFY(WaitUntil([&] { return other->hasFocus(); }));
        // While another widget has focus, the edit accepts values written by code.
        edit->SetAsInt(5);
        QCOMPARE(edit->text(), QStringLiteral("5"));
        edit->SetAsFloat(2.25);  // switches to decimals, shown in fixed form
        QCOMPARE(edit->NumberFormat(), TQor_NumEdit::nfFloat);
        QCOMPARE(edit->text(), QStringLiteral("2.250"));
        edit->setFocus();
        QVERIFY(WaitUntil([&] { return edit->hasFocus(); }));
        edit->SetAsInt(9);  // the user is in the edit
        // With the edit focused, the written 9 is ignored and the edit keeps 2.250.
        QCOMPARE(edit->text(), QStringLiteral("2.250"));
    }

    void keypad_data() {
        QTest::addColumn<QStringList>("pressed");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("result");
        // "+/-" toggles the sign, so pressing it twice gives back 5.
        QTest::newRow("sign on") << QStringList{"5", "+/-"} << true << "-5";
        QTest::newRow("sign off again") << QStringList{"5", "+/-", "+/-"} << true << "5";
        // "old" as the result means the keypad gave back the text it was opened with: Del on an
        // empty display, closing without Enter, or two commas that form no number.
        QTest::newRow("delete on empty") << QStringList{"Del"} << true << "old";
        QTest::newRow("decimal comma") << QStringList{"1", ",", "5"} << true << "1.5";
        QTest::newRow("delete last digit") << QStringList{"1", "2", "Del"} << true << "1";
        QTest::newRow("closed without Enter") << QStringList{"3"} << false << "old";
        QTest::newRow("two commas are no number") << QStringList{"1", ",", ","} << true << "old";
    }
    void keypad() {
        QFETCH(QStringList, pressed);
        QFETCH(bool, enter);
        QFETCH(QString, result);
        TNumberfield pad;
        // Scheduled before Execute because Execute blocks until the keypad closes.
        PressOnKeypad(pressed, enter);
        QCOMPARE(pad.Execute(QStringLiteral("old")), result);
    }

    // The keyboard types into the keypad's display too: letters are refused, Enter confirms.
    void keypadFromTheKeyboard() {
        TNumberfield pad;
        QTimer::singleShot(0, [&pad] {
            // Letters typed on the keyboard are refused; the display keeps the comma, and the
            // result comes back with a point.
            QTest::keyClicks(pad.edtValueAnzeige, QStringLiteral("1a,b5"));
            QCOMPARE(pad.edtValueAnzeige->text(), QStringLiteral("1,5"));
            QTest::keyClick(pad.edtValueAnzeige, Qt::Key_Return);
        });
        QCOMPARE(pad.Execute(QStringLiteral("old")), QStringLiteral("1.5"));
    }

    void doubleClickConfirmsEvenWhenKeypadClosed() {
        TQor_NumEdit edit;
        edit.setText(QStringLiteral("4"));
        edit.show();
        QSignalSpy confirmed(&edit, &TQor_NumEdit::Confirmed);
        PressOnKeypad({QStringLiteral("9")}, false);
        // The double click opens the keypad; Confirmed is emitted even though the keypad is closed
        // without Enter, and the text stays 4.
        QTest::mouseDClick(&edit, Qt::LeftButton);
        QCOMPARE(confirmed.count(), 1);
        QCOMPARE(edit.text(), QStringLiteral("4"));
        PressOnKeypad({QStringLiteral("8")}, true);
        // With Enter, the keypad's 8 replaces the text and Confirmed is emitted a second time.
        QTest::mouseDClick(&edit, Qt::LeftButton);
        QCOMPARE(confirmed.count(), 2);
        QCOMPARE(edit.text(), QStringLiteral("8"));
    }
};

ERGOLUX_GUI_TEST_MAIN(TestQorNumEdit)
#include "test_qor_num_edit.moc"
