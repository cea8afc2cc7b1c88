// The measurement tree: its columns and texts, sorting by the numbers themselves, header clicks,
// moving rows by drag and drop, the radio mark of the main measurement.

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QStyle>
#include <QMimeData>
#include <QSignalSpy>

#include <algorithm>

#include "gui/mainwindow/measurement_tree.h"
#include "gui/mainwindow/measurement_tree_model.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"

// Lets QTest::addColumn and QFETCH carry the std::vector<int> lists of moved rows that
// movingRows_data hands to movingRows.
Q_DECLARE_METATYPE(std::vector<int>)

using namespace ergolux;
using ergolux::testing::ScriptedUserInterface;
using Model = TMeasurementTreeModel;

namespace {

// One measurement for add: its file name, how many values it gets and its used scaling factor.
struct Row {
    std::string file;
    int shots = 0;
    double scaling = 0.0;
};

// Gives the file-name cells in the tree's current row order, as CellText shows them: the last part
// of the path, so "/r/a" reads "a".
std::vector<std::string> FileColumn(const Model& tree) {
    std::vector<std::string> files;
    for (TEnergy* m : tree.Rows()) files.push_back(Model::CellText(*m, Model::colFilename).toStdString());
    return files;
}

}  // namespace

class TestMeasurementTree : public QObject {
    Q_OBJECT

    ScriptedUserInterface ui;
    // Made anew in init for each test. cleanup resets the tree before the model it was given, so
    // the tree never outlives that model.
    std::unique_ptr<TErgoluxModel> model;
    std::unique_ptr<Model> tree;

    // Builds a measurement with row.shots values of 100.0, each 1e-8 after the one before, and
    // hands it to the model. The tree gets the model's own object, and that pointer is returned,
    // because Rows() compares by it.
    TEnergy* add(const Row& row) {
        auto m = std::make_unique<TEnergy>();
        m->Information().FileName = row.file;
        m->Information().UsedScalingFactor = row.scaling;
        for (int i = 0; i < row.shots; ++i) m->AddValue(100.0f, 46000.0 + i * 1e-8);
        TEnergy& added = model->AddMeasurement(std::move(m));
        tree->Add(&added);
        return &added;
    }

private Q_SLOTS:
    // Forgets stored settings so that no test sees another's. A fresh model bound to the scripted
    // interface and a fresh tree showing it follow.
    void init() {
        ergolux::test::ForgetSettings();
        model = std::make_unique<TErgoluxModel>(ui);
        tree = std::make_unique<Model>();
        tree->SetModel(model.get());
    }
    void cleanup() {
        tree.reset();
        // radioMarkChoosesTheMainMeasurement leaves the model measuring, so measuring is stopped
        // before the model is destroyed.
        if (model->Measuring()) model->ActivateMeasuring(false);
        model.reset();
    }

    // A day at a fast laser counts hundreds of millions of pulses: the Shots column shows a count
    // of ten digits whole, never cut off.
    void shotsColumnFitsTenDigits() {
        // The Shots section must be at least as wide as "2147483647" plus one focus-frame margin
        // and one pixel on each side. With a margin metric of 2, for instance, that is the text
        // plus 2 * (2 + 1) = 6 pixels.
        TMeasurementTree view(tree.get());
        view.resize(850, 200);
        view.show();
        const int text = view.fontMetrics().horizontalAdvance(QStringLiteral("2147483647"));
        const int margins = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
        QVERIFY2(view.header()->sectionSize(Model::colShots) >= text + margins,
                 qPrintable(QString::number(view.header()->sectionSize(Model::colShots))));
    }

