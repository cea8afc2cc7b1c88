/*
 * Builds and runs the program's main window around one TErgoluxModel. FormCreate makes the model
 * and wires its callbacks to the window, then lays out the measurement tree, values panel and
 * chart. It creates the helpers that do most of the work: statistic range, live display, chart,
 * main and output commands, and start-up. Two timer-driven worker loops redraw and sample
 * resources, while a 150 ms timer re-applies the actions' enable rules. Saves and file reads run
 * on worker threads: busy_ and TFileWork mark them, and a close or a hand-over waits in
 * afterFileWork until they end. Closing goes FormCloseQuery, FormClose, FormDestroy, freeing the
 * model last.
 */
#include "gui/mainwindow/ergolux_model_main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <filesystem>
#include <iostream>
#include <utility>

#include "binding/sorvik_device.h"
#include "data/energy.h"
#include "data/format_settings.h"
#include "diagnostics/error_handler.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/main_chart.h"
#include "gui/dialogs/histo_window.h"
#include "gui/dialogs/ergolux_curr_value_form.h"
#include "gui/dialogs/kiv_options_form.h"
#include "gui/dialogs/measurement_info_form.h"
#include "gui/dialogs/scaling_form.h"
#include "gui/dialogs/splash_screen_ergolux_form.h"
#include "gui/mainwindow/chart_commands.h"
#include "gui/mainwindow/file_work.h"
#include "gui/mainwindow/log_text.h"
#include "gui/mainwindow/logged_handler.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/main_commands.h"
#include "gui/mainwindow/measurement_preload.h"
#include "gui/mainwindow/meter_loss_banner.h"
#include "gui/mainwindow/open_problems.h"
#include "gui/mainwindow/window_placement.h"
#include "model/fallback_save.h"
#include "model/model_support.h"
#include "gui/mainwindow/measurement_tree.h"
#include "gui/mainwindow/measurement_tree_model.h"
#include "gui/mainwindow/live_display.h"
#include "gui/mainwindow/output_commands.h"
#include "gui/mainwindow/qt_user_interface.h"
#include "gui/mainwindow/scoped_flag.h"
#include "gui/mainwindow/resource_monitor.h"
#include "gui/mainwindow/start_up.h"
#include "gui/mainwindow/statistic_range.h"
#include "gui/mainwindow/status_panels.h"
#include "gui/mainwindow/values_panel.h"
#include "gui/mainwindow/worker_loop.h"
#include "model/ergolux_model.h"
#include "platform/system_info.h"
#include "settings/settings_store.h"

