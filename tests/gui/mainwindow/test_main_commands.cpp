// The main window's commands with the real model and simulated meters: the enable rules as a
// table of states, the measurement being recorded kept from Close and Clear, Close All, Duplicate,
// Properties, "Open from folder" (pattern, corrupt file, link loop, cancel), Open Recent and files
// dropped onto the window. Renders the window's menus to PNG.

#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QMimeData>
#include <QSpinBox>
#include <QUrl>

#include <filesystem>

#include "binding/sorvik_device.h"
#include "gui/dialogs/form_tools.h"
#include "gui/dialogs/measurement_info_form.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/main_commands.h"
#include "gui/mainwindow/measurement_tree.h"
#include "gui/mainwindow/measurement_tree_model.h"
#include "gui/mainwindow/status_panels.h"
#include "gui/mainwindow/values_panel.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"
#include "settings/settings_store.h"
#include "support/test_files.h"

using namespace ergolux;
using ergolux::test::Pump;
using ergolux::test::WaitUntil;
using ergolux::testing::ScriptedUserInterface;
namespace fs = std::filesystem;

namespace {

// A simulated meter that sends no pulses by itself.
class Meter {
public:
    // Plugs a simulated device and keeps the id SimPlug returns, because the destructor needs it
    // to unplug. No stream is started, so the meter sends no pulses unless a test starts one.
    explicit Meter(TErgoluxModel& model) : device_(model.Device()) {
        // Each Meter takes the next number from the shared counter. Two meters in one run are
        // therefore named SIMC1 and SIMC2, never twice the same name.
        id_ = device_.SimPlug("SIMC" + std::to_string(++serial_), "Bench", 2);
    }
    // Unplugs when the test's local Meter leaves scope. The device is attached exactly as long as
    // that object lives.
    ~Meter() { device_.SimUnplug(id_); }

private:
    // Shared by every Meter in this file and never reset between tests, so the numbers keep rising
    // across the whole run.
    static inline int serial_ = 0;
    // Refers to the device of the window's model. A Meter must be destroyed before cleanup resets
    // the window, and each test's local Meter is.
    TSorvikDevice& device_;
    int id_ = 0;
};

// Returns the measurement names in the model's index order, for comparing the model's list with an
// expected vector. It returns an empty vector when no measurement is open.
std::vector<std::string> Names(TErgoluxModel& model) {
    std::vector<std::string> names;
    for (int i = 0; i < model.MeasurementCount(); ++i)
        names.push_back(model.Measurement(i)->Information().NameOfMeasurement);
    return names;
}

}  // namespace

// init builds a fresh window, temporary folder and scripted user interface for each test. cleanup
// tears them down, so no test sees another's measurements, settings or answers.
class TestMainCommands : public QObject {
    Q_OBJECT

    ScriptedUserInterface ui;
    // Owned here; it is created in init and reset in cleanup.
    std::unique_ptr<TErgoluxModel_Main> window;
    // A new temporary folder per test; the file helper writes its measurement files under it.
    std::unique_ptr<ergolux::test::TempFolder> folder;

    // The three accessors dereference the window, so they are only usable between init and
    // cleanup.
    TErgoluxModel& model() { return *window->Model(); }
    TMainActions& actions() { return window->Actions(); }
    TMainCommands& commands() { return window->Commands(); }

    // A measurement of n pulses named name, added to the model and the tree.
    TEnergy* add(const std::string& name, int n) {
        // Energies cycle through 100, 101, 102, 103, 104. The second value of AddValue grows by
        // 1/86400000 per pulse, one millisecond of a day.
        auto m = std::make_unique<TEnergy>();
        m->Information().NameOfMeasurement = name;
        for (int i = 0; i < n; ++i) m->AddValue(100.0f + static_cast<float>(i % 5), 46000.5 + i / 86400000.0);
        // Ownership moves into the model. The returned pointer refers to the model's copy and
        // stays valid while the model keeps it.
        TEnergy& added = model().AddMeasurement(std::move(m));
        // The tree gets its row only after the model holds the measurement, so the pointer it
        // stores is the model's.
        window->FuegeDemTreeEineMessungHinzu(&added, true);
        return &added;
    }

