// The values page of the main window at its default size: the statistic labels keep their whole
// text in sight, beside the page's scroll bar, with the longest values they show.

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include "gui/mainwindow/values_panel.h"
#include "gui_test_support.h"

using namespace ergolux;

class TestValuesPanel : public QObject {
    Q_OBJECT

    ergolux::test::TTestWindow fixture;

private Q_SLOTS:
    // QVERIFY here aborts the row if the window fails to open, so the checks below never run
    // against a window that is not there; init and cleanup run around every data row.
    void init() { QVERIFY(fixture.Open()); }
    void cleanup() { fixture.Close(); }

    void statisticLabelsStayInSight_data() {
        QTest::addColumn<QString>("shots");
        QTest::addColumn<QString>("energy");
        QTest::addColumn<QString>("deviation");
        QTest::newRow("short") << "1"
                               << "1.0 nJ"
                               << "0.00 %";
        QTest::newRow("typical") << "50000000"
                                 << "12.5 \u00b5J"
                                 << "2.00 %";
        // The widest texts the labels show: the largest 32-bit count of shots, a negative
        // four-digit energy and a three-digit percentage.
        QTest::newRow("longest") << "2147483647"
                                 << "-1000.0 \u00b5J"
                                 << "100.00 %";
    }
    void statisticLabelsStayInSight() {
        QFETCH(QString, shots);
        QFETCH(QString, energy);
        QFETCH(QString, deviation);
        TValuesPanel& v = fixture.window->Values();
        // Bring the values page to the front first, since labels on a hidden page do not get their
        // real widths and positions.
        v.fPageControl->setCurrentWidget(v.tsValues);
        v.lblNumber->setText(shots);
        // Minimum, maximum and mean energy get the same text, so each is held to the same width.
        for (QLabel* label : {v.lblMin, v.lblMax, v.lblAvgEnergy}) label->setText(energy);
        v.lblStdDev->setText(deviation);
        // The window as it starts: too low for the whole page, which therefore scrolls.
        QVERIFY(ergolux::test::WaitUntil([&] { return v.tsValues->verticalScrollBar()->isVisible(); }));
        // Let events run a little longer after the scroll bar shows, so the layout settles to the
        // narrower viewport before anything is measured.
        ergolux::test::Pump(100);

        QWidget* viewport = v.tsValues->viewport();
        // Content wider than the viewport would need a horizontal scroll, and part of it would be
        // hidden.
        QVERIFY(v.tsValues->widget()->width() <= viewport->width());
        for (QLabel* label : {v.lblNumber, v.lblMin, v.lblMax, v.lblAvgEnergy, v.lblStdDev}) {
            // Each label's rectangle in viewport coordinates, so it can be compared with the area
            // the vertical scroll bar leaves free.
            const QRect inViewport(label->mapTo(viewport, QPoint(0, 0)), label->size());
            QVERIFY2(inViewport.left() >= 0 && inViewport.right() < viewport->width(),
                     qPrintable(label->objectName() + QStringLiteral(" reaches under the scroll bar")));
            // A label narrower than its size hint shows its text cut off.
            QVERIFY2(label->width() >= label->sizeHint().width(),
                     qPrintable(label->objectName() + QStringLiteral(" is cut: ") + label->text()));
        }
    }
};

ERGOLUX_GUI_TEST_MAIN(TestValuesPanel)
#include "test_values_panel.moc"