    void headers() {
        QStringList headers;
        // QCOMPARE takes the whole list, so columnCount must be exactly eleven and the texts must
        // come in this order.
        for (int c = 0; c < tree->columnCount(); ++c) headers << tree->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"Filename", "Shots", "Name", "Model", "SN", "SpecEnergy", "SpecDeviation",
                                       "Engineer", "KIV S/N", "Scaling factor", "Remarks"}));
    }

    // Each row names a column and the text CellText must give it for the measurement that
    // cellTexts builds.
    void cellTexts_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no file name") << int(Model::colFilename) << "unnamed";
        QTest::newRow("shots") << int(Model::colShots) << "3";
        // 250 has three integer digits, more than precision 2 holds, so it is written in exponent
        // form.
        QTest::newRow("three integer digits exceed precision 2") << int(Model::colSpecEnergy) << "2.5E+02";
        // 5.26 rounded to one decimal is 5.3.
        QTest::newRow("deviation, 1 decimal") << int(Model::colSpecDeviation) << "5.3";
        QTest::newRow("scaling, 3 decimals") << int(Model::colScalingFactor) << "1.250";
        // Each "\r\n" of the remarks becomes a single space.
        QTest::newRow("remarks on one line") << int(Model::colRemarks) << "first second third";
        QTest::newRow("text field") << int(Model::colEngineer) << "Müller";
    }
    // Three values give the Shots text "3". The file name is set only after the first compare, so
    // the "no file name" row sees an empty name. A full path then shows only its last part.
    void cellTexts() {
        QFETCH(int, column);
        QFETCH(QString, expected);
        TEnergy m;
        for (int i = 0; i < 3; ++i) m.AddValue(1.0f, 46000.0);
        TMeasurementInformation& info = m.Information();
        info.SpecifiedEnergy = 250.0;
        info.SpecifiedDeviation = 5.26;
        info.UsedScalingFactor = 1.25;
        info.Remarks = "first\r\nsecond\r\nthird";
        info.Engineer = "Müller";
        QCOMPARE(Model::CellText(m, column), expected);
        info.FileName = "/data/runs/run1.kiv";
        QCOMPARE(Model::CellText(m, Model::colFilename), QStringLiteral("run1.kiv"));
    }

    // Compared as numbers, the factors ascend as 1.001 (b), 1.0015 (c), 1.002 (a). As texts, the
    // shots 2, 10 and 300 would sort "10", "2", "300", which gives a, b, c instead of b, a, c.
    void sortingComparesTheNumbers() {
        // Scaling factors 0.0005 apart: a comparison of rounded differences finds them equal.
        TEnergy* a = add({"/r/b.kiv", 10, 1.002});
        TEnergy* b = add({"/r/A.kiv", 2, 1.001});
        TEnergy* c = add({"/r/a.kiv", 300, 1.0015});
        tree->sort(Model::colScalingFactor, Qt::AscendingOrder);
        // Ascending by scaling factor: 1.001, 1.0015, 1.002.
        QCOMPARE(tree->Rows(), (std::vector<TEnergy*>{b, c, a}));
        tree->sort(Model::colScalingFactor, Qt::DescendingOrder);
        QCOMPARE(tree->Rows(), (std::vector<TEnergy*>{a, c, b}));
        tree->sort(Model::colShots, Qt::AscendingOrder);  // 2, 10, 300: numbers, not texts
        QCOMPARE(tree->Rows(), (std::vector<TEnergy*>{b, a, c}));
        tree->sort(Model::colFilename, Qt::AscendingOrder);  // ordinal: upper case first
        // Ordinal comparison puts "A" (65) before "a" (97).
        QCOMPARE(FileColumn(*tree), (std::vector<std::string>{"A.kiv", "a.kiv", "b.kiv"}));
    }

    // Clicks 10 pixels into the Shots section, at half the header's height. The first click sorts
    // ascending, 1, 3, 5 (b, c, a), and the second click on the same section reverses that.
    void headerClicksSortAndDoubleClickKeepsOrder() {
        TMeasurementTree view(tree.get());
        view.resize(900, 200);
        view.show();
        TEnergy* a = add({"/r/a.kiv", 5, 0});
        TEnergy* b = add({"/r/b.kiv", 1, 0});
        TEnergy* c = add({"/r/c.kiv", 3, 0});
        QHeaderView* header = view.header();
        const QPoint shotsHeader(header->sectionViewportPosition(Model::colShots) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, shotsHeader);
        QCOMPARE(tree->Rows(), (std::vector<TEnergy*>{b, c, a}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, shotsHeader);  // again: reversed
        QCOMPARE(tree->Rows(), (std::vector<TEnergy*>{a, c, b}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

        // A new row goes to its sorted place while a sort column is set.
        TEnergy* d = add({"/r/d.kiv", 4, 0});
        // In the descending order 5, 4, 3, 1, the four shots of d go between a and c.
        QCOMPARE(tree->Rows(), (std::vector<TEnergy*>{a, d, c, b}));

        // A double click stops the sorting: the order stays, later rows go to the end.
        view.HeaderDoubleClicked(Model::colShots);
        // -1 means no sort column. The header's indicator is cleared with it.
        QCOMPARE(tree->SortColumn(), -1);
        QCOMPARE(header->sortIndicatorSection(), -1);
        TEnergy* e = add({"/r/e.kiv", 9, 0});
        // With sorting on, the nine shots of e would put it first. Here it lands last.
        QCOMPARE(tree->Rows(), (std::vector<TEnergy*>{a, d, c, b, e}));
    }

    // Rows are indices in the sorted a, b, c, d order, and before is the row they go in front of
    // (4 is past the last). Tracing "apart rows together": a and c leave, b and d remain, and a
    // and c follow them in their old order, giving "bdac".
    void movingRows_data() {
        QTest::addColumn<std::vector<int>>("moved");
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("order");
        QTest::newRow("two to the end") << std::vector<int>{0, 1} << 4 << "cdab";
        QTest::newRow("last to the top") << std::vector<int>{3} << 0 << "dabc";
        QTest::newRow("apart rows together") << std::vector<int>{0, 2} << 4 << "bdac";
        QTest::newRow("onto itself") << std::vector<int>{1} << 1 << "abcd";
        QTest::newRow("before a moved row") << std::vector<int>{1, 2} << 2 << "abcd";
        QTest::newRow("nothing") << std::vector<int>{} << 0 << "abcd";
    }
    void movingRows() {
        QFETCH(std::vector<int>, moved);
        QFETCH(int, before);
        QFETCH(QString, order);
        for (const char* f : {"a", "b", "c", "d"}) add({std::string("/r/") + f, 0, 0});
        // The sort sets a sort column, so the check below that MoveRows clears it has something to
        // catch.
        tree->sort(Model::colFilename);
        tree->MoveRows(moved, before);
        QString got;
        for (const std::string& f : FileColumn(*tree)) got += QString::fromStdString(f);
        QCOMPARE(got, order);
        QCOMPARE(tree->SortColumn(), -1);  // the user's order stays
        // The model's list keeps its order.
        QCOMPARE(QString::fromStdString(model->Measurement(0)->Information().FileName), QStringLiteral("/r/a"));
    }

    void dropMovesRowsWhereDropped() {
        // The drag manager hands a drop to the view's handlers; so does this.
        struct DropTarget : TMeasurementTree {
            using TMeasurementTree::TMeasurementTree;
            // Sends a drag move and then a drop at the same point, in the order a real drag over
            // the view delivers them.
            void dropAt(QMimeData* mime, QPoint at) {
                QDragMoveEvent move(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
                dragMoveEvent(&move);
                QDropEvent drop(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
                dropEvent(&drop);
            }
        } view(tree.get());
        view.resize(900, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (const char* f : {"a", "b", "c", "d"}) add({std::string("/r/") + f, 0, 0});
        auto drop = [&](int row, QPoint at) {
            // mimeData returns a new object that the caller owns, so the unique_ptr frees it after
            // the drop.
            std::unique_ptr<QMimeData> data(tree->mimeData({tree->index(row, 0)}));
            view.dropAt(data.get(), at);
        };
        auto order = [&] {
            QString s;
            for (const std::string& f : FileColumn(*tree)) s += QString::fromStdString(f);
            return s;
        };
        // One pixel below the top of row 1 ("b") lies in its upper part, so "d" goes before it: a,
        // d, b, c.
        const QRect second = view.visualRect(tree->index(1, 0));
        drop(3, QPoint(second.center().x(), second.top() + 1));  // "d" above "b"
        QCOMPARE(order(), QStringLiteral("adbc"));
        // In "adbc", row 2 is "b". One pixel above its bottom, "a" from row 0 goes after it: d, b,
        // a, c.
        const QRect third = view.visualRect(tree->index(2, 0));
        drop(0, QPoint(third.center().x(), third.bottom() - 1));  // "a" below "b"
        QCOMPARE(order(), QStringLiteral("dbac"));
        // 40 pixels below the last row is no row at all, so "d" from row 0 goes to the end: b, a,
        // c, d.
        const QRect last = view.visualRect(tree->index(3, 0));
        drop(0, QPoint(last.center().x(), last.bottom() + 40));  // "d" on empty space
        QCOMPARE(order(), QStringLiteral("bacd"));
    }

    // The first measurement added becomes the main one and its first cell reads Checked. Checking
    // row 1 emits MainMeasurementChosen once, with b.
    void radioMarkChoosesTheMainMeasurement() {
        TEnergy* a = add({"/r/a.kiv", 1, 0});
        TEnergy* b = add({"/r/b.kiv", 1, 0});
        QCOMPARE(model->MainMeasurement(), a);
        QCOMPARE(tree->data(tree->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(tree->data(tree->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        std::vector<TEnergy*> chosen;
        connect(tree.get(), &Model::MainMeasurementChosen, [&](TEnergy* m) { chosen.push_back(m); });
        QVERIFY(tree->setData(tree->index(1, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(chosen, std::vector<TEnergy*>{b});

        // While measuring, the mark stays and the refusal is noted.
        model->ActivateMeasuring(true);
        QVERIFY(model->Measuring());
        // While measuring, setData refuses: it returns false, emits nothing, and leaves the mark
        // on a.
        QVERIFY(!tree->setData(tree->index(1, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(chosen.size(), 1u);
        // The newest information-level entry must carry the reason for the refusal.
        const auto notes = ErrorHandler().LevelList(rlInformation);
        QVERIFY(!notes.empty());
        QVERIFY(notes.back().find("A measurement is running. You have to stop measuring first to activate a "
                                  "different file.") != std::string::npos);
        // The other rows' texts are grey meanwhile, the main row's are not.
        QCOMPARE(tree->data(tree->index(1, 2), Qt::ForegroundRole).value<QColor>(), Model::InactiveTextColour());
        // Column 2 of the main row (row 0, a) must keep its normal colour.
        QVERIFY(tree->data(tree->index(0, 2), Qt::ForegroundRole).value<QColor>() != Model::InactiveTextColour());
    }

    void radioMarkOfTheMainMeasurementIsVisible_data() {
        QTest::addColumn<bool>("mainHasTheFocus");
        QTest::addColumn<bool>("showAll");
        QTest::newRow("main row focused") << true << false;
        // Its file name is then white on red, and the mark once took that white.
        QTest::newRow("another row focused") << false << false;
        QTest::newRow("another row focused, all series shown") << false << true;
    }
    // b is made main. FocusedMeasurement reports either b or the other row, and ShowAllSelected
    // reports the data row's choice. The picture is then searched for a dark pixel in the mark
    // area of each file-name cell.
    void radioMarkOfTheMainMeasurementIsVisible() {
        QFETCH(bool, mainHasTheFocus);
        QFETCH(bool, showAll);
        TMeasurementTree view(tree.get());
        view.resize(600, 200);
        TEnergy* a = add({"/r/a.kiv", 1, 0});
        TEnergy* b = add({"/r/b.kiv", 1, 0});
        // White series: with all series shown, the cells are as light as the marks.
        a->Information().SeriesColor = b->Information().SeriesColor = 0xFFFFFF;
        // Without this call, a would stay main as the first measurement added.
        model->SetMainMeasurement(b);
        tree->FocusedMeasurement = [&]() -> const TEnergy* { return mainHasTheFocus ? b : a; };
        tree->ShowAllSelected = [&] { return showAll; };
        // The hooks are set first, so that the repaint asks for data through them.
        tree->RefreshAll();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage picture = view.viewport()->grab().toImage();
        // A dark dot somewhere in the mark at the start of the file-name cell (before its text).
        const int markEnd = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1 +
                            view.style()->pixelMetric(QStyle::PM_IndicatorWidth);
        // Scans every pixel row of the cell, from its left edge up to the end of the mark.
        auto markIsSet = [&](int row) {
            const QRect cell = view.visualRect(tree->index(row, 0));
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x < cell.left() + markEnd; ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    // A pixel counts as dark when even its lightest channel is under 110: (100,
                    // 100, 100) counts, (120, 0, 0) does not.
                    if (std::max({c.red(), c.green(), c.blue()}) < 110) return true;
                }
            return false;
        };
        QVERIFY(markIsSet(1));
        // Row 0 (a) is not the main measurement, so no mark may be drawn there.
        QVERIFY(!markIsSet(0));
    }

    // After the descending sort the rows are c, b, a. Row 2 (a) is selected first and row 0 (c)
    // second, yet the list comes as c, a: it follows the tree's order, not the order of selection.
    // After the ascending sort it is a, c.
    void selectionInTreeOrder() {
        TMeasurementTree view(tree.get());
        TEnergy* a = add({"/r/a.kiv", 1, 0});
        TEnergy* b = add({"/r/b.kiv", 2, 0});
        TEnergy* c = add({"/r/c.kiv", 3, 0});
        tree->sort(Model::colShots, Qt::DescendingOrder);
        view.selectionModel()->select(tree->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.selectionModel()->select(tree->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(view.GetSelectedMeasurementsList(), (std::vector<TEnergy*>{c, a}));
        // Selection follows its rows when they move.
        tree->sort(Model::colShots, Qt::AscendingOrder);
        QCOMPARE(view.GetSelectedMeasurementsList(), (std::vector<TEnergy*>{a, c}));
        (void)b;
    }
};

ERGOLUX_GUI_TEST_MAIN(TestMeasurementTree)
#include "test_measurement_tree.moc"
