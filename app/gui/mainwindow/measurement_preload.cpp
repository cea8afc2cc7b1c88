/*
 * Reads a list of measurement files one after another on a single worker thread, so the main
 * thread can pick each one up with Take instead of loading it again. Each Job holds its load
 * result and done and taken flags guarded by the mutex, plus a progress percent. The worker sets
 * done and signals changed_, and Take waits on that signal. The destructor sets stop_ and joins
 * the thread, and the worker then marks every unbegun job taken.
 */
#include "gui/mainwindow/measurement_preload.h"

#include <QFileInfo>

#include <pthread.h>

#include <chrono>

#include "data/energy.h"

namespace ergolux {

TMeasurementPreload::TMeasurementPreload(const QStringList& paths) {
    for (const QString& path : paths) {
        // find drops repeated paths, so each file gets only one job. It runs without the lock
        // because the worker thread has not started yet.
        if (!QFileInfo(path).isFile() || find(path)) continue;
        auto job = std::make_unique<Job>();
        job->path = path;
        jobs_.push_back(std::move(job));
    }
    // The thread starts only once jobs_ is complete. find and the worker read the vector without
    // the lock, so it must never grow after this point.
    if (!jobs_.empty()) thread_ = std::thread([this] { run(); });
}

TMeasurementPreload::~TMeasurementPreload() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
}

TMeasurementPreload::Job* TMeasurementPreload::find(const QString& path) const {
    for (const auto& job : jobs_)
        if (job->path == path) return job.get();
    return nullptr;
}

void TMeasurementPreload::run() {
    ::pthread_setname_np(::pthread_self(), "file preload");
    for (const auto& job : jobs_) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
        }
        auto m = std::make_unique<TEnergy>();
        // The callback only stores into an atomic, so Take can read progress without the mutex
        // while the load runs.
        m->OnProgress = [&job](int percent) { job->percent.store(percent); };
        std::string errorText;
        const bool ok = m->Load(job->path.toStdString(), errorText);
        m->OnProgress = nullptr;
        {
            std::lock_guard lock(mutex_);
            job->result.measurement = std::move(m);
            job->result.ok = ok;
            job->result.errorText = std::move(errorText);
            job->done = true;
        }
        changed_.notify_all();
    }
    // Files never begun count as done without a measurement: Has no longer offers them.
    std::lock_guard lock(mutex_);
    for (const auto& job : jobs_)
        if (!job->done) job->taken = true;
    changed_.notify_all();
}

bool TMeasurementPreload::Has(const QString& path) const {
    std::lock_guard lock(mutex_);
    const Job* job = find(path);
    return job && !job->taken;
}

TMeasurementPreload::Result TMeasurementPreload::Take(const QString& path, const std::function<void(int)>& progress) {
    std::unique_lock lock(mutex_);
    Job* job = find(path);
    if (!job || job->taken) return {};
    // Waking every 50 ms, not only on notify, lets progress reach the caller during a long load.
    // The lock is released around the callback so a slow callback never blocks the worker.
    while (!job->done && !job->taken) {
        const int percent = job->percent.load();
        lock.unlock();
        if (progress) progress(percent);
        lock.lock();
        changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    // A job that the worker's shutdown marked taken gives an empty Result, with ok false and no
    // measurement.
    if (job->taken) return {};
    job->taken = true;
    return std::move(job->result);
}

}  // namespace ergolux
