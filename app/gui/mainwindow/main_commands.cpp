/*
 * Carries out the file and measurement commands of the main window: opening (file dialog, folder
 * search, recent list, drag and drop), saving, closing, duplicating, clearing, editing properties
 * and recolouring. The constructor connects the actions from TMainActions to the handlers and
 * installs this object as an event filter on the window, which is how drops arrive. All state is
 * read and changed through IMainWindowContext (model, tree, chart, status panels). Every dialog
 * step goes through the function members ChooseFiles, ChooseFolder, AskPattern and ChooseColour,
 * which the constructor fills with Qt dialogs. Most handlers run inside RunLogged, and after a
 * change they rebuild the chart and refresh the statistics and the tree.
 */
#include "gui/mainwindow/main_commands.h"

#include <QAction>
#include <QColorDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "data/energy.h"
#include "data/ergolux_value_converter.h"
#include "gui/chart/main_chart.h"
#include "diagnostics/error_handler.h"
#include "gui/dialogs/form_tools.h"
#include "gui/dialogs/measurement_info_form.h"
#include "gui/dialogs/progress_window.h"
#include "gui/mainwindow/logged_handler.h"
#include "gui/mainwindow/main_window_context.h"
#include "gui/mainwindow/log_text.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/measurement_tree.h"
#include "gui/mainwindow/measurement_tree_model.h"
#include "gui/mainwindow/qt_user_interface.h"
#include "gui/mainwindow/status_panels.h"
#include "model/ergolux_model.h"
#include "platform/file_search.h"
#include "port/user_interface.h"
#include "settings/settings_store.h"

