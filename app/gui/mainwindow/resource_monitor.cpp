/*
 * Cycle runs on the sample that TakeSample left in waiting_ under the mutex, and each sample is
 * used once. It feeds a ten-reading CPU average, and that average, together with the sample, fills
 * the info window, the periodic log line and status panel 1. The log period also decides when the
 * drawing timer may slow down. While measuring, the estimated need of the main measurement decides
 * whether a shortage save is made.
 */
#include "gui/mainwindow/resource_monitor.h"

#include <QDateTime>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "data/energy.h"
#include "diagnostics/error_handler.h"
#include "gui/dialogs/splash_screen_ergolux_form.h"
#include "gui/mainwindow/live_display.h"
#include "gui/mainwindow/main_window_context.h"
#include "gui/mainwindow/log_text.h"
#include "gui/mainwindow/status_panels.h"
#include "model/ergolux_model.h"

namespace ergolux {

namespace {

constexpr double kKB = 1024.0;
constexpr double kMB = 1024.0 * 1024.0;

// Monotonic milliseconds are used so that clock changes cannot upset the log period.
std::uint64_t TickCount() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A figure in the user's number format; one that could not be read shows as -1.
QString Figure(const QLocale& locale, double value, double unit, int decimals) {
    // For example, 52428800 bytes give 51200 in KB with 0 decimals and 50.0 in MB with 1 decimal,
    // written in the locale's digits and grouping.
    return value < 0 ? QStringLiteral("-1") : locale.toString(value / unit, 'f', decimals);
}

QString Percent(const QLocale& locale, double part, double whole) {
    // A zero or negative whole gives -1 instead of a division by zero; 2 GB of 8 GB gives 25.0.
    return part < 0 || whole <= 0 ? QStringLiteral("-1") : locale.toString(part * 100.0 / whole, 'f', 1);
}

QString Line(const char* label, const QString& value) {
    return QString::fromLatin1(label).leftJustified(20) + QLatin1Char(' ') + value;
}

}  // namespace

TResourceMonitor::TResourceMonitor(IMainWindowContext& window)
    : window_(window), probe_(std::make_unique<TResourceCheck>()) {}

void TResourceMonitor::SetResourceCheck(std::unique_ptr<TResourceCheck> probe) {
    std::lock_guard<std::mutex> lock(mutex_);
    probe_ = std::move(probe);
    // A sample from the old probe is dropped, so the next cycle reads from the new one.
    waiting_.reset();
}

void TResourceMonitor::TakeSample() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unread sample is overwritten, so a cycle only ever sees the latest one.
    if (probe_) waiting_ = probe_->Sample();
}

TResourceSample TResourceMonitor::sample() {
    std::lock_guard<std::mutex> lock(mutex_);
    // When no sample is waiting, one is read now on the main thread; without any probe, the cycle
    // gets a default-constructed sample.
    if (!waiting_ && probe_) waiting_ = probe_->Sample();
    TResourceSample s = waiting_.value_or(TResourceSample{});
    waiting_.reset();
    return s;
}

