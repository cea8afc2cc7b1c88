/*
 * Runs work on a separate thread while the caller turns a local QEventLoop that excludes user
 * input; the worker posts quit when it is done. Without a Qt application the work runs inline.
 * RunGuarded turns any exception into false.
 */
#include "platform/off_thread_work.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <pthread.h>

#include <atomic>
#include <thread>

namespace ergolux {

namespace {

bool RunGuarded(const std::function<bool()>& work) {
    try {
        return work();
    } catch (...) {
        return false;
    }
}

}  // namespace

bool RunOffThread(const std::function<bool()>& work) {
    if (!QCoreApplication::instance()) return RunGuarded(work);
    QEventLoop loop;
    std::atomic<bool> done{false};
    bool result = false;
    std::thread worker([&] {
        ::pthread_setname_np(::pthread_self(), "long work");
        result = RunGuarded(work);
        done.store(true);
        // Queued: reaches the loop even when it has not started yet.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // The loop is skipped if the work has already ended; otherwise the queued quit ends exec.
    if (!done.load()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return result;
}

bool RunOffThread(const LongWork& work) {
    return RunOffThread(std::function<bool()>([&work] {
        // No-op progress, and a cancel check that always answers no.
        LongWorkContext context{[](int) {}, [] { return false; }};
        return work(context);
    }));
}

}  // namespace ergolux