namespace ergolux {

namespace {

// Procedure codes of the command handlers (the error-code table names them).

constexpr const char* kOpenFilter = "Kiv energy values (*.kiv)|*.kiv|Kiv export (*.txt)|*.txt";
// Shared title of the information form. It is used both when a new measurement's information is
// entered and when a single measurement is edited.
constexpr const char* kSetInformation = "Set measurement information";

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The window widget is the QObject parent, so the commands object is destroyed with the window.
// The information form is created once and reused by every edit.
TMainCommands::TMainCommands(IMainWindowContext& window) : QObject(&window.Widget()), window_(window) {
    setObjectName(QStringLiteral("TMainCommands"));
    infoForm_ = new TMeasurementInfoForm(&window.Widget());

    // A cancelled dialog returns an empty list, and actOpenExecute then does nothing.
    ChooseFiles = [this] {
        QFileDialog dialog(&window_.Widget());
        dialog.setObjectName(QStringLiteral("fDlgOpen"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilters(TQtUserInterface::NameFilters(kOpenFilter));
        dialog.setOption(QFileDialog::ReadOnly, false);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    // getExistingDirectory returns an empty string on Cancel, which becomes nullopt.
    ChooseFolder = [this](const QString& start) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(&window_.Widget(), QStringLiteral("Select folder"), start);
        if (folder.isEmpty()) return std::nullopt;
        return folder;
    };
    // Cancel gives nullopt, while an accepted empty text comes back as an empty string. FolderMask
    // then rejects that empty string, so the user sees "Invalid filename pattern" instead of a
    // silent return.
    AskPattern = [this](const QString& initial) -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(&window_.Widget(), QStringLiteral("Enter filename pattern"),
                                  QStringLiteral("Pattern (use * as wildcard)"), QLineEdit::Normal, initial, &ok);
        if (!ok) return std::nullopt;
        return text;
    };
    // QColorDialog returns an invalid colour on Cancel.
    ChooseColour = [this](const QColor& initial) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(initial, &window_.Widget());
        if (!c.isValid()) return std::nullopt;
        return c;
    };

    TMainActions& a = window_.Actions();
    connect(a.actOpen, &QAction::triggered, this, [this] { actOpenExecute(); });
    connect(a.actOpenFromDir, &QAction::triggered, this, [this] { actOpenFromDirExecute(); });
    connect(a.actSave, &QAction::triggered, this, [this] { actSaveExecute(); });
    connect(a.actClose, &QAction::triggered, this, [this] { actCloseExecute(); });
    connect(a.actCloseAll, &QAction::triggered, this, [this] { actCloseAllExecute(); });
    connect(a.actDuplicate, &QAction::triggered, this, [this] { actDuplicateExecute(); });
    connect(a.actClear, &QAction::triggered, this, [this] { actClearExecute(); });
    connect(a.actEdit, &QAction::triggered, this, [this] { actEditExecute(); });
    connect(a.actChangeColor, &QAction::triggered, this, [this] { actChangeColorExecute(); });
    // The recent list is rebuilt each time the menu is about to open, so files recorded since the
    // last opening show up.
    connect(a.mnRecent, &QMenu::aboutToShow, this, [this] { RefreshRecentMenu(); });
    // Built once at start as well, so the submenu is already enabled or disabled correctly before
    // it is first opened.
    RefreshRecentMenu();

    window_.Widget().setAcceptDrops(true);
    // Drag and drop events of the window reach eventFilter below; without setAcceptDrops the
    // window would receive none.
    window_.Widget().installEventFilter(this);
}

// Returns an empty string when m may be closed or cleared; otherwise it returns a sentence with
// what inserted. The busy check comes first. For example, whyKept(m, "closed") while m is the main
// measurement and recording runs gives "The measurement being recorded cannot be closed; stop
// measuring first."
QString TMainCommands::whyKept(const TEnergy* m, const char* what) const {
    TErgoluxModel& model = *window_.Model();
    if (window_.IsBusy(m))
        return QStringLiteral("A measurement whose file is being written cannot be %1.").arg(QLatin1String(what));
    // Pulses keep going into it: they would go on into a closed measurement or be lost unseen.
    if (model.Measuring() && m == model.MainMeasurement())
        return QStringLiteral("The measurement being recorded cannot be %1; stop measuring first.")
            .arg(QLatin1String(what));
    return {};
}

// Panel 3 carries the reason; an empty reason leaves the panel as it is.
void TMainCommands::sayWhyKept(const QString& reason) const {
    // After the chart was rebuilt, which empties the panel.
    if (!reason.isEmpty()) window_.StatusPanels().SetText(3, reason);
}

// --- opening ------------------------------------------------------------------------------------

void TMainCommands::actOpenExecute() {
    const QStringList files = ChooseFiles();
    if (!files.isEmpty()) window_.OpenMeasurementFiles(files);
}

// Builds the search mask from the typed pattern, with any extension after the last dot replaced by
// .kiv. For example, "run.txt" gives stem "run" (stored for next time) and mask "*run*.kiv", and
// "a.b.txt" gives "*a.b*.kiv". An empty pattern or a lone "*" gives nullopt, which the caller
// treats as an invalid pattern.
std::optional<QString> TMainCommands::FolderMask(const QString& pattern, QString* storedPattern) {
    if (pattern.isEmpty() || pattern == QLatin1String("*")) return std::nullopt;
    QString stem = pattern;
    const int dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) stem.truncate(dot);
    if (storedPattern) *storedPattern = stem;
    return QLatin1Char('*') + stem + QStringLiteral("*.kiv");
}

// Returns the sorted paths that were found. When the search is cancelled or fails, it returns an
// empty list with cancelled set to true.
std::vector<std::string> TMainCommands::CollectMeasurementFiles(const QString& folder, const QString& mask,
                                                                bool& cancelled) {
    // The search runs on a thread of its own while the window stays responsive and shows the
    // folder being searched; Cancel ends it with what was found so far discarded.
    TProgress_window progress(&window_.Widget());
    // Window-modal, so no other command of the window can be started while the local loop below
    // runs.
    progress.setWindowModality(Qt::WindowModal);
    progress.Label1->setText(QStringLiteral("Scanning for files"));
    progress.SetMarquee(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &progress);
    cancel->setObjectName(QStringLiteral("btnCancelScan"));
    progress.layout()->addWidget(cancel);

    // One flag is shared by the Cancel button (GUI thread) and the visit callback (worker thread).
    // It is atomic because both threads touch it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Disabling the button shows that the request was taken. The search ends at the next folder it
    // enters, when visit returns false.
    connect(cancel, &QPushButton::clicked, &progress, [stop, cancel] {
        stop->store(true);
        cancel->setEnabled(false);
    });
    // visit runs on the worker thread, so the label text is handed to the GUI thread through a
    // queued call instead of touching the widget directly. It also stops the search when the
    // optional FolderEntered hook returns false.
    const auto visit = [this, stop, &progress](const std::string& sub) {
        const QString shown = Q(sub);
        QMetaObject::invokeMethod(
            &progress, [&progress, shown] { progress.AktuelleAktionLabel->setText(shown); }, Qt::QueuedConnection);
        if (FolderEntered && !FolderEntered(sub)) stop->store(true);
        return !stop->load();
    };

    // A local event loop keeps the window painting and the Cancel button working while the worker
    // searches.
    QEventLoop loop;
    // If the worker has already finished before exec, done is set and exec is skipped; otherwise
    // the queued quit from the worker ends the loop.
    std::atomic<bool> done{false};
    TFileSearch::Result result;
    std::thread worker([&] {
        try {
            result = TFileSearch::Collect(folder.toStdString(), mask.toStdString(), visit);
        } catch (...) {
            result.cancelled = true;
        }
        done.store(true);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    progress.show();
    if (!done.load()) loop.exec();
    // The worker uses result, loop and progress by reference, so it must be joined before these
    // locals go out of scope.
    worker.join();
    progress.Finish();
    cancelled = result.cancelled;
    if (cancelled) return {};
    TFileSearch::SortPaths(result.files);
    return result.files;
}

// The folder is stored in the settings before the pattern is asked for, so the next search starts
// there even if the pattern dialog is cancelled.
void TMainCommands::actOpenFromDirExecute() {
    TSettingsStore& settings = window_.Model()->Settings();
    const std::optional<QString> folder = ChooseFolder(Q(settings.OpenFromFolderFolder));
    if (!folder) return;
    settings.OpenFromFolderFolder = folder->toStdString();
    const std::optional<QString> pattern = AskPattern(Q(settings.LastUsedPattern));
    if (!pattern) return;
    QString stored;
    const std::optional<QString> mask = FolderMask(*pattern, &stored);
    if (!mask) {
        window_.UserInterface().ShowMessage("Error", "Invalid filename pattern", DialogIcon::Error);
        return;
    }
    settings.LastUsedPattern = stored.toStdString();
    // Only the stored folder gets a trailing slash (for example "/data/runs" becomes
    // "/data/runs/"); the search itself uses the folder exactly as it was chosen.
    if (!settings.OpenFromFolderFolder.empty() && settings.OpenFromFolderFolder.back() != '/')
        settings.OpenFromFolderFolder += '/';
    bool cancelled = false;
    const std::vector<std::string> files = CollectMeasurementFiles(*folder, *mask, cancelled);
    if (cancelled) {
        window_.StatusPanels().SetText(3, QStringLiteral("Search for measurement files cancelled."));
        return;
    }
    QStringList paths;
    for (const std::string& f : files) paths << Q(f);
    // An empty result opens nothing and shows no message.
    if (!paths.isEmpty()) window_.OpenMeasurementFiles(paths);
}

// A file that no longer exists is removed from the recent list, the user is told (the "\r\n" puts
// the path and the note on separate lines), and the menu is rebuilt without it.
void TMainCommands::OpenRecent(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        window_.Model()->Settings().RemoveRecentFile(path.toStdString());
        window_.UserInterface().ShowMessage("File could not be opened", path.toStdString() + "\r\nno longer exists.",
                                            DialogIcon::Warning);
        RefreshRecentMenu();
        return;
    }
    window_.OpenMeasurementFiles({path});
}

// Returns whatever EditRecord returns for the new measurement's record.
bool TMainCommands::EditNewInformation(TMeasurementInformation& information) {
    infoForm_->setWindowTitle(QString::fromLatin1(kSetInformation));
    return infoForm_->EditRecord(information);
}

void TMainCommands::RefreshRecentMenu() {
    QMenu* menu = window_.Actions().mnRecent;
    menu->clear();
    // n counts only non-empty entries, so a skipped entry does not use up a number, and n > 0
    // below means at least one file is listed.
    int n = 0;
    for (const std::string& file : window_.Model()->Settings().RecentFiles) {
        if (file.empty()) continue;
        const QString path = Q(file);
        // "&1 run.kiv" with the full path as hint; the tenth takes "1&0".
        const QString number = ++n < 10 ? QStringLiteral("&%1").arg(n) : QStringLiteral("1&0");
        QAction* item = menu->addAction(number + QLatin1Char(' ') + QFileInfo(path).fileName());
        item->setToolTip(path);
        item->setStatusTip(path);
        connect(item, &QAction::triggered, this, [this, path] { OpenRecent(path); });
    }
    menu->setToolTipsVisible(true);
    // With no listed file the submenu is greyed out.
    menu->setEnabled(n > 0);
}

// Keeps only local files with a .kiv or .txt suffix, compared case-insensitively, so "RUN.KIV" is
// kept. Remote URLs and other file types are dropped without a message.
QStringList TMainCommands::DroppedFiles(const QMimeData& data) {
    QStringList files;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QLatin1String("kiv") || suffix == QLatin1String("txt")) files << path;
    }
    return files;
}

