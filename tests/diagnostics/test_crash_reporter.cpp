/*
 * Checks the crash reporter and the freeze watchdog from outside. Each crash case runs the
 * crashing code in a child process with gtest's death-test macros, and the parent then reads the
 * bug report that the child left in the temporary folder. The crash fixtures sit in a named
 * namespace and are kept out of inlining, so their names can appear in the report's call stack.
 * Fatal signals are tested only when no sanitizer claims them; otherwise one case checks that the
 * sanitizer reports and no bug report is written.
 */
#include "diagnostics/crash_reporter.h"
#include "diagnostics/freeze_watchdog.h"

#include <signal.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/test_files.h"

using ergolux::TCrashReporter;
using ergolux::TFreezeWatchdog;
using ergolux::test::ReadFile;
using ergolux::test::TempFolder;

// Outside an anonymous namespace, so that the exported symbol names it in the backtrace.
namespace crash_fixture {
[[gnu::noinline]] void CrashInsideNamedFunction(int sig) {
    // raise sends the signal to the calling thread, so this function's frame is on the stack when
    // the handler runs.
    raise(sig);
    asm volatile("");  // keeps the frame from becoming a tail call
}
[[gnu::noinline]] void BusyInsideNamedFunction(int milliseconds, const std::string& report) {
    // Stands still without processing events until the report is there (or time runs out).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Polls the report every 20 ms and leaves as soon as it holds the freeze text, so the wait
    // lasts about as long as the watchdog needs rather than the full time.
    while (std::chrono::steady_clock::now() < deadline && ReadFile(report).find("Freeze detected") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    asm volatile("");
}
}  // namespace crash_fixture

namespace {

class CrashReporterTest : public ::testing::Test {
protected:
    TempFolder tmp;
    std::string report = tmp / "bugreport.txt";
};

struct SignalCase {
    int sig;
    const char* name;
};

class FatalSignalTest : public CrashReporterTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(FatalSignalTest, WritesReportWithReadableBacktraceAndDiesOfTheSameSignal) {
    if (TCrashReporter::SanitizerOwnsFatalSignals())
        GTEST_SKIP() << "the sanitizer reports fatal signals in this build";
    const int sig = GetParam().sig;
    // The block runs in a forked child that installs the reporter and must die of the very signal
    // it raised; the parent reads the report afterwards.
    EXPECT_EXIT(
        {
            TCrashReporter::SetBugReportFile(report);
            TCrashReporter::Install();
            crash_fixture::CrashInsideNamedFunction(sig);
        },
        ::testing::KilledBySignal(sig), "");
    const std::string text = ReadFile(report);
    // The reason line carries the signal's name, e.g. "reason      : SIGSEGV" for the first case.
    EXPECT_NE(text.find(std::string("reason      : ") + GetParam().name), std::string::npos) << text;
    EXPECT_NE(text.find("call stack:"), std::string::npos) << text;
    EXPECT_NE(text.find("crash_fixture::CrashInsideNamedFunction(int)"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignalTest,
                         ::testing::Values(SignalCase{SIGSEGV, "SIGSEGV"}, SignalCase{SIGFPE, "SIGFPE"},
                                           SignalCase{SIGABRT, "SIGABRT"}));

// In a sanitizer build the sanitizer keeps the fatal signals: its report names the faulty access,
// and no bug report competes with it.
TEST_F(CrashReporterTest, ASanitizerKeepsReportingFatalSignals) {
    if (!TCrashReporter::SanitizerOwnsFatalSignals()) GTEST_SKIP() << "built without a sanitizer";
    EXPECT_DEATH(
        {
            TCrashReporter::SetBugReportFile(report);
            TCrashReporter::Install();
            crash_fixture::CrashInsideNamedFunction(SIGSEGV);
        },
        "Sanitizer:DEADLYSIGNAL");
    // A missing file reads as empty, so this passes whether the file was never created or was
    // created empty.
    EXPECT_EQ(ReadFile(report), "");
}

TEST_F(CrashReporterTest, UnhandledExceptionIsReportedOnceWithItsText) {
    EXPECT_EXIT(
        {
            TCrashReporter::SetBugReportFile(report);
            TCrashReporter::Install();
            TCrashReporter::RaiseTestException();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const std::string text = ReadFile(report);
    EXPECT_NE(text.find("reason      : unhandled exception: Crash reporter test"), std::string::npos) << text;
    // abort() after the report must not add a second one.
    EXPECT_EQ(text.find("SIGABRT"), std::string::npos) << text;
}

TEST_F(CrashReporterTest, ExceptionEscapingAThreadIsReported) {
    EXPECT_EXIT(
        {
            TCrashReporter::SetBugReportFile(report);
            TCrashReporter::Install();
            std::thread([] { throw std::logic_error("worker lost its way"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_NE(ReadFile(report).find("unhandled exception: worker lost its way"), std::string::npos);
}

TEST_F(CrashReporterTest, FrozenMainThreadIsReportedOnceWithItsStack) {
    int argc = 1;
    char name[] = "diagnostics_crash_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TCrashReporter::SetBugReportFile(report);

    // The busy wait below returns early once the freeze text is in the report, so the reads after
    // it see that text unless the 30 s limit ran out.
    TFreezeWatchdog::Start(300);
    crash_fixture::BusyInsideNamedFunction(30000, report);  // no events processed: a freeze
    const std::string text = ReadFile(report);
    EXPECT_NE(text.find("Freeze detected: the main thread has not responded"), std::string::npos);
    EXPECT_NE(text.find("crash_fixture::BusyInsideNamedFunction"), std::string::npos) << text;
    // Exactly one freeze report has been written so far.
    EXPECT_EQ(TFreezeWatchdog::ReportCount(), 1);

    // Paused: a second freeze goes unreported.
    TFreezeWatchdog::PauseFreezeCheck(true);
    EXPECT_TRUE(TFreezeWatchdog::IsPaused());
    // The sleep blocks the main thread for 1200 ms without processing events, so the unchanged
    // count shows that the pause held.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(TFreezeWatchdog::ReportCount(), 1);
    // Stop ends the watchdog before app is destroyed at the end of the scope.
    TFreezeWatchdog::Stop();
}

}  // namespace
