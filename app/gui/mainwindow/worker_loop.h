#pragma once
// A worker loop of the main window (the display loop "TDisplayThread", the resource loop
// "TResourceThread"): a thread that sleeps until it is woken (by a timer of the window), then
// runs one cycle.
//
// A cycle has two parts. OffThreadWork runs on the worker thread and may only do what needs no
// lock (reading /proc, for example). Cycle runs on the owner's (main) thread, where the model,
// the measurements and the widgets live; the worker asks for it with a queued call and never
// waits for it. A cycle begins only when the previous one has finished, so wake-ups that come
// while one runs are merged into one.
//
// A failure in either part is caught and reported with Failed (on the main thread); the loop goes
// on with the next wake-up. Stop ends the thread and waits until its loop has ended; after Stop no
// part of a cycle runs any more.
//
//   loop.Cycle = [this] { DisplayCycle(); };
//   loop.Start();          // logs "Create() ... Thread 0x... gestartet"
//   timer -> loop.Wake();

#include <QObject>
#include <QString>

#include <sys/types.h>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ergolux {

class TWorkerLoop : public QObject {
    Q_OBJECT
public:
    // name: the class name of the loop in log lines and error texts ("TDisplayThread").
    explicit TWorkerLoop(std::string name, QObject* parent = nullptr);
    ~TWorkerLoop() override;

    std::function<void()> OffThreadWork;
    std::function<void()> Cycle;
    // Put before the reason of a failure; "<name>.Execute() Error: " unless set.
    std::string ErrorPrefix;

    void Start();
    // Wakes the loop (an auto-reset event: several wake-ups before the loop runs count as one).
    // Any thread.
    void Wake();
    void Stop();

    bool Running() const;
    // The thread's id (gettid), recorded when it was started; 0 before.
    pid_t ThreadId() const { return threadId_; }
    const std::string& Name() const { return name_; }
    // Cycles run on the main thread so far.
    long long CyclesRun() const { return cyclesRun_; }

Q_SIGNALS:
    // A cycle failed; text is ErrorPrefix + the reason.
    void Failed(const QString& text);

private:
    void loop();
    void runCycle();
    void report(const std::string& reason);

    const std::string name_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool signalled_ = false;
    bool stop_ = false;
    bool cyclePending_ = false;  // a cycle was asked of the main thread and has not ended yet
    bool stopped_ = false;       // main thread only
    pid_t threadId_ = 0;
    long long cyclesRun_ = 0;
};

}  // namespace ergolux
