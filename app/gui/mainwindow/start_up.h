#pragma once
// What the command line and a later start ask of the window once it is on the screen: a
// simulated meter plugged for the run, the files to open (read ahead by a preload where one was
// begun), a recording into a file for some seconds, a screenshot and then the end, and the files
// later starts hand over. The window composes it and tells it when the window was shown
// (Begin), when the meter list changed, and when file work ended.
//
// The start is done (IsReady, Ready emitted once) when the files given at start are open and a
// recording asked for has ended. Main thread only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>

namespace ergolux {

class IMainWindowContext;
class TEnergy;
class TMeasurementPreload;
class TSimulatedMeter;

class TStartUp : public QObject {
    Q_OBJECT
public:
    explicit TStartUp(IMainWindowContext& window);
    ~TStartUp() override;

    // Plugs a simulated meter streaming at rateHz (100 µJ, 2 % deviation) for the rest of the run.
    void PlugSimulatedMeter(double rateHz);
    // Starts measuring into a new measurement as soon as a meter is connected; after `seconds`
    // (if given) measuring stops and the measurement is saved to fileName.
    void RecordTo(const QString& fileName, std::optional<double> seconds);
    // Opens these files once the window has been shown; preload, when given, is reading them
    // already (not owned; it outlives the window).
    void OpenAtStart(const QStringList& paths, TMeasurementPreload* preload);
    TMeasurementPreload* Preload() const { return preload_; }
    // Saves a picture of the window to fileName once the start is done, then closes the window.
    void ScreenshotWhenReady(const QString& fileName) { screenshotTo_ = fileName; }
    bool IsReady() const { return ready_; }
    // A recording asked for at start is running: its end saves it, not the user's save dialog.
    bool Recording() const { return recording_; }
    // For a close on a signal, which saves the recording itself: a recording not yet started
    // never starts; the measurement and file of the one running; forgetting it once saved.
    void CancelPendingRecording() { recordPending_ = false; }
    TEnergy* RecordedMeasurement() const { return recorded_; }
    const QString& RecordTarget() const { return recordTo_; }
    void ForgetRecording() {
        recording_ = false;
        recorded_ = nullptr;
    }

    // The window is on the screen: a recovered run, the files, the recording, the hand-overs.
    void Begin();
    // The meter list changed: a recording waiting for a meter starts once one is connected.
    void MeterListChanged();
    // Files a later start handed over: opened one list at a time, in the order the lists came.
    void HandOver(const QStringList& paths);
    // Opens the lists handed over meanwhile, unless a file is being read or written.
    void ProcessHandOvers();

Q_SIGNALS:
    void Ready();

private:
    void startRecording();
    void recordingEnded();
    void checkReady();

    IMainWindowContext& w_;
    std::unique_ptr<TSimulatedMeter> simulatedMeter_;
    QStringList startFiles_;
    TMeasurementPreload* preload_ = nullptr;
    QString recordTo_;
    std::optional<double> recordSeconds_;
    bool recordPending_ = false;
    bool recording_ = false;
    TEnergy* recorded_ = nullptr;
    QTimer recordTimer_;
    QString screenshotTo_;
    bool startFilesOpened_ = false;
    bool ready_ = false;
    std::deque<QStringList> handOvers_;
    bool handingOver_ = false;  // a list is being opened (its opening may ask for the next one)
};

}  // namespace ergolux