QString TResourceMonitor::ResourceInfoText(double cpu, const TResourceSample& s, const QLocale& locale) {
    const QChar joint(0x00A7);  // "§"
    QStringList lines;
    lines << Line("Curr. CPU frequency", QString::number(s.cpuMHz) + QStringLiteral(" MHz"));
    lines << Line("Curr. CPU usage", QString::number(cpu, 'f', 2) + QLatin1Char('%'));
    lines << Line("Phys. memory usage", Figure(locale, s.workingSet, kKB, 0) + QStringLiteral(" KB (") +
                                            Percent(locale, s.workingSet, s.memory.totalPhys) + QStringLiteral("% of ") +
                                            Figure(locale, s.memory.totalPhys, kKB, 0) + QStringLiteral(" KB)"));
    lines << Line("Virt. memory usage", Figure(locale, s.privateBytes, kKB, 0) + QStringLiteral(" KB (") +
                                            Percent(locale, s.privateBytes, s.memory.totalPageFile) +
                                            QStringLiteral("% of ") + Figure(locale, s.memory.totalPageFile, kKB, 0) +
                                            QStringLiteral(" KB)"));
    lines << Line("Measured", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    return lines.join(joint);
}

QString TResourceMonitor::ResourceLogText(double cpu, const TResourceSample& s, const QLocale& locale) {
    // The CPU share is formatted by QString::arg rather than the locale and is padded with zeros
    // to four characters: 3.04 gives "03.0".
    return QStringLiteral("CPU:%1%").arg(cpu, 4, 'f', 1, QLatin1Char('0')) + QStringLiteral(" UsedPhys=") +
           Figure(locale, s.workingSet, kMB, 1) + QStringLiteral("MB UsedVirt=") + Figure(locale, s.privateBytes, kMB, 1) +
           QStringLiteral("MB AvailPhys=") + Figure(locale, s.memory.availPhys, kMB, 0) + QStringLiteral("MB AvailPage=") +
           Figure(locale, s.memory.availPageFile, kMB, 0) + QStringLiteral("MB AvailVirt=") +
           Figure(locale, s.memory.availVirtual, kMB, 0) + QStringLiteral("MB");
}

QString TResourceMonitor::StatusText(double cpu, int intervalMs, long long freeMB, long long needMB) {
    QString memory = QStringLiteral("Free RAM: %1 MB").arg(freeMB);
    // A need of 0, as when not measuring, adds no brackets.
    if (needMB > 0) memory += QStringLiteral(" (%1)").arg(needMB);
    return QStringLiteral("CPU usage: %1% RefreshInterval: %2 ms ").arg(std::lround(cpu)).arg(intervalMs) + memory +
           QStringLiteral("     ");
}

void TResourceMonitor::logInformation(const std::string& message) const {
    ErrorHandler().LogInformation(rmLogOnly, IMainWindowContext::ClassName, message);
}

void TResourceMonitor::Cycle() {
    TErgoluxModel* model = window_.Model();
    // Without a model, nothing is sampled and the CPU readings stay as they were.
    if (!model) return;
    const TResourceSample s = sample();

    // The mean of the last ten readings (readings not taken yet count as 0).
    if (cpuSamplesIndex_ >= cpuSamples_.size()) cpuSamplesIndex_ = 0;
    cpuSamples_[cpuSamplesIndex_++] = s.cpuUsage;
    double sum = 0;
    for (double c : cpuSamples_) sum += c;
    const double avg = sum / static_cast<double>(cpuSamples_.size());

    if (info_ && info_->isVisible()) info_->SetResourceText(ResourceInfoText(avg, s, window_.LocaleFormat()));

    QTimer& drawing = window_.DrawingTimer();
    const std::uint64_t now = TickCount();
    const TLiveDisplay& live = window_.Live();
    // A lastLog_ of 0 logs at the first cycle; afterwards a line is logged once more than
    // LogPeriodMs has passed, using unsigned tick differences.
    if (lastLog_ == 0 || now - lastLog_ > LogPeriodMs) {
        // Drawing takes most of the time the drawing timer leaves: draw less often.
        if (drawing.interval() * 0.8 < live.AverageCycleMs() && drawing.interval() < MaxDrawingIntervalMs) {
            drawing.setInterval(std::min(MaxDrawingIntervalMs, drawing.interval() + DrawingIntervalStepMs));
            logInformation(Pad("tmrAuslastungHandler", 30) + " tmrZeichen.Interval increased to " +
                           std::to_string(drawing.interval()));
        }
        logInformation(Pad("tmrAuslastungHandler", 30) + " " +
                       ResourceLogText(avg, s, window_.LocaleFormat()).toStdString());
        char line[128];
        std::snprintf(line, sizeof line, "%-30s avgDispTime=%6.1fms cnt=%d", "TResourceThread.Execute",
                      live.AverageCycleMs(), live.LastDrawnCount());
        logInformation(line);
        // 0 is reserved for "no log yet", so a tick of 0 is stored as 1.
        lastLog_ = now == 0 ? 1 : now;
    }

    const long long freeMB =
        s.memory.availPhys < 0 ? -1 : static_cast<long long>(s.memory.availPhys) / 1024 / 1024;
    long long need = 0;
    TEnergy* main = model->MainMeasurement();
    if (model->Measuring() && main) {
        // For example, 1000000 pulses divided by 16666 round to 60 MB. A shortage then means free
        // memory below 60 / 5 = 12 MB, and none is declared while the window is busy with the
        // measurement.
        need = std::llround(static_cast<double>(main->Count()) / PulsesPerMB);
        // Free memory that could not be read is no shortage: saving and emptying the recording
        // on every cycle would be worse than anything the shortage could do.
        if (freeMB >= 0 && static_cast<double>(need) / 5.0 > static_cast<double>(freeMB) && !window_.IsBusy(main)) {
            QTimer& resource = window_.ResourceTimer();
            const bool wasActive = resource.isActive();
            resource.stop();  // no second shortage save while this one runs
            model->MemShortageSave();
            if (wasActive) resource.start();
            // MemShortageSave empties the main measurement, so the chart is built again.
            window_.RebuildChart();
        }
    }
    window_.StatusPanels().SetText(1, StatusText(avg, drawing.interval(), freeMB, need));
}

}  // namespace ergolux
