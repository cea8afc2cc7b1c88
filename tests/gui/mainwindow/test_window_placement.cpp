// The window opens where it was, as far as this session's screens show it: never off the screen
// or larger than it.

#include <QScreen>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "gui/mainwindow/ergolux_model_main.h"
#include "gui/mainwindow/window_placement.h"
#include "gui_test_support.h"

using namespace ergolux;

class TestWindowPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placedOnTheScreenThatShowsMostOfIt_data() {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QRect>("placed");
        // Two screens side by side: 1920x1040 (primary) and 1280x1024 to its right.
        QTest::newRow("fits") << QRect(100, 50, 850, 700) << QRect(100, 50, 850, 700);
        QTest::newRow("on the second screen") << QRect(2000, 100, 800, 600) << QRect(2000, 100, 800, 600);
        // Left edge 2900 plus width 800 ends at 3700, past the second screen's right edge at 1920
        // + 1280 = 3200; shifted left by 500 to 2400, it ends exactly there.
        QTest::newRow("half over the right edge") << QRect(2900, 100, 800, 600) << QRect(2400, 100, 800, 600);
        // No screen overlaps it, so it lands on the primary, clamped to x 0 and y 1040 - 700 =
        // 340.
        QTest::newRow("on a monitor that is gone") << QRect(-5000, 3000, 850, 700) << QRect(0, 340, 850, 700);
        // Larger than any screen, so it is shrunk to the primary's whole 1920 x 1040 and set at
        // its origin.
        QTest::newRow("larger than the screen") << QRect(10, 10, 9000, 5000) << QRect(0, 0, 1920, 1040);
        // Only the top is clamped, to 0; x and size are kept.
        QTest::newRow("above the top") << QRect(300, -400, 850, 700) << QRect(300, 0, 850, 700);
    }
    void placedOnTheScreenThatShowsMostOfIt() {
        QFETCH(QRect, saved);
        QFETCH(QRect, placed);
        // PlaceOnScreen takes the screen list as an argument, so these rows do not depend on the
        // machine's real screens.
        QCOMPARE(PlaceOnScreen(saved, {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)}), placed);
    }

    void savedPlaceOffTheScreenOpensOnIt() {
        // Settings are forgotten first, then an ini file in the data folder gives a position and a
        // size far outside any screen.
        ergolux::test::ForgetSettings();
        const auto data = ergolux::test::DataFolder();
        std::filesystem::create_directories(data);
        std::ofstream(data / "kivSettings.ini") << "[View]\nWindow Left=6000\nWindow Top=-2500\n"
                                                   "Chart Mode Width=9000\nChart Mode Height=7000\n";
        ergolux::testing::ScriptedUserInterface ui;
        auto window = ergolux::test::MakeWindow(ui);
        QVERIFY(ergolux::test::ShowAndWait(*window));
        // The whole frame, decorations included, must lie within the primary screen's available
        // area; the message prints both rectangles when it does not.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 on %5,%6 %7x%8")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(screen.x())
                                .arg(screen.y())
                                .arg(screen.width())
                                .arg(screen.height())));
        // Queue five No answers, so that any question asked while the window closes is declined
        // and does not wait for a user.
        ui.answers.assign(5, DialogResult::No);
        window->close();
    }
};

ERGOLUX_GUI_TEST_MAIN(TestWindowPlacement)
#include "test_window_placement.moc"
