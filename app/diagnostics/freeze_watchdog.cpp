/*
 * Detects when the calling thread, which runs a Qt event loop, stops processing events, and writes
 * one bug report with that thread's backtrace for each freeze. A QTimer on the watched thread
 * stores the time of each beat into a shared atomic, and a background thread polls that time under
 * a mutex and condition variable. When the silence reaches the timeout, the background thread
 * sends the snapshot signal to the watched thread and waits for the handler to fill the shared
 * frame buffer. Start must run on the thread to watch, and the single instance's destructor joins
 * the thread before the timer is destroyed.
 */
#include "diagnostics/freeze_watchdog.h"

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "diagnostics/crash_reporter.h"

namespace ergolux {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxFrames = 64;
constexpr int kBeatMs = 1000;

// Frames of the main thread, filled by the signal handler on that thread.
void* g_frames[kMaxFrames];
std::atomic<int> g_frameCount{0};
std::atomic<bool> g_framesReady{false};

int SnapshotSignal() { return SIGRTMIN + 8; }

// Runs on the main thread between any two of its instructions: errno is put back as it was, so
// the interrupted code never sees the unwinder's.
void SnapshotHandler(int) {
    const int savedErrno = errno;
    // backtrace returns how many entries it wrote, at most kMaxFrames; the count is stored before
    // the ready flag so a reader that sees ready also sees the count.
    g_frameCount.store(backtrace(g_frames, kMaxFrames));
    g_framesReady.store(true);
    errno = savedErrno;
}

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

struct Watchdog {
    // Starts at the creation time, so the first check measures silence from Start.
    std::atomic<long long> lastBeat{NowMs()};
    std::atomic<bool> paused{false};
    std::atomic<int> reports{0};
    int timeoutMs = TFreezeWatchdog::kDefaultTimeoutMs;
    pthread_t watched{};
    std::unique_ptr<QTimer> timer;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;

    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(mutex);
            stop = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }

    void Run() noexcept {
        bool reported = false;
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop) {
            // Polls at most every 500 ms and at least four times per timeout: 60000 ms gives 500
            // ms, 1000 ms gives 251 ms.
            wake.wait_for(lock, std::chrono::milliseconds(std::min(500, timeoutMs / 4 + 1)));
            if (stop) break;
            const long long silent = NowMs() - lastBeat.load();
            // A fresh beat or a pause clears reported, so a later freeze after recovery is
            // reported again.
            if (paused.load() || silent < timeoutMs) {
                reported = false;
                continue;
            }
            // Only one report while the same silence lasts.
            if (reported) continue;
            reported = true;
            // Report can wait up to 2 s, so the mutex is released and Stop can set stop meanwhile;
            // the loop sees it once Report returns.
            lock.unlock();
            try {
                Report(silent);
            } catch (...) {
            }
            lock.lock();
        }
    }

    void Report(long long silentMs) {
        // Cleared before signalling so that a flag left from an earlier snapshot is not taken as
        // this one.
        g_framesReady.store(false);
        int count = 0;
        // If the signal cannot be sent, or no frames arrive within 2 s, the report is still
        // written, with a count of 0.
        if (pthread_kill(watched, SnapshotSignal()) == 0) {
            const auto deadline = Clock::now() + std::chrono::seconds(2);
            while (!g_framesReady.load() && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (g_framesReady.load()) count = g_frameCount.load();
        }
        // silentMs / 1000 truncates: 60999 ms reads "60 s".
        TCrashReporter::WriteBugReport(
            "Freeze detected: the main thread has not responded for " + std::to_string(silentMs / 1000) + " s",
            g_frames, count);
        reports.fetch_add(1);
    }
};

std::unique_ptr<Watchdog>& Instance() {
    static std::unique_ptr<Watchdog> instance;
    return instance;
}

}  // namespace

void TFreezeWatchdog::Start(int timeoutMs) {
    // Joins any earlier watchdog before the handler and the shared frame buffer are reused.
    Stop();
    struct sigaction action {};
    action.sa_handler = SnapshotHandler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SnapshotSignal(), &action, nullptr);
    backtrace(g_frames, 2);  // loads the unwinder now, not inside the handler

    auto dog = std::make_unique<Watchdog>();
    // A timeout of zero or below falls back to the default.
    dog->timeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    dog->watched = pthread_self();
    dog->timer = std::make_unique<QTimer>();
    Watchdog* raw = dog.get();
    // The timer is owned by the instance and destroyed only after the destructor has joined the
    // thread, so the captured raw pointer outlives the connection.
    QObject::connect(dog->timer.get(), &QTimer::timeout, [raw] { raw->lastBeat.store(NowMs()); });
    // Beats every second, or four times per timeout when that is shorter.
    dog->timer->start(std::min(kBeatMs, dog->timeoutMs / 4 + 1));
    // Started only after timeoutMs and watched are set, because Run reads them without a lock.
    dog->thread = std::thread([raw] { raw->Run(); });
    Instance() = std::move(dog);
}

// The instance's destructor stops and joins the thread, also at program end.
void TFreezeWatchdog::Stop() { Instance().reset(); }

void TFreezeWatchdog::PauseFreezeCheck(bool paused) {
    auto& dog = Instance();
    if (!dog) return;
    // The beat is renewed on pause and on resume, so time spent paused never counts as silence.
    dog->lastBeat.store(NowMs());
    dog->paused.store(paused);
}

bool TFreezeWatchdog::IsPaused() {
    auto& dog = Instance();
    return dog && dog->paused.load();
}

int TFreezeWatchdog::ReportCount() {
    auto& dog = Instance();
    return dog ? dog->reports.load() : 0;
}

}  // namespace ergolux