namespace ergolux {

namespace {

const QColor kCurrValueBackground(251, 251, 252);

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Takes characters up to the first NUL, or the whole array if there is none, so an unterminated
// field is never read past its end. A char[8] holding "ABC" then NULs gives "ABC"; eight non-NUL
// chars give all eight.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

// Only the last path component, as the log lines show it.
std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The Window colour takes effect only where the widget fills its background, which FormCreate
// turns on for the current value form.
void SetBackground(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
}

}  // namespace

// --- creation --------------------------------------------------------------------------------

TErgoluxModel_Main::TErgoluxModel_Main(TMainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent), setup_(std::move(setup)) {
    setObjectName(QString::fromLatin1(ClassName));
    setWindowTitle(QStringLiteral("Ergolux: no device"));
    // A UI passed in by the setup is used as it is; otherwise the window makes and owns one.
    if (setup_.ui) {
        ui_ = setup_.ui;
    } else {
        // Without an owner until the window exists: a failed start shows its message alone.
        ownUi_ = std::make_unique<TQtUserInterface>(nullptr);
        ui_ = ownUi_.get();
    }
    FormCreate();
}

void TErgoluxModel_Main::FormCreate() {
    // Numbers are written and read with the decimal point from the first setting on, whatever
    // the user's locale says; the settings file is read with it.
    FormatSettings::SetDecimalSeparator('.');
    // If the model cannot be made, created_ stays false and Model_ stays empty. showEvent,
    // FormCloseQuery, UpdateActions and FormKeyDown then return at once on the missing model.
    try {
        Model_ = setup_.createModel ? setup_.createModel(*ui_) : std::make_unique<TErgoluxModel>(*ui_);
    } catch (const std::exception& e) {
        ui_->ShowMessage("Ergolux", std::string(e.what()) + "\r\n\r\nPlease reinstall Ergolux software.",
                         DialogIcon::Error);
        return;
    }
    created_ = true;
    // The own UI is given the window as parent only once the model exists.
    if (ownUi_) ownUi_->SetParent(this);
    // The user's locale is kept apart from the decimal point fixed above.
    LocaleFormat_ = QLocale::system();

    CurrValueForm_ = new TErgoluxCurrValueForm(this);
    // The model's callbacks lead back into the window; FormDestroy clears each of them before the
    // model is freed.
    Model_->Attach(CurrValueForm_);
    Model_->OnStatusChanged = [this](TErgoluxModel&) { RefreshKIVStatusAnzeigen(); };
    Model_->OnDeviceListChanged = [this] { RefreshDeviceMenu(); };
    Model_->OnMeasurementFinished = [this] { MeasurementFinished(); };
    // A save runs behind the progress window and writes the file name on its thread: the tree
    // leaves the measurement alone until it has ended.
    Model_->OnSaveBegins = [this](TEnergy& m) {
        // busy_ holds the measurement's address until OnSaveEnded; IsBusy and AnyBusy read it, and
        // the actions bound to that measurement are disabled meanwhile.
        busy_.insert(&m);
        treeModel_->Freeze(&m);
    };
    Model_->OnSaveEnded = [this](TEnergy& m, const std::string& fileName, bool saved) {
        busy_.erase(&m);
        treeModel_->Thaw(&m);
        // Only a file actually written enters the recent list.
        if (saved) {
            Model_->Settings().AddRecentFile(QFileInfo(Q(fileName)).absoluteFilePath().toStdString());
            commands_->RefreshRecentMenu();
        }
        // Deferred to the event loop, so a pending close or hand-over runs after this callback has
        // returned rather than inside the save's notification.
        QTimer::singleShot(0, this, [this] { afterFileWork(); });
    };

    startUp_ = std::make_unique<TStartUp>(*this);
    connect(startUp_.get(), &TStartUp::Ready, this, &TErgoluxModel_Main::Ready);
    // buildLayout makes values_, which the banner and the layout lookup below need, so it must
    // come first.
    buildLayout();
    meterLossBanner_ = new TMeterLossBanner({CurrValueForm_, values_->lblFreq}, values_->pnlCurrValue);
    // The banner takes row 4 of the current value panel's grid, spanning both columns.
    static_cast<QGridLayout*>(values_->pnlCurrValue->layout())->addWidget(meterLossBanner_, 4, 0, 1, 2);
    Model_->OnMeterLossChanged = [this] { meterLossBanner_->Follow(Model_->MeterLost(), Q(Model_->MeterLossText())); };
    SetBackground(CurrValueForm_, kCurrValueBackground);
    CurrValueForm_->setAutoFillBackground(true);
    CurrValueForm_->SetModel(Model_.get());

    TSettingsStore& settings = Model_->Settings();
    // The saved place as far as this session's screens show it; the chart mode comes back to it.
    const QRect placed = PlaceOnScreen(
        QRect(settings.WindowLeft, settings.WindowTop, settings.ChartModeWidth, settings.ChartModeHeight),
        AvailableScreenAreas());
    settings.WindowLeft = placed.left();
    settings.WindowTop = placed.top();
    settings.ChartModeWidth = placed.width();
    settings.ChartModeHeight = placed.height();
    {
        // While the flag is set, the resize and move events these calls cause are not written back
        // to the settings by storeWindowSize and moveEvent.
        const TScopedFlag restoring(sizeRestoring_);
        resize(settings.ChartModeWidth, settings.ChartModeHeight);
        move(settings.WindowLeft, settings.WindowTop);
        if (settings.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
    }

    chart_->SetAutoScale();
    RefreshAnzeigen();
    // Hints 1 to 6 read array entries 0 to 5 of the predefined cursor settings.
    for (int n = 1; n <= 6; ++n)
        actions_->SetPredefinedCursorHint(n, settings.PredefinedCursorStart[static_cast<std::size_t>(n - 1)],
                                          settings.PredefinedCursorEnd[static_cast<std::size_t>(n - 1)]);

    ErrorHandler().SetLogInformation(true);
    ErrorHandler().BuildHeader();
    // Reports meant for a balloon show as a tool tip at the mouse, on the window's thread.
    ErrorHandler().SetBalloonHook([this](const std::string& header, const std::string& body, int milliseconds) {
        const QString text = Q(header) + QLatin1Char('\n') + Q(body);
        // The hook may be called off the window's thread; the text is captured by value so that it
        // lives until the queued call runs.
        QMetaObject::invokeMethod(
            this, [this, text, milliseconds] { QToolTip::showText(QCursor::pos(), text, this, {}, milliseconds); },
            Qt::QueuedConnection);
    });
    // The build time shown in the log is the modification time of the running executable.
    const QDateTime built = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    logInformation(
        Pad("FormCreate(): ExeCreated=" + built.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toStdString() + " V-" +
                GetExeFileVersion(),
            30));

    // A worker loop woken by its timer; its failures are logged as the window's errors.
    auto startLoop = [this](const char* name, std::function<void()> cycle, QTimer& timer, int intervalMs) {
        // Each loop is parented to the window; FormClose stops it and logs its thread id.
        auto* loop = new TWorkerLoop(name, this);
        loop->Cycle = std::move(cycle);
        // Failures arrive as kind 5, which HandleMessage logs as an error.
        connect(loop, &TWorkerLoop::Failed, this, [this](const QString& text) { HandleMessage(5, text); });
        loop->Start();
        timer.setInterval(intervalMs);
        // Every timeout wakes the loop once, so the timer's interval sets how often a cycle runs.
        connect(&timer, &QTimer::timeout, loop, &TWorkerLoop::Wake);
        timer.start();
        return loop;
    };
    fDisplayThread = startLoop(
        "TDisplayThread", [this] { DisplayCycle(); }, tmrZeichen, DrawingIntervalMs);
    fResourcesThread = startLoop(
        "TResourceThread", [this] { ResourceCycle(); }, tmrAuslastung, ResourceIntervalMs);
    // Only the resource loop gets an error prefix and OffThreadWork, which takes a resource
    // sample.
    fResourcesThread->ErrorPrefix = "TResourceThread.Execute() Error:";
    fResourcesThread->OffThreadWork = [this] { resources_->TakeSample(); };

    shotsTimer_.setInterval(ShotsRefreshMs);
    // The tree model's RefreshShots runs every ShotsRefreshMs.
    connect(&shotsTimer_, &QTimer::timeout, treeModel_, &TMeasurementTreeModel::RefreshShots);
    shotsTimer_.start();
    // Commands follow their enable rules as the window's state changes (idle-time update).
    actionUpdateTimer_.setInterval(150);
    connect(&actionUpdateTimer_, &QTimer::timeout, this, [this] { UpdateActions(); });
    actionUpdateTimer_.start();
    // Applied once now, so the actions are right before the first tick.
    UpdateActions();

    // Every event of the application passes eventFilter from now on; the destructor removes the
    // filter first.
    qApp->installEventFilter(this);
}

void TErgoluxModel_Main::buildLayout() {
    // The actions come first: the tree model's callbacks and the tool bars placed below read them.
    actions_ = new TMainActions(this);

    treeModel_ = new TMeasurementTreeModel(this);
    treeModel_->SetModel(Model_.get());
    // Both callbacks read their state at the moment they are called, not when they are set.
    treeModel_->ShowAllSelected = [this] { return actions_->actShowAllSelected->isChecked(); };
    treeModel_->FocusedMeasurement = [this] { return FocusedMeasurement_; };

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlMain"));
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);

    Splitter1 = new QSplitter(Qt::Vertical, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(4);
    Splitter1->setChildrenCollapsible(false);
    // The splitter is the chart-mode area: hiding it is what ChartModeOn reports as the compact
    // mode.
    chartModeArea_ = Splitter1;

    pnlTree = new QWidget(Splitter1);
    pnlTree->setObjectName(QStringLiteral("pnlTree"));
    auto* treeLayout = new QHBoxLayout(pnlTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    // The measurement tool bar is moved into the tree panel, to the left of the tree.
    actions_->fMessungToolBar->setParent(pnlTree);
    treeLayout->addWidget(actions_->fMessungToolBar);
    fMessVST = new TMeasurementTree(treeModel_, pnlTree);
    treeLayout->addWidget(fMessVST, 1);

    auto* pnlMainBottom = new QWidget(Splitter1);
    pnlMainBottom->setObjectName(QStringLiteral("pnlMainBottom"));
    auto* bottom = new QHBoxLayout(pnlMainBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(2);
    // The values panel is built around CurrValueForm_, which FormCreate makes before calling
    // buildLayout.
    values_ = new TValuesPanel(CurrValueForm_, pnlMainBottom);
    bottom->addWidget(values_);
    chart_ = new TMainChart(pnlMainBottom);
    chart_->SetModel(Model_.get());
    chart_->SetToolBar(actions_->fToolBarMessung);
    bottom->addWidget(chart_, 1);

    Splitter1->addWidget(pnlTree);
    Splitter1->addWidget(pnlMainBottom);
    // The tree keeps its height and the bottom part takes any extra space.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    centralLayout->addWidget(Splitter1, 1);

    // Holds the values panels in the compact mode (see ToggleChartMode); it starts hidden.
    compactArea_ = new QWidget(central);
    compactArea_->setObjectName(QStringLiteral("pnlCompact"));
    compactLayout_ = new QHBoxLayout(compactArea_);
    compactLayout_->setContentsMargins(0, 0, 0, 0);
    compactLayout_->setSpacing(0);
    compactArea_->hide();
    centralLayout->addWidget(compactArea_, 1);
    setCentralWidget(central);

    fStatusBar = new TStatusPanels(this);
    setStatusBar(fStatusBar);
    scalingForm_ = new TScalingForm(*ui_, this);
    histogram_ = new THistoWindow(this);
    histogram_->SetModel(Model_.get());
    // These helpers must exist before connectCommands calls their Connect.
    statistic_ = new TStatisticRange(*this);
    live_ = new TLiveDisplay(*this);
    chartCommands_ = new TChartCommands(*this);

    // The handlers connected here reach commands_ only when they fire, after it exists.
    connectCommands();
    commands_ = new TMainCommands(*this);
    // A false answer cancels ErzeugeNeueMessung and discards the new measurement.
    EditNewMeasurementInformation = [this](TMeasurementInformation& information) {
        return commands_->EditNewInformation(information);
    };
    resources_ = std::make_unique<TResourceMonitor>(*this);
    infoForm_ = new TSplashScreenErgoluxForm(this);
    resources_->SetInfoForm(infoForm_);
    optionsForm_ = new TFrmKIVOptions(*ui_, this);
    // The default information is edited in the same form as a measurement's own information, under
    // another title.
    optionsForm_->EditDefaultInformation = [this](TMeasurementInformation& record) {
        commands_->InfoForm().setWindowTitle(QStringLiteral("Set default measurement information"));
        commands_->InfoForm().EditRecord(record);
    };
    // Settings can change the cursor hints, the displays, the chart and the statistics, so all are
    // refreshed.
    optionsForm_->OnSettingsApplied = [this] {
        const TSettingsStore& settings = Model_->Settings();
        for (int n = 1; n <= 6; ++n)
            actions_->SetPredefinedCursorHint(n, settings.PredefinedCursorStart[static_cast<std::size_t>(n - 1)],
                                              settings.PredefinedCursorEnd[static_cast<std::size_t>(n - 1)]);
        RefreshAnzeigen();
        RebuildChart();
        RefreshStatistik();
    };
    connect(actions_->actInfo, &QAction::triggered, this, [this] {
        infoForm_->show();
        infoForm_->raise();
        fResourcesThread->Wake();  // its resource lines at once, not a second later
    });
    connect(actions_->mnuOptions, &QAction::triggered, this, [this] { optionsForm_->Execute(Model_.get()); });
}

void TErgoluxModel_Main::connectCommands() {
    statistic_->Connect();
    live_->Connect();
    chartCommands_->Connect();
    TMainActions& a = *actions_;
    connect(a.actNew, &QAction::triggered, this, [this] { ErzeugeNeueMessung(); });
    connect(a.actStartStop, &QAction::triggered, this, [this] { actStartStopExecute(); });
    // The button triggers the action, so both go one way and share the action's enabled state.
    connect(values_->btnStartStop, &QPushButton::clicked, a.actStartStop, &QAction::trigger);
    connect(a.actShowGraph, &QAction::triggered, this, [this] { ToggleChartMode(!ChartModeOn()); });
    connect(a.actShowAllSelected, &QAction::triggered, this, [this] {
        RebuildChart();
        treeModel_->RefreshAll();
    });
    connect(a.mnuClose, &QAction::triggered, this, [this] { mnuCloseClick(); });
    output_ = new TOutputCommands(*this);

    connect(treeModel_, &TMeasurementTreeModel::MainMeasurementChosen, this,
            [this](TEnergy* m) { QTimer::singleShot(0, this, [this, m] { MessChange(m); }); });
    connect(fMessVST, &TMeasurementTree::FocusChanged, this, [this](TEnergy* m) {
        FocusedMeasurement_ = m;
        treeModel_->RefreshAll();
    });
    // The key clears the main measurement's pulses, not the focused one's. Nothing happens when
    // there is no main measurement or it is being saved.
    connect(fMessVST, &TMeasurementTree::DeletePressed, this, [this] {
        TEnergy* main = Model_->MainMeasurement();
        if (!main || IsBusy(main)) return;
        if (Model_->Measuring()) {
            // Pulses are going into it: clearing it now would lose them unseen.
            fStatusBar->SetText(3, QStringLiteral("The measurement being recorded cannot be cleared."));
            return;
        }
        if (!commands_->ConfirmWipe(*main)) return;
        main->Clear();
        RebuildChart();
        RefreshStatistik();
        treeModel_->RefreshAll();
    });
    connect(fMessVST, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { actions_->pmMessVST->popup(fMessVST->viewport()->mapToGlobal(pos)); });
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        // Only heights the user drags to are kept; sizes set while restoring are ignored.
        if (!sizeRestoring_) Model_->Settings().TreePanelHeight = Splitter1->sizes().value(0);
    });
    connect(chart_, &TMainChart::AxisClicked, this, [this] { scalingForm_->ShowFor(chart_->fChart); });
    connect(fStatusBar, &TStatusPanels::DoubleClicked, this, [this] { scalingForm_->ShowFor(chart_->fChart); });
}

TErgoluxModel_Main::~TErgoluxModel_Main() {
    // The filter goes first, so no key event reaches a window being torn down. FormClose runs here
    // only if no accepted close ran it before.
    qApp->removeEventFilter(this);
    if (!closed_) FormClose();
    FormDestroy();
}

// --- showing, closing, destruction -----------------------------------------------------------

void TErgoluxModel_Main::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FormShow runs once, at the first show, and never for a window without a model.
    if (shown_ || !Model_) return;
    shown_ = true;
    FormShow();
}

// The frame (title bar, borders) is known only once the window is shown: the whole frame is kept
// on the screen, not only the window's inside.
void TErgoluxModel_Main::keepFrameOnScreen() {
    // A maximised or full-screen window is left as the system placed it.
    if (isMaximized() || isFullScreen()) return;
    const QRect frame = frameGeometry();
    const QRect placed = PlaceOnScreen(frame, AvailableScreenAreas());
    if (placed == frame) return;
    const TScopedFlag restoring(sizeRestoring_);
    // The inside shrinks by as much as the frame must. For example, with inside 980×760, frame
    // 1000×800 and a placed frame of 1000×700, the window is resized to 980×660.
    resize(size() - (frame.size() - placed.size()));
    move(placed.topLeft());
}

void TErgoluxModel_Main::FormShow() {
    TSettingsStore& settings = Model_->Settings();
    {
        const TScopedFlag restoring(sizeRestoring_);
        // The second pane gets at least 1 pixel. A 600-pixel splitter with a stored tree height of
        // 150 becomes {150, 450}; a stored 700 becomes {700, 1}.
        const int rest = std::max(1, Splitter1->height() - settings.TreePanelHeight);
        Splitter1->setSizes({settings.TreePanelHeight, rest});
    }
    // Switches to the saved mode, setting the window's size for it, before the frame check below.
    ToggleChartMode(settings.ChartMode);
    keepFrameOnScreen();
    if (Model_->IsConnected())
        setWindowTitle(QStringLiteral("Ergolux  ") + Q(Model_->ConnectedTag()));
    else
        setTitle(QStringLiteral("no device"), QStringLiteral(": "));
    logInformation(Pad("FormShow()", 30) + " AutoSavePath=" + Model_->AutoSaveJournalPath() +
                   " Intervall=" + std::to_string(Model_->AutoSaveIntervalMs()) + " ms");
    values_->fPageControl->setCurrentWidget(values_->tsValues);
    infoForm_->SetModel(Model_.get());
    // Files and questions once the window is on the screen.
    QTimer::singleShot(0, this, [this] { startUp_->Begin(); });
}

void TErgoluxModel_Main::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TErgoluxModel_Main::FormCloseQuery() {
    if (!Model_) return true;
    // A file is being read or written on a worker thread: it must end first; then the window
    // closes (a session that ends asks only once).
    if (AnyBusy()) {
        // The close is refused for now. afterFileWork closes the window once no file work is left.
        closeWhenIdle_ = true;
        return false;
    }
    closeWhenIdle_ = false;
    // A close from CloseOnSignal saves without asking, and a running measurement is stopped inside
    // saveWithoutQuestions.
    if (!closingSignal_.empty()) {
        if (savingOnSignal_) return false;  // the save that runs further up closes the window
        saveWithoutQuestions();
    } else if (Model_->Measuring()) {
        // Any answer other than Yes keeps the window open and the measurement running.
        if (ui_->Ask("Confirm", "Do you want to stop the current measurement?", DialogButtons::YesNo,
                     DialogIcon::Information) != DialogResult::Yes)
            return false;
        Model_->ActivateMeasuring(false);
    }
    // CloseAll may refuse, which keeps the window open with its measurements.
    if (!Model_->CloseAll()) return false;
    // The tree, the focus and the chart let go of the measurements before they can be freed.
    treeModel_->RemoveAll();
    FocusedMeasurement_ = nullptr;
    RebuildChart();
    return true;
}

void TErgoluxModel_Main::CloseOnSignal(const char* signalName) {
    // A second signal after the window has closed is ignored. closingSignal_ being non-empty
    // switches FormCloseQuery and MeasurementFinished to their paths without dialogs.
    if (closed_) return;
    closingSignal_ = signalName;
    if (startUp_) startUp_->CancelPendingRecording();  // a recording not started yet never will
    logInformation(Pad("CloseOnSignal()", 30) + " " + closingSignal_ + ": stop, save, close");
    close();
}

void TErgoluxModel_Main::saveWithoutQuestions() {
    const TScopedFlag saving(savingOnSignal_);
    // Stopping first means no pulses are added to a measurement while it is being written.
    if (Model_->Measuring()) Model_->ActivateMeasuring(false);
    const std::string said = "ergolux: closed by " + closingSignal_ + "; ";
    // Each line goes to standard error and to the log, prefixed with the signal's name.
    auto say = [&](const std::string& line) {
        std::cerr << said << line << std::endl;
        logInformation(Pad("CloseOnSignal()", 30) + " " + line);
    };
    for (int i = 0; i < Model_->MeasurementCount(); ++i) {
        TEnergy* m = Model_->Measurement(i);
        // Measurements without unsaved changes are skipped.
        if (!m || !m->Modified()) continue;
        const std::string name = MeasurementDisplayName(*m) + " (" + std::to_string(m->Count()) + " pulses)";
        // A recording goes to the file it was started for; anything else to a new file, so that
        // no file is replaced without the user's word.
        const std::string target = startUp_ && m == startUp_->RecordedMeasurement()
                                       ? KivPath(startUp_->RecordTarget().toStdString())
                                       : std::string();
        std::string errorText;
        if (!target.empty()) {
            // Saved to its intended file, the measurement needs no fallback; on failure the error
            // is reported and the fallback below is tried.
            if (RunSave(*m, target, errorText)) {
                say(name + " saved in " + target);
                continue;
            }
            say("cannot write " + target + ": " + errorText);
        }
        // The base name is "Unsaved-" with the process id when there is no target; otherwise it is
        // the target's stem, so "/data/run.kiv" gives "run".
        const TFallbackSaveResult rescue = FallbackSave(
            *m, target,
            target.empty() ? "Unsaved-" + std::to_string(QCoreApplication::applicationPid())
                           : std::filesystem::path(target).stem().string(),
            [this](TEnergy& measurement, const std::string& path, std::string& error) {
                return RunSave(measurement, path, error);
            });
        // When even the fallback fails, the automatic save is kept and the measurement marked
        // unmodified, so the loop does not stop on it.
        if (!rescue.saved) {
            // Closing cannot wait for a decision: the automatic save stays for the next start.
            Model_->KeepAutoSave();
            m->SetModified(false);
        }
        say(name + ": " + FallbackSaveText(rescue, Model_->AutoSaveJournalPath()));
    }
    // The recording is forgotten once everything has been tried.
    if (startUp_) startUp_->ForgetRecording();
    treeModel_->RefreshAll();
}

void TErgoluxModel_Main::FormClose() {
    // Idempotent: closeEvent and the destructor may both call it.
    if (closed_) return;
    closed_ = true;
    // The timers stop first, so no Wake reaches a loop that is stopping.
    tmrZeichen.stop();
    tmrAuslastung.stop();
    shotsTimer_.stop();
    actionUpdateTimer_.stop();
    const std::string process = Pad(ClassName, 18);
    for (TWorkerLoop* loop : {fDisplayThread, fResourcesThread}) {
        if (!loop) continue;
        const bool display = loop == fDisplayThread;
        // A loop that fails to stop is reported, and the second loop is still stopped; the log
        // line is written either way.
        try {
            loop->Stop();
        } catch (const std::exception& e) {
            ui_->ShowMessage(display ? "TErgoluxModel_Main.FormClose() Terminate fDisplayThread failed"
                                     : "TErgoluxModel_Main.FormClose()) Terminate fResourcesThread failed",
                             e.what(), DialogIcon::Error);
        }
        ErrorHandler().LogInformation(rmLogOnly, process,
                                      Pad("FormClose()", 30) + " " +
                                          (display ? "fDisplayThread   Thread 0x" : "fResourcesThread Thread 0x") +
                                          HexId(loop->ThreadId()) + " beendet.");
    }
}

void TErgoluxModel_Main::FormDestroy() {
    try {
        // Nothing may read a measurement once the model frees them.
        if (chart_) chart_->ClearSeries();
        if (treeModel_) treeModel_->RemoveAll();
        FocusedMeasurement_ = nullptr;
        ErrorHandler().SetBalloonHook(nullptr);
        startUp_.reset();  // its simulated meter unplugs from the model's bus
        if (infoForm_) infoForm_->SetModel(nullptr);
        if (CurrValueForm_) CurrValueForm_->SetModel(nullptr);
        if (Model_ && CurrValueForm_) Model_->Detach(CurrValueForm_);
        // The callbacks are cleared so that nothing calls back into the window while the model is
        // being destroyed.
        if (Model_) {
            Model_->OnSaveBegins = nullptr;
            Model_->OnSaveEnded = nullptr;
            Model_->OnStatusChanged = nullptr;
            Model_->OnDeviceListChanged = nullptr;
            Model_->OnMeterLossChanged = nullptr;
            Model_->OnMeasurementFinished = nullptr;
        }
        // The model goes last, after everything that used it has let go.
        Model_.reset();  // writes the settings
    } catch (const std::exception& e) {
        ui_->ShowMessage("TErgoluxModel_Main.FormDestroy()", e.what(), DialogIcon::Error);
    }
}

// --- size, position, layout modes ------------------------------------------------------------

bool TErgoluxModel_Main::AnyBusy() const { return !busy_.empty() || TFileWork::Running() > 0; }

bool TErgoluxModel_Main::ChartModeOn() const { return chartModeArea_ && !chartModeArea_->isHidden(); }

QSize TErgoluxModel_Main::CompactSize() const {
    // The designed compact size grows to the layout's minimum hint in whichever dimension needs
    // more.
    const QSize need = minimumSizeHint();
    return {std::max(CompactWidth, need.width()), std::max(CompactHeight, need.height())};
}

void TErgoluxModel_Main::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    storeWindowSize();
}

