#pragma once
// Resource monitoring of the main window, once a second on the resource loop: the program's CPU
// share, its memory and the free memory of the machine.
//   status panel 1 ....... "CPU usage: 3% RefreshInterval: 1000 ms Free RAM: 2048 MB (60)     "
//   the log .............. a resource line every five minutes (the first at the first cycle)
//   drawing interval ..... lengthened by 100 ms (up to 10 s) at such a log when drawing took more
//                          than 80 % of it
//   memory shortage ...... while measuring, when free memory falls below a fifth of what the main
//                          measurement is estimated to need, the model saves it to a file of its
//                          own and empties it (MemShortageSave)
//   the info window ...... its resource lines, while it is shown
//
// TakeSample reads the kernel's figures (no lock needed) on the loop's worker thread; Cycle does
// the rest on the main thread with the latest sample (taking one itself when none is waiting).
// It keeps the CPU readings and the time of the last log line; the display cycles' durations come
// from the live display, the timers from the window.

#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/resource_check.h"

namespace ergolux {

class IMainWindowContext;
class TSplashScreenErgoluxForm;

class TResourceMonitor {
public:
    // A pulse of the main measurement takes about this many bytes of what is counted as needed
    // (16666 pulses a megabyte).
    static constexpr int PulsesPerMB = 16666;
    static constexpr int MaxDrawingIntervalMs = 10000;
    static constexpr int DrawingIntervalStepMs = 100;
    static constexpr std::uint64_t LogPeriodMs = 300000;

    explicit TResourceMonitor(IMainWindowContext& window);

    // Another probe (tests give one that reads their own files).
    void SetResourceCheck(std::unique_ptr<TResourceCheck> probe);
    void SetInfoForm(TSplashScreenErgoluxForm* info) { info_ = info; }

    // Worker thread: reads the figures for the next cycle.
    void TakeSample();
    // Main thread: one resource cycle.
    void Cycle();

    // The info window's resource lines, joined by "§" (numbers in the user's own format).
    static QString ResourceInfoText(double cpu, const TResourceSample& sample, const QLocale& locale);
    // The log's resource line.
    static QString ResourceLogText(double cpu, const TResourceSample& sample, const QLocale& locale);
    // Status panel 1.
    static QString StatusText(double cpu, int intervalMs, long long freeMB, long long needMB);

private:
    TResourceSample sample();
    void logInformation(const std::string& message) const;

    IMainWindowContext& window_;
    TSplashScreenErgoluxForm* info_ = nullptr;
    std::mutex mutex_;  // the probe and the waiting sample
    std::unique_ptr<TResourceCheck> probe_;
    std::optional<TResourceSample> waiting_;
    std::array<double, 10> cpuSamples_{};  // the last ten readings (not taken yet: 0)
    std::size_t cpuSamplesIndex_ = 0;
    std::uint64_t lastLog_ = 0;  // TickCount of the last resource log line; 0: none yet
};

}  // namespace ergolux
