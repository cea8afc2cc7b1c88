#pragma once
// The files named on the command line are read from the moment the program starts, on a worker
// thread of their own, one after the other, while the window and the model are being built. The
// window's open takes a file from here instead of reading it again (once per file; a file opened
// again later is read anew).

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ergolux {

class TEnergy;

class TMeasurementPreload {
public:
    struct Result {
        std::unique_ptr<TEnergy> measurement;
        bool ok = false;
        std::string errorText;
    };

    // Starts reading the files (in their order). Paths that are no files are skipped.
    explicit TMeasurementPreload(const QStringList& paths);
    // Waits until the file being read is done; files not begun are not read.
    ~TMeasurementPreload();
    TMeasurementPreload(const TMeasurementPreload&) = delete;
    TMeasurementPreload& operator=(const TMeasurementPreload&) = delete;

    // The file is read (or being read) here and has not been taken yet.
    bool Has(const QString& path) const;
    // Waits until the file has been read, reporting its progress (on the calling thread) meanwhile,
    // and hands the measurement over. Any thread.
    Result Take(const QString& path, const std::function<void(int percent)>& progress);

private:
    struct Job {
        QString path;
        Result result;
        std::atomic<int> percent{0};
        bool done = false;
        bool taken = false;
    };
    void run();
    Job* find(const QString& path) const;

    std::vector<std::unique_ptr<Job>> jobs_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace ergolux