void TErgoluxModel_Main::storeWindowSize() {
    RunLogged(TProcedure::FormResize, [&] {
        // Sizes are stored only in chart mode and never while a size is being restored, so the
        // compact window's fixed size never replaces the chart-mode size.
        if (!Model_ || !ChartModeOn() || sizeRestoring_) return;
        TSettingsStore& settings = Model_->Settings();
        // Minimised changes nothing; maximised keeps the last normal size and only sets the flag.
        if (isMaximized()) {
            settings.Maximized = true;  // the size of the normal window stays as it was
        } else if (!isMinimized()) {
            settings.ChartModeWidth = width();
            settings.ChartModeHeight = height();
            settings.Maximized = false;
        }
    });
}

void TErgoluxModel_Main::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Only a visible window in its normal state stores its position.
    if (!Model_ || sizeRestoring_ || isMaximized() || isMinimized() || !isVisible()) return;
    Model_->Settings().WindowTop = y();
    Model_->Settings().WindowLeft = x();
}

void TErgoluxModel_Main::ToggleChartMode(bool on) {
    RunLogged(TProcedure::ToggleChartMode, [&] {
        TSettingsStore& settings = Model_->Settings();
        const bool wasOn = ChartModeOn();
        settings.ChartMode = on;
        // The series are cleared in both directions; they are built again only when chart mode is
        // turned on.
        chart_->ClearSeries();
        {
            const TScopedFlag restoring(sizeRestoring_);
            if (on) {
                compactArea_->hide();
                values_->pnlCurrValue->setMinimumWidth(0);
                values_->pnlCurrValue->setMaximumWidth(QWIDGETSIZE_MAX);
                values_->ReturnPanels();
                values_->pnlCurrValue->show();
                values_->pnlRange->show();
                chartModeArea_->show();
                // Undoes the fixed size the compact mode set.
                setMinimumSize(0, 0);
                setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                resize(settings.ChartModeWidth, settings.ChartModeHeight);
                if (settings.Maximized) showMaximized();
            } else {
                // The size is saved only when leaving a shown chart mode, so the start-up call
                // with the compact mode does not overwrite it.
                if (wasOn && shown_) {
                    // The normal size, also when maximised now: that is the size to come back to.
                    const QSize normal = isMaximized() ? normalGeometry().size() : size();
                    settings.ChartModeWidth = normal.width();
                    settings.ChartModeHeight = normal.height();
                }
                if (isMaximized()) showNormal();
                chartModeArea_->hide();
                values_->TakePanels(compactLayout_);
                // As wide as designed, or as its texts need.
                values_->pnlCurrValue->setFixedWidth(
                    std::max(CompactValuesWidth, values_->pnlCurrValue->minimumSizeHint().width()));
                values_->pnlCurrValue->show();
                values_->pnlRange->show();
                compactArea_->show();
                // The compact window cannot be resized by the user.
                setFixedSize(CompactSize());
            }
        }
        // The start/stop button and the File menu are shown only in chart mode.
        values_->btnStartStop->setVisible(on);
        actions_->mnFile->menuAction()->setVisible(on);
        update();
        UpdateActions();
        if (on) RebuildChart();
    });
}