// Returns false when no dropped file qualifies, so the drop event falls through to the normal
// handling.
bool TMainCommands::OpenDropped(const QMimeData& data) {
    const QStringList files = DroppedFiles(data);
    if (files.isEmpty()) return false;
    // Opened once the drop has ended, so the file manager is not held while files are read.
    QTimer::singleShot(0, &window_.Widget(), [this, files] { window_.OpenMeasurementFiles(files); });
    return true;
}

bool TMainCommands::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_.Widget()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // The cast holds for both event types because QDragEnterEvent derives from
            // QDragMoveEvent.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // A drag is refused while any file is being written or no dropped file qualifies.
            // Refused events go to QObject::eventFilter, which lets the window handle them
            // normally.
            if (!DroppedFiles(*drag->mimeData()).isEmpty() && !window_.AnyBusy()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            // The busy check is repeated at the drop, since a write may have started after the
            // drag entered.
            if (!window_.AnyBusy() && OpenDropped(*drop->mimeData())) {
                drop->acceptProposedAction();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- saving ---------------------------------------------------------------------------------------

void TMainCommands::actSaveExecute() {
    // The log lines before and after saving are padded to 30 columns, so their steps line up in
    // the log. Nothing is saved when there is no main measurement or its file is being written.
    RunLogged(TProcedure::ActSaveExecute, [&] {
        ErrorHandler().LogInformation(rmLogOnly, IMainWindowContext::ClassName,
                                      Pad("actSaveExecute-vor SaveMeasure", 30));
        TEnergy* main = window_.Model()->MainMeasurement();
        if (!main || window_.IsBusy(main)) return;
        window_.Model()->SaveMeasurement(main);
        // Only the file name part of the stored path is logged, in angle brackets.
        ErrorHandler().LogInformation(rmLogOnly, IMainWindowContext::ClassName,
                                      Pad("actSaveExecute-nach SaveMeasur", 30) + " <" +
                                          std::filesystem::path(main->Information().FileName).filename().string() +
                                          ">");
        // Refreshes the tree so it shows the measurement as it stands after saving.
        window_.TreeModel().RefreshAll();
        ErrorHandler().LogInformation(rmLogOnly, IMainWindowContext::ClassName,
                                      Pad("actSaveExecute-nach MessVST.Re", 30));
    });
}

// --- closing, duplicating, clearing -----------------------------------------------------------------

void TMainCommands::actCloseExecute() {
    // Each selected measurement is checked on its own. A refused one is skipped and only the last
    // refusal's reason is shown at the end. When CloseMeasurement returns false, the measurement
    // stays in the model and in the tree.
    RunLogged(TProcedure::ActCloseExecute, [&] {
        TErgoluxModel& model = *window_.Model();
        QString kept;
        for (TEnergy* m : window_.GetSelectedMeasurementsList()) {
            if (const QString why = whyKept(m, "closed"); !why.isEmpty()) {
                kept = why;
                continue;
            }
            TEnergy* mainBefore = model.MainMeasurement();
            if (!model.CloseMeasurement(m)) continue;  // the save question was cancelled: it stays
            window_.TreeModel().Remove(m);
            // Never left pointing at the closed measurement, also not while the next one asks.
            window_.SetFocusedMeasurement(window_.Tree().FocusedRowMeasurement());
            // The mark moves with the main measurement, which may have changed with the close.
            TEnergy* main = model.MainMeasurement();
            // MessChange runs only when closing actually moved the main measurement to another
            // one.
            if (main && main != mainBefore) window_.MessChange(main);
        }
        // The focus, chart, statistics, displays and tree are refreshed once, after all closes.
        // sayWhyKept comes last because rebuilding the chart empties the status panel.
        window_.SetFocusedMeasurement(window_.Tree().FocusedRowMeasurement());
        window_.RebuildChart();
        window_.RefreshStatistik();
        window_.RefreshAnzeigen();
        window_.TreeModel().RefreshAll();
        sayWhyKept(kept);
    });
}

// Not wrapped in RunLogged. It does nothing at all while recording runs or any file is being
// written, and it asks once for every measurement together.
void TMainCommands::actCloseAllExecute() {
    TErgoluxModel& model = *window_.Model();
    if (model.Measuring() || window_.AnyBusy()) return;
    if (window_.UserInterface().Ask("Confirm", "Close all measurements?", DialogButtons::YesNo,
                                    DialogIcon::Confirmation) != DialogResult::Yes)
        return;
    // When CloseAll returns false the tree is left as it is, but the chart and the statistics are
    // still rebuilt from whatever the model still holds.
    if (model.CloseAll()) {
        window_.TreeModel().RemoveAll();
        window_.SetFocusedMeasurement(nullptr);
    }
    window_.RebuildChart();
    window_.RefreshStatistik();
    // The auto-stop group and the range show the measurement left, or nothing.
    window_.RefreshAnzeigen();
}

// Each copy is built from the source's information record, added to the model, and then added to
// the tree.
void TMainCommands::actDuplicateExecute() {
    RunLogged(TProcedure::ActDuplicateExecute, [&] {
        TErgoluxModel& model = *window_.Model();
        for (TEnergy* m : window_.GetSelectedMeasurementsList()) {
            TEnergy& copy = model.AddMeasurement(std::make_unique<TEnergy>(&m->Information()));
            window_.FuegeDemTreeEineMessungHinzu(&copy, true);
        }
    });
}

// Asks only when m holds pulses and is marked modified; an unmodified or empty measurement is
// cleared without a question.
bool TMainCommands::ConfirmWipe(const TEnergy& m) const {
    if (!m.Modified() || m.Count() == 0) return true;
    const std::string text = "\"" + TMainChart::Title(m).toStdString() + "\" has " +
                             GroupThousands(std::to_string(m.Count()), '.') + " pulses that were never saved. Clear them?";
    return window_.UserInterface().Ask("Confirm", text, DialogButtons::YesNo, DialogIcon::Warning) ==
           DialogResult::Yes;
}

// A refused measurement is skipped and its reason shown at the end. Every other one is cleared
// only after its own confirmation, so answering No to one does not stop the rest.
void TMainCommands::actClearExecute() {
    RunLogged(TProcedure::ActClearExecute, [&] {
        QString kept;
        for (TEnergy* m : window_.GetSelectedMeasurementsList()) {
            if (const QString why = whyKept(m, "cleared"); !why.isEmpty())
                kept = why;
            else if (ConfirmWipe(*m))
                m->Clear();
        }
        window_.RebuildChart();
        window_.RefreshStatistik();
        window_.TreeModel().RefreshAll();
        sayWhyKept(kept);
    });
}

// --- properties and colour -----------------------------------------------------------------------

void TMainCommands::actEditExecute() {
    RunLogged(TProcedure::ActEditExecute, [&] {
        const std::vector<TEnergy*> selected = window_.GetSelectedMeasurementsList();
        // With fewer than two selected, the focused measurement is edited, even when nothing is
        // selected. Two or more go to the form's multi-edit.
        if (selected.size() < 2) {
            TEnergy* m = window_.FocusedMeasurement();
            if (!m) return;
            infoForm_->setWindowTitle(QString::fromLatin1(kSetInformation));
            infoForm_->EditRecord(m->Information());
            // Also after Cancel: the user may have meant to change it, and closing then asks.
            m->SetModified(true);
        } else {
            infoForm_->EditMeasurements(selected);
        }
        window_.TreeModel().RefreshAll();
    });
}

// One colour is chosen for all selected measurements; the dialog starts from the first selected
// measurement's current series colour.
void TMainCommands::actChangeColorExecute() {
    RunLogged(TProcedure::ActChangeColorExecute, [&] {
        const std::vector<TEnergy*> selected = window_.GetSelectedMeasurementsList();
        if (selected.empty()) return;
        TErgoluxModel& model = *window_.Model();
        // The chart colours a measurement by its place in the model's list, whatever order the
        // tree shows: that entry is the one to change.
        auto indexOf = [&model](const TEnergy* m) {
            for (int i = 0; i < model.MeasurementCount(); ++i)
                if (model.Measurement(i) == m) return i;
            // -1 means the measurement was not found in the model's list.
            return -1;
        };
        const std::optional<QColor> colour = ChooseColour(FormTools().SeriesColour(indexOf(selected.front())));
        if (!colour) return;
        for (TEnergy* m : selected)
            if (const int i = indexOf(m); i >= 0) FormTools().SetSeriesColour(i, *colour);
        // The chart is rebuilt so the new colours are drawn.
        window_.RebuildChart();
    });
}

}  // namespace ergolux
