#pragma once
// Last-resort reports: when the program dies of a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) or of an exception that nobody caught (std::terminate), a report with the signal or the
// exception's text and a backtrace (demangled function names) is appended to the bug-report file,
// then the program ends as it would have without us (same signal, so a core dump still happens).
//
// Installing the handlers is one explicit call that each program makes at the start of main(),
// before it starts other threads:
//
//     int main(int argc, char** argv) {
//         ergolux::TCrashReporter::Install();
//         ...
//
// Nothing else installs them: creating the error handler only names the file ("bugreport.txt" in
// the log folder), so a program that uses the application's libraries without calling Install (a
// test, a tool) keeps the signal handlers it has. In a program built with a sanitizer, Install
// leaves the fatal signals to the sanitizer, whose report says more (the faulty access, where the
// memory came from), and only takes std::terminate. Freeze detection (a main-thread watchdog) is
// in freeze_watchdog.h.

#include <string>

namespace ergolux {

class TCrashReporter {
public:
    // Installs the handlers of the fatal signals (unless a sanitizer owns them) and of
    // std::terminate; the first call does, later calls do nothing. Until a bug-report file is
    // set, a crash is only passed on.
    static void Install();
    // Whether the process runs with a sanitizer's runtime, which reports fatal signals itself.
    static bool SanitizerOwnsFatalSignals();
    // Sets the bug-report file; installs nothing.
    static void SetBugReportFile(const std::string& path);
    static std::string BugReportFile();

    // Appends a report with the given headline and the calling thread's backtrace. Used by the
    // freeze watchdog; usable by anyone who wants a report without dying.
    static void WriteBugReport(const std::string& headline);
    // The same with a backtrace taken elsewhere (another thread's frames from backtrace()).
    static void WriteBugReport(const std::string& headline, void* const* frames, int count);

    // Throws an exception that nothing can catch, so the crash report path can be tried from the
    // options dialog. Never returns.
    [[noreturn]] static void RaiseTestException();
};

}  // namespace ergolux