// --- device menu, title, messages ------------------------------------------------------------

void TErgoluxModel_Main::setTitle(const QString& tail, const QString& separator) {
    setWindowTitle(QStringLiteral("Ergolux") + separator + tail);
}

void TErgoluxModel_Main::RefreshDeviceMenu() {
    QString tail = QStringLiteral("no device");
    QMenu* menu = actions_->mnDeviceList;
    // The menu is rebuilt from scratch on every change of the device list.
    menu->clear();
    QAction* disconnect = menu->addAction(QStringLiteral("Disconnect"));
    connect(disconnect, &QAction::triggered, this, [this] { Model_->DisconnectDevice(); });
    const int count = Model_->DeviceCount();
    for (int i = 0; i < count; ++i) {
        const tDeviceListElement e = Model_->DeviceListEntry(i);
        QAction* item = menu->addAction(Q(FieldText(e.aucTag)));
        item->setCheckable(true);
        // The connected entry is shown ticked and disabled, so it cannot be chosen again.
        item->setChecked(e.ucConnected == 1);
        item->setEnabled(e.ucConnected != 1);
        // The index is captured by value, so each entry connects the device at its own place in
        // the list.
        connect(item, &QAction::triggered, this, [this, i] { Model_->ConnectDevice(i); });
    }
    if (Model_->IsConnected()) {
        const tDeviceListElement connected = Model_->ConnectedDevice();
        // Hardware version 1 hides the fifth range button and version 2 shows it; any other value
        // leaves it as it was.
        if (connected.ucHWVersion == 1)
            values_->rbRange[4]->hide();
        else if (connected.ucHWVersion == 2)
            values_->rbRange[4]->show();
        tail = Q(Model_->ConnectedTag());
    }
    // With no devices the whole menu is hidden.
    menu->menuAction()->setVisible(count > 0);
    setTitle(tail, QStringLiteral(": "));
    if (startUp_) startUp_->MeterListChanged();
}

