#include "gui/mainwindow/start_up.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <exception>

#include "data/energy.h"
#include "gui/mainwindow/command_line.h"
#include "gui/mainwindow/file_work.h"
#include "gui/mainwindow/live_display.h"
#include "gui/mainwindow/main_window_context.h"
#include "gui/mainwindow/measurement_tree.h"
#include "gui/mainwindow/measurement_tree_model.h"
#include "gui/mainwindow/scoped_flag.h"
#include "gui/mainwindow/simulated_meter.h"
#include "model/ergolux_model.h"
#include "port/user_interface.h"
#include "settings/settings_store.h"

namespace ergolux {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TStartUp::TStartUp(IMainWindowContext& window) : w_(window) {
    recordTimer_.setSingleShot(true);
    recordTimer_.setTimerType(Qt::PreciseTimer);
    connect(&recordTimer_, &QTimer::timeout, this, [this] {
        if (w_.Model()->Measuring()) w_.Live().actStartStopExecute();
    });
}

TStartUp::~TStartUp() = default;

void TStartUp::PlugSimulatedMeter(double rateHz) {
    try {
        simulatedMeter_ = std::make_unique<TSimulatedMeter>(w_.Model()->Device(), rateHz,
                                                            TCommandLine::SimulatedEnergy,
                                                            TCommandLine::SimulatedDeviation);
    } catch (const std::exception& e) {
        w_.UserInterface().ShowMessage("Ergolux", e.what(), DialogIcon::Warning);
    }
}

void TStartUp::RecordTo(const QString& fileName, std::optional<double> seconds) {
    recordTo_ = QFileInfo(fileName).absoluteFilePath();
    recordSeconds_ = seconds;
    recordPending_ = true;
}

void TStartUp::OpenAtStart(const QStringList& paths, TMeasurementPreload* preload) {
    startFiles_ = paths;
    preload_ = preload;
}

void TStartUp::Begin() {
    TErgoluxModel& model = *w_.Model();
    if (TEnergy* recovered = model.OfferRecovery()) w_.FuegeDemTreeEineMessungHinzu(recovered, true);
    if (!startFiles_.isEmpty()) w_.OpenMeasurementFiles(startFiles_);
    startFiles_.clear();
    startFilesOpened_ = true;
    if (recordPending_ && model.IsConnected()) startRecording();
    ProcessHandOvers();
    checkReady();
}

void TStartUp::MeterListChanged() {
    if (recordPending_ && startFilesOpened_ && w_.Model()->IsConnected()) startRecording();
}

void TStartUp::checkReady() {
    if (ready_ || !startFilesOpened_ || recordPending_ || recording_) return;
    ready_ = true;
    Q_EMIT Ready();
    if (screenshotTo_.isEmpty()) return;
    QTimer::singleShot(0, this, [this] {
        QWidget& window = w_.Widget();
        // What the screen shows, as a screenshot would take it. The tree lays out and paints new
        // rows a moment after they were added: its layout and the paints still waiting are done
        // first, or the picture would lack the last files opened (nothing else is drawn again).
        w_.Tree().doItemsLayout();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QScreen* screen = window.windowHandle() ? window.windowHandle()->screen() : QGuiApplication::primaryScreen();
        QPixmap picture = screen ? screen->grabWindow(window.winId()) : QPixmap();
        // Under display scaling (QT_SCALE_FACTOR) a platform may hand back the window's size in
        // logical pixels cut from its larger picture, a quarter of the window at 2x; the
        // window's own picture is then taken instead.
        if (picture.isNull() || picture.size() != window.grab().size()) picture = window.grab();
        if (!picture.save(screenshotTo_))
            w_.UserInterface().ShowMessage(
                "Ergolux", "The picture of the window could not be saved to " + screenshotTo_.toStdString(),
                DialogIcon::Error);
        window.close();
    });
}

// --- hand-over of files from a later start -------------------------------------------------

void TStartUp::HandOver(const QStringList& paths) {
    handOvers_.push_back(paths);  // copied now; opened in turn
    QTimer::singleShot(0, this, [this] { ProcessHandOvers(); });
}

void TStartUp::ProcessHandOvers() {
    if (handingOver_ || !startFilesOpened_ || TFileWork::Running() > 0 || w_.Closed()) return;
    QWidget& window = w_.Widget();
    while (!handOvers_.empty()) {
        const TScopedFlag handingOver(handingOver_);
        const QStringList paths = handOvers_.front();
        handOvers_.pop_front();
        if (window.isMinimized()) window.showNormal();
        window.raise();
        window.activateWindow();
        w_.OpenMeasurementFiles(paths);
    }
}

// --- recording from the command line -------------------------------------------------------

void TStartUp::startRecording() {
    TErgoluxModel& model = *w_.Model();
    if (!recordPending_ || model.Measuring()) return;
    recordPending_ = false;
    // A measurement opened from the file to record to is continued (Start on an opened
    // measurement appends to it); otherwise the pulses go into a new one.
    TEnergy* m = nullptr;
    const QString target = QFileInfo(recordTo_).canonicalFilePath();
    for (int i = 0; i < model.MeasurementCount() && !target.isEmpty(); ++i) {
        TEnergy* opened = model.Measurement(i);
        if (!w_.IsBusy(opened) && QFileInfo(Q(opened->Information().FileName)).canonicalFilePath() == target)
            m = opened;
    }
    if (!m) {
        auto created = std::make_unique<TEnergy>(&model.Settings().DefaultInformation);
        if (created->Information().NameOfMeasurement.empty())
            created->Information().NameOfMeasurement = QFileInfo(recordTo_).completeBaseName().toStdString();
        m = &model.AddMeasurement(std::move(created));
        model.SetMainMeasurement(m);
        w_.FuegeDemTreeEineMessungHinzu(m, true);
    }
    w_.MessChange(m);
    recorded_ = m;
    recording_ = true;
    w_.Live().actStartStopExecute();
    if (!model.Measuring()) {
        recording_ = false;
        checkReady();
        return;
    }
    // Ends through the stop timer or a stop by the user; either way the end of measuring saves it.
    model.OnMeasurementFinished = [this, &model] {
        // Replacing the handler below ends this closure: what it captured is read before that.
        TStartUp* self = this;
        IMainWindowContext& window = w_;
        TErgoluxModel& owner = model;
        window.MeasurementFinished();
        owner.OnMeasurementFinished = [&window] { window.MeasurementFinished(); };
        QTimer::singleShot(0, self, [self] { self->recordingEnded(); });
    };
    if (recordSeconds_) recordTimer_.start(static_cast<int>(std::min(*recordSeconds_ * 1000.0, 2.0e9)));
}

void TStartUp::recordingEnded() {
    // Closing asked about the measurement already, or a signal's close saves it.
    if (w_.Closed() || w_.ClosingOnSignal()) return;
    TErgoluxModel& model = *w_.Model();
    std::string errorText;
    TEnergy* saved = recorded_;
    bool listed = false;
    for (int i = 0; i < model.MeasurementCount(); ++i) listed = listed || model.Measurement(i) == saved;
    if (listed && !w_.RunSave(*saved, recordTo_.toStdString(), errorText))
        model.SaveElsewhere(*saved, recordTo_.toStdString(), errorText);
    w_.TreeModel().RefreshAll();
    w_.RebuildChart();
    recording_ = false;
    recorded_ = nullptr;
    checkReady();
}

}  // namespace ergolux