    // Clears the selection, selects each listed row, then makes focused the current row.
    // UpdateActions runs last, so the enable rules see the final selection and focus.
    void select(std::initializer_list<TEnergy*> list, TEnergy* focused) {
        TMeasurementTree& tree = window->Tree();
        tree.selectionModel()->clearSelection();
        for (TEnergy* m : list)
            tree.selectionModel()->select(window->TreeModel().index(window->TreeModel().RowOf(m), 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // NoUpdate moves the current index without adding or removing a selected row. For example,
        // select({main, other}, other) leaves both rows selected with other current.
        tree.selectionModel()->setCurrentIndex(window->TreeModel().index(window->TreeModel().RowOf(focused), 0),
                                               QItemSelectionModel::NoUpdate);
        // The window's own idea of focus is set as well, because the enable rules are tested
        // against it.
        window->SetFocusedMeasurement(focused);
        window->UpdateActions();
    }

    // Writes a measurement file under the temporary folder and creates missing subfolders first.
    // The measurement is named after the file stem, so "sub/Run2.kiv" yields the name "Run2" that
    // openFromFolder expects.
    std::string file(const std::string& relative, int pulses) {
        const fs::path p = *folder / relative;
        fs::create_directories(p.parent_path());
        ergolux::test::WriteMeasurement(p, pulses, p.stem().string());
        return p.string();
    }

private Q_SLOTS:
    // Settings are forgotten before the window is made, so each window starts from defaults, such
    // as the empty recent list openRecentFillsAsSoonAsAFileIsOpenedOrSaved relies on.
    void init() {
        ergolux::test::ForgetSettings();
        folder = std::make_unique<ergolux::test::TempFolder>("ergolux-commands");
        window = ergolux::test::MakeWindow(ui);
        QVERIFY(window->Created());
        QVERIFY(ergolux::test::ShowAndWait(*window));
    }
    // Measuring is stopped first. Then 50 No answers are queued so every question that closing
    // unsaved measurements asks gets No. The scripted interface is replaced only after the window
    // is gone.
    void cleanup() {
        if (window && model().Measuring()) model().ActivateMeasuring(false);
        ui.answers.assign(50, DialogResult::No);
        if (window) window->close();
        window.reset();
        ui = ScriptedUserInterface();
        folder.reset();
    }

    // One row per state. Close and Close All are disabled while the focused row is the recording.
    // Close All stays disabled whenever anything is recording. Clear is enabled in all four rows.
    void enableRulesFollowTheState_data() {
        QTest::addColumn<bool>("measuring");
        QTest::addColumn<bool>("focusMain");  // else the other measurement has the focus
        QTest::addColumn<bool>("bothSelected");
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("closeAll");
        QTest::addColumn<bool>("clear");
        QTest::newRow("idle, main focused") << false << true << false << true << true << true;
        QTest::newRow("idle, two selected") << false << false << true << true << true << true;
        QTest::newRow("measuring, main focused") << true << true << false << false << false << true;
        QTest::newRow("measuring, other focused") << true << false << true << true << false << true;
    }
    void enableRulesFollowTheState() {
        QFETCH(bool, measuring);
        QFETCH(bool, focusMain);
        QFETCH(bool, bothSelected);
        QFETCH(bool, close);
        QFETCH(bool, closeAll);
        QFETCH(bool, clear);
        // A meter has to be attached for Start to be enabled and for measuring to begin.
        Meter meter(model());
        QVERIFY(WaitUntil([&] { return model().IsConnected() && model().DeviceCount() > 0; }));
        TEnergy* main = add("main", 50);
        TEnergy* other = add("other", 20);
        window->MessChange(main);
        // The window's Start/Stop command starts measuring into main, which MessChange made the
        // main measurement.
        if (measuring) window->actStartStopExecute();
        QCOMPARE(model().Measuring(), measuring);
        // With bothSelected, both rows are selected and focusMain picks the current one. Otherwise
        // only the focused measurement is selected.
        if (bothSelected)
            select({main, other}, focusMain ? main : other);
        else
            select({focusMain ? main : other}, focusMain ? main : other);

        QCOMPARE(actions().actClose->isEnabled(), close);
        // Duplicate, Edit and Change colour follow exactly the same rule as Close in every row.
        for (QAction* a : {actions().actDuplicate, actions().actEdit, actions().actChangeColor})
            QCOMPARE(a->isEnabled(), close);
        QCOMPARE(actions().actCloseAll->isEnabled(), closeAll);
        QCOMPARE(actions().actClear->isEnabled(), clear);
        // A main measurement with pulses: the print and chart rules hold in every row.
        for (QAction* a : {actions().actPrint, actions().actPrintChart, actions().actPrintAll, actions().actExport,
                           actions().actExportChart, actions().actZoomIn, actions().actLine, actions().actHisto})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        // Start/Stop depends on the meter, not on the selection; only its caption follows the
        // measuring state.
        QVERIFY(actions().actStartStop->isEnabled());  // a meter is attached
        QCOMPARE(actions().actStartStop->text(), measuring ? QStringLiteral("Stop") : QStringLiteral("Start"));
    }

    // With no measurement and no meter, only the file and help commands may be enabled.
    void atStartOnlyTheFileCommandsAreEnabled() {
        window->UpdateActions();
        for (QAction* a : {actions().actNew, actions().actOpen, actions().actOpenFromDir, actions().actSave,
                           actions().actInfo, actions().actHelp})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        for (QAction* a :
             {actions().actPrint, actions().actPrintChart, actions().actPrintAll, actions().actExport,
              actions().actExportChart, actions().actClose, actions().actCloseAll, actions().actClear,
              actions().actTimeBased, actions().actLine, actions().actZoomIn, actions().actSetCursorMinMax})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        // No Meter is created in this test, so nothing is plugged in.
        QVERIFY(!actions().actStartStop->isEnabled());  // no meter
        // Every command shows an icon or is the big Start button's.
        for (QAction* a : actions().All())
            QVERIFY2(a == actions().actStartStop || !a->icon().isNull(), qPrintable(a->objectName()));
        // The keyboard shortcuts are part of the commands' contract and are checked as exact key
        // sequences.
        QCOMPARE(actions().actOpen->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(actions().actClear->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
        QCOMPARE(actions().actPrintAll->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    }

    // While a measurement records, Clear and Close act on the other selected measurement but leave
    // the recording untouched.
    void theRecordingIsNeverClosedOrCleared() {
        Meter meter(model());
        QVERIFY(WaitUntil([&] { return model().IsConnected() && model().DeviceCount() > 0; }));
        TEnergy* main = add("recording", 30);
        TEnergy* other = add("other", 40);
        window->MessChange(main);
        window->actStartStopExecute();
        QVERIFY(model().Measuring());

        select({main, other}, other);  // the rule looks at the focused row: Close is enabled
        QVERIFY(actions().actClear->isEnabled());
        ui.answers.assign(1, DialogResult::Yes);  // the other one's pulses were never saved
        actions().actClear->trigger();
        // The recording keeps its 30 pulses, while the other measurement, answered Yes, is wiped
        // to 0.
        QCOMPARE(main->Count(), 30);
        QCOMPARE(other->Count(), 0);
        // Panel 3 reports that the recording was skipped.
        QVERIFY(window->StatusPanels().Text(3).contains(QStringLiteral("being recorded")));

        // Reselects both rows with other current, so Close acts on the same pair as Clear did.
        select({main, other}, other);
        QVERIFY(actions().actClose->isEnabled());
        actions().actClose->trigger();
        // Only the recording is left, it is still the main measurement, and measuring goes on.
        QCOMPARE(Names(model()), std::vector<std::string>{"recording"});
        QCOMPARE(model().MainMeasurement(), main);
        QVERIFY(model().Measuring());
        QCOMPARE(window->TreeModel().rowCount(), 1);
        QVERIFY(window->StatusPanels().Text(3).contains(QStringLiteral("being recorded")));
    }

    // Close and Close All keep every measurement whose save question the user cancels.
    void closeKeepsWhatTheUserKeeps() {
        TEnergy* first = add("first", 10);
        TEnergy* second = add("second", 10);
        window->MessChange(first);
        select({first, second}, second);
        // Both are unsaved: No for the first (closed without saving), Cancel for the second.
        ui.answers = {DialogResult::No, DialogResult::Cancel};
        // The first measurement closes unsaved. Cancel on the second keeps it, and it then becomes
        // main and focused.
        actions().actClose->trigger();
        QCOMPARE(Names(model()), std::vector<std::string>{"second"});
        QCOMPARE(window->TreeModel().rowCount(), 1);
        QCOMPARE(model().MainMeasurement(), second);
        QCOMPARE(window->FocusedMeasurement(), second);

        // Close All: Yes, then Cancel on the save question keeps everything.
        add("third", 5);
        // Yes confirms Close All, and Cancel on the first save question keeps both measurements.
        ui.answers = {DialogResult::Yes, DialogResult::Cancel};
        actions().actCloseAll->trigger();
        QCOMPARE(model().MeasurementCount(), 2);
        QCOMPARE(window->TreeModel().rowCount(), 2);
        // Yes, then No for each of the two unsaved measurements, closes both and leaves no focused
        // measurement.
        ui.answers = {DialogResult::Yes, DialogResult::No, DialogResult::No};
        actions().actCloseAll->trigger();
        QCOMPARE(model().MeasurementCount(), 0);
        QCOMPARE(window->TreeModel().rowCount(), 0);
        QCOMPARE(window->FocusedMeasurement(), nullptr);
    }

    // Duplicate copies the measurement's information but neither its pulses nor its file name.
    void duplicateAndProperties() {
        TEnergy* m = add("Burn-in", 500);
        m->Information().LaserModel = "L-100";
        m->Information().FileName = "/somewhere/burn-in.kiv";
        window->MessChange(m);
        actions().actDuplicate->trigger();
        QCOMPARE(model().MeasurementCount(), 2);
        // The copy is appended after the original, at index 1.
        TEnergy* copy = model().Measurement(1);
        QCOMPARE(copy->Information().NameOfMeasurement, std::string("Burn-in"));
        QCOMPARE(copy->Information().LaserModel, std::string("L-100"));
        QCOMPARE(copy->Count(), 0);
        QVERIFY(copy->Information().FileName.empty());

        // Change color: the entries of the selected measurements' places in the model's list.
        const QColor before = FormTools().SeriesColour(0);
        select({copy}, copy);
        // Replacing the colour chooser means no dialog opens; the command gets a fixed colour
        // instead.
        commands().ChooseColour = [](const QColor&) { return std::optional<QColor>(QColor(1, 2, 3)); };
        actions().actChangeColor->trigger();
        // Only the entry at the copy's place, 1, changes; entry 0 keeps its colour.
        QCOMPARE(FormTools().SeriesColour(1), QColor(1, 2, 3));
        QCOMPARE(FormTools().SeriesColour(0), before);

        // Properties on one measurement, cancelled: still marked modified, so closing asks.
        window->MessChange(m);
        // Clearing the flag first makes the check below show that Edit marked it modified, even
        // though the form was cancelled.
        m->SetModified(false);
        TMeasurementInfoForm& form = commands().InfoForm();
        // Queued with a zero timeout, so the reject runs from the event loop the Edit command
        // enters and closes the form as Cancel would.
        QTimer::singleShot(0, &form, [&] { form.reject(); });
        actions().actEdit->trigger();
        QVERIFY(m->Modified());
        QCOMPARE(form.windowTitle(), QStringLiteral("Set measurement information"));
    }

    // The search should open only files matching the pattern, refuse the corrupt one and not
    // follow the link loop forever.
    void openFromFolder() {
        const std::string a = file("run1.kiv", 10);
        const std::string b = file("sub/Run2.kiv", 20);
        file("sub/other.kiv", 5);
        // This file matches the pattern but is no valid measurement, so it produces the single
        // error message.
        ergolux::test::WriteFile(fs::path(*folder / "sub") / "run-corrupt.kiv", "not an archive");
        std::error_code ec;
        fs::create_directory_symlink(folder->path(), fs::path(*folder / "sub") / "loop", ec);  // a link back up: a loop
        // The loop link has to exist, otherwise the check against endless recursion tests nothing.
        QVERIFY(!ec);

        const QString root = QString::fromStdString(folder->path());
        commands().ChooseFolder = [&](const QString&) { return std::optional<QString>(root); };
        // The pattern is stored without ".kiv", as "run". It matches run1, run-corrupt and Run2,
        // but not other.kiv.
        commands().AskPattern = [](const QString&) { return std::optional<QString>(QStringLiteral("run.kiv")); };
        actions().actOpenFromDir->trigger();
        // The search finishes in the background, so the test waits until the window reports
        // nothing busy.
        QVERIFY(WaitUntil([&] { return !window->AnyBusy(); }));

        QCOMPARE(model().Settings().LastUsedPattern, std::string("run"));
        // The chosen folder is remembered with a trailing slash.
        QCOMPARE(model().Settings().OpenFromFolderFolder, root.toStdString() + "/");
        // In case-insensitive order of the full paths: run1, sub/run-corrupt (refused), sub/Run2.
        QCOMPARE(Names(model()), (std::vector<std::string>{"run1", "Run2"}));
        // The last file opened in that order, Run2, becomes the main measurement.
        QCOMPARE(model().MainMeasurement()->Information().FileName, b);
        QCOMPARE(ui.messages.size(), std::size_t{1});
        QCOMPARE(ui.messages[0].caption, std::string("File could not be opened"));
        (void)a;
    }

    // Both "*" and an empty pattern are refused with a message, and nothing is opened.
    void openFromFolderRefusesAndCancels() {
        file("run1.kiv", 10);
        file("sub/run2.kiv", 10);
        const QString root = QString::fromStdString(folder->path());
        commands().ChooseFolder = [&](const QString&) { return std::optional<QString>(root); };
        for (const char* pattern : {"*", ""}) {
            commands().AskPattern = [pattern](const QString&) { return std::optional<QString>(pattern); };
            ui.messages.clear();
            actions().actOpenFromDir->trigger();
            QCOMPARE(model().MeasurementCount(), 0);
            QCOMPARE(ui.messages.size(), std::size_t{1});
            QCOMPARE(ui.messages[0].text, std::string("Invalid filename pattern"));
        }
        // Cancelled while searching the first subfolder: nothing is opened.
        commands().AskPattern = [](const QString&) { return std::optional<QString>(QStringLiteral("run")); };
        // Returning false when the first subfolder is entered cancels the whole search.
        commands().FolderEntered = [](const std::string&) { return false; };
        actions().actOpenFromDir->trigger();
        QCOMPARE(model().MeasurementCount(), 0);
        // Panel 3 reports the cancellation, and no measurement was opened.
        QVERIFY(window->StatusPanels().Text(3).contains(QStringLiteral("cancelled")));
    }

    // On a new profile the list is empty and the menu disabled; a disabled menu is never opened,
    // so it must fill as soon as a file is opened or saved, not when it is shown.
    void openRecentFillsAsSoonAsAFileIsOpenedOrSaved() {
        QVERIFY(!actions().mnRecent->isEnabled());
        const std::string a = file("first.kiv", 10);
        window->OpenMeasurementFiles({QString::fromStdString(a)});
        QVERIFY(actions().mnRecent->isEnabled());
        QCOMPARE(actions().mnRecent->actions().size(), 1);
        // A second file, so the recent list grows to two entries.
        const std::string saved = *folder / "saved.kiv";
        std::string error;
        // RunSave reports failure through its error out-parameter, which is printed if it fails.
        QVERIFY2(window->RunSave(*model().MainMeasurement(), saved, error), error.c_str());
        QCOMPARE(actions().mnRecent->actions().size(), 2);
        // The most recent file comes first and carries the &1 accelerator.
        QCOMPARE(actions().mnRecent->actions()[0]->text(), QStringLiteral("&1 saved.kiv"));
    }

    // Clear and the Delete key wipe pulses that were never saved only when the user says so, asked
    // with the measurement and its pulse count; saved pulses go without a question.
    void wipingUnsavedPulsesAsksFirst_data() {
        // Two ways to wipe, times three cases: unsaved answered No, unsaved answered Yes, and
        // saved. A No is queued for the saved case too, to show that it is never used.
        QTest::addColumn<bool>("deleteKey");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("wiped");
        for (bool key : {false, true}) {
            const char* how = key ? "Delete key" : "Clear";
            QTest::addRow("%s, unsaved, No", how) << key << false << int(DialogResult::No) << true << false;
            QTest::addRow("%s, unsaved, Yes", how) << key << false << int(DialogResult::Yes) << true << true;
            QTest::addRow("%s, saved", how) << key << true << int(DialogResult::No) << false << true;
        }
    }
    void wipingUnsavedPulsesAsksFirst() {
        QFETCH(bool, deleteKey);
        QFETCH(bool, saved);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, wiped);
        TEnergy* m = nullptr;
        if (saved) {
            // A measurement opened from a file counts as saved, so wiping it asks nothing.
            window->OpenMeasurementFiles({QString::fromStdString(file("kept.kiv", 1234))});
            m = model().MainMeasurement();
        } else {
            // A measurement built in memory has never been saved, so wiping it must ask.
            m = add("fresh", 1234);
            window->MessChange(m);
        }
        QVERIFY(m && m->Count() == 1234);
        select({m}, m);
        ui.questions.clear();
        ui.answers.assign(1, static_cast<DialogResult>(answer));
        if (deleteKey) {
            // The tree needs keyboard focus for the Delete key to reach it.
            window->Tree().setFocus();
            QTest::keyClick(&window->Tree(), Qt::Key_Delete);
        } else {
            actions().actClear->trigger();
        }
        QCOMPARE(ui.questions.size(), std::size_t(asked ? 1 : 0));
        if (asked) {
            const QString text = QString::fromStdString(ui.questions[0].text);
            // The count of 1234 pulses appears with a space as thousands separator.
            QVERIFY2(text.contains(QStringLiteral("unnamed")) && text.contains(QStringLiteral("1 234")), qPrintable(text));
        }
        QCOMPARE(m->Count(), wiped ? 0 : 1234);
    }

    // After Close All nothing is left to stop or to measure over: the auto-stop group and the
    // range fields are disabled and empty; the next measurement brings its own values back.
    void closeAllLeavesNoStaleAutoStopOrRange() {
        TEnergy* a = add("a", 300);
        add("b", 300);
        a->Information().AutoStopCounter = 777;
        window->MessChange(a);
        window->RefreshAnzeigen();
        TValuesPanel& v = window->Values();
        // The auto-stop field shows the main measurement's own counter.
        QCOMPARE(v.edtAutoStop->value(), 777);
        QVERIFY(v.edtFirst->isEnabled());
        ui.answers.assign(1, DialogResult::Yes);
        actions().actCloseAll->trigger();
        QCOMPARE(model().MeasurementCount(), 0);
        // Only the group's direct children are checked.
        for (QWidget* w : v.grpAutoStop->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QCOMPARE(v.edtAutoStop->text(), QString());
        for (QSpinBox* field : {v.edtFirst, v.edtLast}) {
            QVERIFY(!field->isEnabled());
            QCOMPARE(field->text(), QString());
        }

        // A new measurement after Close All has to re-enable the fields and bring back its own
        // values.
        TEnergy* c = add("c", 300);
        c->Information().AutoStopCounter = 555;
        window->MessChange(c);
        window->RefreshAnzeigen();
        QCOMPARE(v.edtAutoStop->value(), 555);
        QVERIFY(v.edtAutoStop->isEnabled());
        QVERIFY(v.edtFirst->isEnabled());
        // The range fields show 1 to 100 for the new measurement.
        QCOMPARE(v.edtFirst->value(), 1);
        QCOMPARE(v.edtLast->value(), 100);
    }

    void openRecentAndDrop() {
        const std::string a = file("a.kiv", 10);
        const std::string b = file("b.kiv", 10);
        window->OpenMeasurementFiles({QString::fromStdString(a), QString::fromStdString(b)});
        // The file opened last, b, comes first in the recent list.
        QCOMPARE(model().Settings().RecentFiles[0], b);
        QCOMPARE(model().Settings().RecentFiles[1], a);
        commands().RefreshRecentMenu();
        const QList<QAction*> items = actions().mnRecent->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->text(), QStringLiteral("&1 b.kiv"));

        // A file that has gone leaves the list with a message.
        fs::remove(a);
        // items[1] is a.kiv, which was just removed from disk.
        items[1]->trigger();
        // Nothing new opens; the two measurements opened earlier remain.
        QCOMPARE(model().MeasurementCount(), 2);
        // The missing file's entry is emptied, and the menu drops to one item.
        QCOMPARE(model().Settings().RecentFiles[1], std::string());
        QCOMPARE(actions().mnRecent->actions().size(), 1);

        // Dropped: the measurement files and energy lists, nothing else.
        const std::string c = file("c.kiv", 10);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(c)),
                      QUrl::fromLocalFile(QString::fromStdString(*folder / "picture.png"))});
        // Only the measurement file passes the filter; the png is left out.
        QCOMPARE(TMainCommands::DroppedFiles(data), QStringList{QString::fromStdString(c)});
        // OpenDropped returns at once, and the file opens later, so the test waits for the third
        // measurement.
        QVERIFY(commands().OpenDropped(data));
        QVERIFY(WaitUntil([&] { return model().MeasurementCount() == 3; }));
        // The dropped file becomes the main measurement.
        QCOMPARE(model().MainMeasurement()->Information().FileName, c);
    }

    void renderMenus() {
        add("render", 100);
        const QString dir = QStringLiteral(ERGOLUX_RENDER_DIR);
        for (QMenu* menu : {actions().mnFile, actions().mnExtras, actions().pmMessVST}) {
            // Each menu is popped up and the events are pumped, so it is laid out and painted
            // before the grab; it is hidden before the next one opens.
            menu->popup(window->mapToGlobal(QPoint(20, 20)));
            Pump(50);
            QVERIFY(menu->grab().save(dir + QStringLiteral("/menu-") + menu->objectName() + QStringLiteral(".png")));
            menu->hide();
        }
        QVERIFY(window->grab().save(dir + QStringLiteral("/mainwindow-commands.png")));
    }
};

// The macro supplies this test class's main function.
ERGOLUX_GUI_TEST_MAIN(TestMainCommands)
#include "test_main_commands.moc"