void TErgoluxModel_Main::HandleMessage(int kind, const QString& text) {
    // Kind 3 is logged as information and kind 5 as an error; every other kind is dropped.
    if (kind == 3)
        ErrorHandler().LogInformation(rmLogOnly, ClassName, text.toStdString());
    else if (kind == 5)
        ErrorHandler().LogError(rmLogOnly, ClassName, Code(TProcedure::HandleMessage), "", text.toStdString());
}

void TErgoluxModel_Main::logInformation(const std::string& message) const {
    ErrorHandler().LogInformation(rmLogOnly, ClassName, message);
}

// --- keys ------------------------------------------------------------------------------------

bool TErgoluxModel_Main::eventFilter(QObject* watched, QEvent* event) {
    // The window sees every key of its controls first (and passes each on).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this && watched == QApplication::focusWidget())
        FormKeyDown(static_cast<QKeyEvent*>(event));
    // The event always goes on to its widget; FormKeyDown only looks at it.
    return QMainWindow::eventFilter(watched, event);
}

void TErgoluxModel_Main::FormKeyDown(QKeyEvent* event) {
    if (!Model_) return;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    // Keypad + and - step the average count up and down, and the displays follow at once.
    if (keypad && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Minus)) {
        Model_->CycleAverageCount(event->key() == Qt::Key_Plus);
        RefreshAnzeigen();
        return;
    }
    // The test chord: Ctrl, Shift and Alt with T feed the measurement synthetic values.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier) && event->key() == Qt::Key_T)
        Model_->StartSyntheticValues();
}

