#pragma once
// Last-resort reports: when the program dies of a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) or of an exception that nobody caught (std::terminate), a report with the signal or the
// exception's text and a backtrace (demangled function names) is appended to the bug-report file,
// then the program ends as it would have without us (same signal, so a core dump still happens).
//
// The error handler sets the file ("bugreport.txt" in the log folder); the handlers are installed
// the first time a file is set. Freeze detection (a main-thread watchdog) is in freeze_watchdog.h.

#include <string>

namespace ergolux {

class TCrashReporter {
public:
    // Sets the bug-report file and installs the handlers (once per process).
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
