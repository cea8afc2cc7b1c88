#include "gui/mainwindow/file_work.h"

#include <QEventLoop>
#include <QWidget>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <thread>

#include "gui/dialogs/progress_window.h"

namespace ergolux {

namespace {
int g_running = 0;  // main thread only
}

int TFileWork::Running() { return g_running; }

bool TFileWork::Run(QWidget* parent, const QString& action, const Work& work) {
    TProgress_window window(parent);
    window.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    window.SetAction(action);
    window.SetProgress(0);

    // Calls queued for the window are dropped with it, so a late report can never reach a
    // destroyed window.
    Context context;
    // Only a new percentage reaches the window (the work may report the same one many times).
    auto shown = std::make_shared<std::atomic<int>>(-1);
    context.Progress = [&window, shown](int percent) {
        if (shown->exchange(percent) == percent) return;
        QMetaObject::invokeMethod(
            &window, [&window, percent] { window.SetProgress(percent); }, Qt::QueuedConnection);
    };
    context.Step = [&window](const QString& step) {
        QMetaObject::invokeMethod(
            &window, [&window, step] { window.SetStep(step); }, Qt::QueuedConnection);
    };

    QEventLoop loop;
    std::atomic<bool> done{false};
    bool result = false;
    ++g_running;
    std::thread worker([&] {
        ::pthread_setname_np(::pthread_self(), "file work");
        try {
            result = work(context);
        } catch (...) {
            result = false;
        }
        done.store(true);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    window.show();
    if (!done.load()) loop.exec();
    worker.join();
    --g_running;
    window.Finish();
    return result;
}

}  // namespace ergolux