// --- measurements and the tree ---------------------------------------------------------------

void TErgoluxModel_Main::reportOpenProblem(const QString& path, const QString& reason) {
    logInformation(Pad("OpenMeasurementFile()", 30) + " <" + path.toStdString() + "> " + reason.toStdString());
    // During a batch the problem is collected; alone it is shown at once in its own message.
    if (openProblems_) {
        openProblems_->Add(path, reason);  // said once, for the whole batch
        return;
    }
    TOpenProblems one;
    one.Add(path, reason);
    ui_->ShowMessage(TOpenProblems::Caption, one.Text(), DialogIcon::Warning);
}

TEnergy* TErgoluxModel_Main::OpenMeasurementFile(const QString& path) {
    const QFileInfo file(path);
    // The file is checked before any reading starts; a file that fails the check is reported and
    // never read.
    if (const QString why = TOpenProblems::Check(path); !why.isEmpty()) {
        reportOpenProblem(path, why);
        return nullptr;
    }
    std::unique_ptr<TEnergy> loaded;
    std::string errorText;
    TMeasurementPreload* preload = startUp_ ? startUp_->Preload() : nullptr;
    // Read on a worker thread (or taken from the reading begun at start); until it is done the
    // measurement is nobody else's.
    const bool ok = TFileWork::Run(this, QStringLiteral("Opening: ") + file.fileName(), [&](TFileWork::Context& c) {
        // A file the start-up preload holds is taken from it; if the preload yields no
        // measurement, the file is read afresh.
        if (preload && preload->Has(path)) {
            TMeasurementPreload::Result r = preload->Take(path, c.Progress);
            if (r.measurement) {
                loaded = std::move(r.measurement);
                errorText = std::move(r.errorText);
                return r.ok;
            }
        }
        loaded = std::make_unique<TEnergy>();
        loaded->OnProgress = c.Progress;
        const bool read = loaded->Load(path.toStdString(), errorText);
        // The progress callback is detached before the measurement leaves the worker.
        loaded->OnProgress = nullptr;
        return read;
    });
    if (!ok) {
        reportOpenProblem(path, TOpenProblems::LoadFailure(path, errorText));
        return nullptr;
    }
    loaded->Information().SeriesColor = 0xFFFFFF;
    Model_->Settings().AddRecentFile(file.absoluteFilePath().toStdString());
    // At once: a disabled menu (an empty list) never asks to be refreshed when it is opened.
    commands_->RefreshRecentMenu();
    TEnergy& added = Model_->AddMeasurement(std::move(loaded));
    chart_->SetAutoScale();
    // While measuring, the recorded measurement stays the main one; otherwise the newly added
    // (last) measurement becomes it.
    if (!Model_->Measuring() && Model_->MeasurementCount() > 0)
        Model_->SetMainMeasurement(Model_->Measurement(Model_->MeasurementCount() - 1));
    return &added;
}

