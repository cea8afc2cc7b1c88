/*
 * Runs one worker thread per loop. Start waits until the thread has reported its id. loop sleeps
 * on the condition variable until Wake or Stop, runs OffThreadWork on the worker thread, then
 * posts runCycle to the owner's thread with a queued call. cyclePending_ is set under the mutex by
 * loop and cleared by runCycle, so at most one cycle is in flight. stopped_, which only the main
 * thread touches, makes queued calls do nothing after Stop.
 */
#include "gui/mainwindow/worker_loop.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <future>

#include "diagnostics/error_handler.h"
#include "gui/mainwindow/log_text.h"

namespace ergolux {

TWorkerLoop::TWorkerLoop(std::string name, QObject* parent)
    : QObject(parent), ErrorPrefix(name + ".Execute() Error: "), name_(std::move(name)) {}

TWorkerLoop::~TWorkerLoop() { Stop(); }

void TWorkerLoop::Start() {
    // A second Start is ignored while a thread exists. After Stop has joined the thread, Start
    // runs it again with its flags reset.
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
        signalled_ = false;
        cyclePending_ = false;
    }
    stopped_ = false;
    std::promise<pid_t> started;
    std::future<pid_t> id = started.get_future();
    // Capturing started by reference is sound only because Start blocks in id.get() until the
    // thread has called set_value.
    thread_ = std::thread([this, &started] {
        ::pthread_setname_np(::pthread_self(), name_.substr(0, 15).c_str());
        started.set_value(::gettid());
        loop();
    });
    threadId_ = id.get();
    ErrorHandler().LogInformation(rmLogOnly, Pad(name_, 18),
                                  Pad("Create()", 30) + " Thread 0x" + HexId(threadId_) + " gestartet");
}

void TWorkerLoop::Wake() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    wake_.notify_one();
}

void TWorkerLoop::Stop() {
    stopped_ = true;  // a cycle already queued for the main thread does not run any more
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    // The loop never waits for the main thread, so this returns as soon as its current
    // off-thread part has ended.
    thread_.join();
}

bool TWorkerLoop::Running() const { return thread_.joinable() && !stopped_; }

void TWorkerLoop::loop() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return signalled_ || stop_; });
            if (stop_) return;
            signalled_ = false;
            // A wake-up that arrives while a cycle is pending is dropped, not deferred.
            if (cyclePending_) continue;  // the main thread has not finished the last cycle yet
            cyclePending_ = true;
        }
        try {
            if (OffThreadWork) OffThreadWork();
        } catch (const std::exception& e) {
            const std::string reason = e.what();
            QMetaObject::invokeMethod(
                this, [this, reason] { report(reason); }, Qt::QueuedConnection);
        } catch (...) {
            QMetaObject::invokeMethod(
                this, [this] { report("unknown exception"); }, Qt::QueuedConnection);
        }
        // runCycle is queued even when OffThreadWork threw, so cyclePending_ is still cleared and
        // later wake-ups are not blocked.
        QMetaObject::invokeMethod(
            this, [this] { runCycle(); }, Qt::QueuedConnection);
    }
}

void TWorkerLoop::runCycle() {
    if (!stopped_) {
        try {
            if (Cycle) Cycle();
            ++cyclesRun_;
        } catch (const std::exception& e) {
            report(e.what());
        } catch (...) {
            report("unknown exception");
        }
    }
    // The flag is cleared even when stopped_ skipped the cycle.
    std::lock_guard lock(mutex_);
    cyclePending_ = false;
}

void TWorkerLoop::report(const std::string& reason) {
    if (!stopped_) Q_EMIT Failed(QString::fromStdString(ErrorPrefix + reason));
}

}  // namespace ergolux