void TErgoluxModel_Main::OpenMeasurementFiles(const QStringList& paths) {
    {
        const TScopedFlag batch(batchOpening_);
        // The problems of the whole batch are said once, in one message; the collector is handed
        // back on every way out.
        TOpenProblems problems;
        // The outer collector is put back by Restore's destructor, so nested batches each report
        // their own problems.
        TOpenProblems* outer = std::exchange(openProblems_, &problems);
        struct Restore {
            TOpenProblems*& slot;
            TOpenProblems* value;
            ~Restore() { slot = value; }
        } restore{openProblems_, outer};
        // Each file is added without a rebuild; the chart and statistics are rebuilt once, after
        // the batch.
        for (const QString& path : paths) FuegeDemTreeEineMessungHinzu(OpenMeasurementFile(path), false);
        if (!problems.Empty()) ui_->ShowMessage(TOpenProblems::Caption, problems.Text(), DialogIcon::Warning);
        RebuildChart();
        RefreshStatistik();
        treeModel_->RefreshAll();
        UpdateActions();
    }
    // afterFileWork runs after the batch flag has been cleared.
    QTimer::singleShot(0, this, [this] { afterFileWork(); });
}

void TErgoluxModel_Main::FuegeDemTreeEineMessungHinzu(TEnergy* measurement, bool rebuild) {
    // A null from a failed open is ignored.
    if (!measurement) return;
    RunLogged(TProcedure::FuegeDemTreeEineMessungHinzu, [&] {
        treeModel_->Add(measurement);
        // The main measurement becomes the focused one when nothing is focused yet.
        if (measurement == Model_->MainMeasurement() && !FocusedMeasurement_) FocusedMeasurement_ = measurement;
        if (measurement == FocusedMeasurement_) fMessVST->FocusAndSelect(measurement);
        treeModel_->RefreshAll();
        logInformation(Pad("FuegedemTreeEineMessungHinzu", 30) + " <" +
                       FileNamePart(measurement->Information().FileName) + ">");
        if (rebuild) {
            RebuildChart();
            RefreshStatistik();
        }
    });
    RefreshAnzeigen();
}

std::vector<TEnergy*> TErgoluxModel_Main::GetSelectedMeasurementsList() const {
    return fMessVST->GetSelectedMeasurementsList();
}

void TErgoluxModel_Main::MessChange(TEnergy* measurement) {
    RunLogged(TProcedure::MessChange, [&] {
        // A null measurement leaves the main measurement as it was but clears the tree's focus and
        // selection.
        if (measurement) Model_->SetMainMeasurement(measurement);
        fMessVST->FocusAndSelect(measurement);
        treeModel_->RefreshAll();
        logInformation(Pad("MessChange", 30) + " <" +
                       (measurement ? FileNamePart(measurement->Information().FileName) : std::string()) + ">");
        RebuildChart();
        RefreshStatistik();
        RefreshAnzeigen();
    });
}

TEnergy* TErgoluxModel_Main::ErzeugeNeueMessung() {
    auto created = std::make_unique<TEnergy>(&Model_->Settings().DefaultInformation);
    // A cancelled edit returns nullptr and the new measurement is discarded unseen.
    if (EditNewMeasurementInformation && !EditNewMeasurementInformation(created->Information())) return nullptr;
    // The model owns the measurement from here on; the pointer returned is the model's.
    TEnergy& m = Model_->AddMeasurement(std::move(created));
    FuegeDemTreeEineMessungHinzu(&m, true);
    return &m;
}

void TErgoluxModel_Main::RebuildChart() {
    // The live display drops its drawing state before the series are rebuilt.
    live_->ForgetDrawing();
    try {
        chart_->RebuildChart(chartCommands_->Options());
    } catch (const std::exception& e) {
        // The error goes on with the procedure's code in front of its text.
        throw std::runtime_error(std::to_string(Code(TProcedure::RebuildChartOther)) +
                                 " RebuildChart() other exception: " + e.what() + " ");
    }
    statistic_->AfterRebuild();
    // Status panel 3 is cleared unless the live display is showing dropped pulses there.
    if (!live_->ShowsDroppedPulses()) fStatusBar->SetText(3, QString());
}

void TErgoluxModel_Main::RefreshStatistik() { statistic_->RefreshStatistik(); }

bool TErgoluxModel_Main::RunSave(TEnergy& measurement, const std::string& fileName, std::string& errorText) {
    return Model_->SaveMeasurementTo(measurement, fileName, errorText);
}

void TErgoluxModel_Main::afterFileWork() {
    // Each save end and each batch calls this; only a call that finds nothing running acts.
    if (AnyBusy()) return;
    // A close refused while files were busy is carried out now, before any hand-over.
    if (closeWhenIdle_) {
        close();
        return;
    }
    if (startUp_) startUp_->ProcessHandOvers();
}

// --- hand-over of files from a later start -------------------------------------------------

void TErgoluxModel_Main::HandOver(const QStringList& paths) {
    if (startUp_) startUp_->HandOver(paths);
}

// --- live display ----------------------------------------------------------------------------

void TErgoluxModel_Main::actStartStopExecute() { live_->actStartStopExecute(); }

void TErgoluxModel_Main::RefreshAnzeigen() { live_->RefreshAnzeigen(); }

void TErgoluxModel_Main::RefreshKIVStatusAnzeigen() { live_->RefreshKIVStatusAnzeigen(); }

void TErgoluxModel_Main::MeasurementFinished() {
    // The live display learns of the end even when the save below is skipped.
    live_->MeasuringEnded();
    RunLogged(TProcedure::MeasurementFinished, [&] {
        if (startUp_ && startUp_->Recording()) return;  // a recording from the command line saves itself
        // Closing on a signal saves without a dialog.
        if (!Model_->Settings().OpenSaveDialogOnFinish || !closingSignal_.empty()) return;
        if (TEnergy* main = Model_->MainMeasurement()) {
            Model_->SaveMeasurement(main);
            treeModel_->RefreshAll();
        } else {
            logInformation(Pad("MeasurementFinished", 30) + " hauptMessung NOT ASSIGNED");
        }
    });
}

void TErgoluxModel_Main::DisplayCycle() { live_->DisplayCycle(); }

void TErgoluxModel_Main::ResourceCycle() {
    if (resources_) resources_->Cycle();
}

void TErgoluxModel_Main::UpdateActions() {
    if (!Model_) return;
    TMainActions& a = *actions_;
    TEnergy* main = Model_->MainMeasurement();
    const bool measuring = Model_->Measuring();
    const bool chartMode = ChartModeOn();
    const bool mainHasPulses = main && main->Count() > 0;
    const bool mainFree = main && !IsBusy(main);

    // Printing and export need a main measurement with pulses that is not being saved.
    const bool print = mainHasPulses && mainFree;
    for (QAction* act : {a.actPrint, a.actPrintChart, a.actPrintAll, a.actExport, a.actExportChart})
        act->setEnabled(print);
    const bool chart = Model_->MeasurementCount() > 0 && mainHasPulses;
    for (QAction* act : {a.actTimeBased, a.actLine, a.actPoint, a.actAverage, a.actStdDev, a.actZoomIn, a.actZoomOut,
                         a.actMovZoom, a.actSetCursorMinMax, a.actHisto, a.actStability, a.actAutoCursor}) {
        // The chart tools are visible only in chart mode and enabled only when the main
        // measurement has pulses.
        act->setVisible(chartMode);
        act->setEnabled(chart);
    }
    a.actTimeBased->setChecked(chartCommands_->TimeBased());
    a.actAutoCursor->setChecked(main && main->Information().AutoCursor);

    const bool focusedFree = FocusedMeasurement_ && !IsBusy(FocusedMeasurement_);
    // Closing, duplicating, editing and recolouring need a focused measurement that is not busy
    // and is not the one being recorded.
    const bool close = Model_->MeasurementCount() > 0 && focusedFree && !(measuring && FocusedMeasurement_ == main);
    for (QAction* act : {a.actClose, a.actDuplicate, a.actEdit, a.actChangeColor}) act->setEnabled(close);
    // Close all is refused while measuring or while any file work runs.
    a.actCloseAll->setEnabled(Model_->MeasurementCount() > 0 && !measuring && !AnyBusy());
    a.actClear->setEnabled(focusedFree);
    // Saving stays enabled with no main measurement at all.
    a.actSave->setEnabled(!main || mainFree);

    a.actShowGraph->setChecked(chartMode);
    const QString graph = chartMode ? QStringLiteral("Hide graph") : QStringLiteral("Show graph");
    a.actShowGraph->setText(graph);
    a.actShowGraph->setToolTip(graph);

    // Stop stays possible while measuring, also when the meter has gone.
    a.actStartStop->setEnabled(measuring || Model_->DeviceCount() > 0);
    a.actStartStop->setText(measuring ? QStringLiteral("Stop") : QStringLiteral("Start"));
    QPushButton* button = values_->btnStartStop;
    button->setText(a.actStartStop->text());
    button->setEnabled(a.actStartStop->isEnabled());
    const QString why = a.actStartStop->isEnabled() ? QString() : QStringLiteral("No meter connected");
    button->setToolTip(why);
    a.actStartStop->setToolTip(why.isEmpty() ? a.actStartStop->text() : why);
    // Red or green only where it can be pressed: a disabled button keeps the desktop's grey.
    QPalette p = button->palette();
    const QColor colour = measuring ? QColor(255, 0, 0) : QColor(0, 128, 0);
    p.setColor(QPalette::Active, QPalette::ButtonText, colour);
    p.setColor(QPalette::Inactive, QPalette::ButtonText, colour);
    // The disabled state keeps the application's own grey.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText));
    button->setPalette(p);
}

// --- start (the work is TStartUp's) ----------------------------------------------------------

void TErgoluxModel_Main::PlugSimulatedMeter(double rateHz) { startUp_->PlugSimulatedMeter(rateHz); }

void TErgoluxModel_Main::RecordTo(const QString& fileName, std::optional<double> seconds) {
    startUp_->RecordTo(fileName, seconds);
}

void TErgoluxModel_Main::OpenAtStart(const QStringList& paths, TMeasurementPreload* preload) {
    startUp_->OpenAtStart(paths, preload);
}

void TErgoluxModel_Main::ScreenshotWhenReady(const QString& fileName) { startUp_->ScreenshotWhenReady(fileName); }

// False before a model was created and after FormDestroy, when there is no start-up helper.
bool TErgoluxModel_Main::IsReady() const { return startUp_ && startUp_->IsReady(); }

}  // namespace ergolux
