#include "diagnostics/crash_reporter.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/system_info.h"

namespace ergolux {

namespace {

constexpr int kMaxFrames = 64;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The path lives in a fixed buffer so the signal handler reads it without allocating.
char g_reportPath[4096] = {};
std::mutex g_pathMutex;
std::atomic<bool> g_installed{false};
// Set once a report for the dying process has been written, so abort() after a terminate report
// does not write a second one.
std::atomic<bool> g_dying{false};
std::terminate_handler g_previousTerminate = nullptr;
// Facts copied at installation, so that the handler only copies bytes.
char g_program[512] = {};

void WriteRaw(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Decimal without allocation.
void WriteNumber(int fd, long long value) {
    char buffer[24];
    int i = sizeof buffer - 1;
    buffer[i] = '\0';
    const bool negative = value < 0;
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        buffer[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && i > 1);
    if (negative) buffer[--i] = '-';
    WriteRaw(fd, buffer + i);
}

void WriteTwoDigits(int fd, int value, const char* after) {
    const char text[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10), 0};
    WriteRaw(fd, text);
    WriteRaw(fd, after);
}

// "yyyy-mm-dd hh:mm:ss" by arithmetic alone: localtime and strftime are not async-signal-safe.
void WriteUtcTime(int fd, long long seconds) {
    long long days = seconds / 86400;
    const long long rest = seconds % 86400;
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    days += 719468;
    const long long era = days / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const long long year = yoe + era * 400 + (month <= 2);
    WriteNumber(fd, year);
    WriteRaw(fd, "-");
    WriteTwoDigits(fd, month, "-");
    WriteTwoDigits(fd, day, " ");
    WriteTwoDigits(fd, static_cast<int>(rest / 3600), ":");
    WriteTwoDigits(fd, static_cast<int>(rest / 60 % 60), ":");
    WriteTwoDigits(fd, static_cast<int>(rest % 60), "");
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV (segmentation fault)";
        case SIGBUS:
            return "SIGBUS (bus error)";
        case SIGFPE:
            return "SIGFPE (arithmetic error)";
        case SIGILL:
            return "SIGILL (illegal instruction)";
        case SIGABRT:
            return "SIGABRT (abort)";
        default:
            return "signal";
    }
}

int OpenReport() {
    if (g_reportPath[0] == '\0') return -1;
    return ::open(g_reportPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// Only async-signal-safe calls: time, write, getpid.
void WriteHead(int fd, const char* headline) {
    WriteRaw(fd, "\n================================================================================\n");
    WriteRaw(fd, "Bug report\n");
    WriteRaw(fd, "program     : ");
    WriteRaw(fd, g_program);
    WriteRaw(fd, "\nprocess id  : ");
    WriteNumber(fd, getpid());
    WriteRaw(fd, "\ntime (UTC)  : ");
    WriteUtcTime(fd, static_cast<long long>(std::time(nullptr)));
    WriteRaw(fd, "\nreason      : ");
    WriteRaw(fd, headline);
    WriteRaw(fd, "\n");
}

// "module(mangled+0x1f) [0x...]" becomes "module: demangled +0x1f [0x...]".
std::string Readable(const char* symbol) {
    std::string line = symbol;
    const auto open = line.find('(');
    const auto plus = line.find('+', open == std::string::npos ? 0 : open);
    const auto close = line.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos || plus == std::string::npos || plus > close ||
        plus == open + 1)
        return line;
    const std::string mangled = line.substr(open + 1, plus - open - 1);
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    return line.substr(0, open) + ": " + name + " " + line.substr(plus, close - plus) + line.substr(close + 1);
}

// Demangling allocates; this runs after the raw frames are on disk, so a heap broken by the crash
// costs only the readable copy.
void WriteReadableFrames(int fd, void* const* frames, int count) {
    char** symbols = backtrace_symbols(frames, count);
    if (!symbols) return;
    WriteRaw(fd, "call stack:\n");
    for (int i = 0; i < count; ++i) {
        const std::string line = "  #" + std::to_string(i) + "  " + Readable(symbols[i]) + "\n";
        WriteRaw(fd, line.c_str());
    }
    std::free(symbols);
}

void SignalHandler(int sig, siginfo_t* info, void*) {
    if (!g_dying.exchange(true)) {
        const int fd = OpenReport();
        if (fd >= 0) {
            WriteHead(fd, SignalName(sig));
            if (info && (sig == SIGSEGV || sig == SIGBUS)) {
                WriteRaw(fd, "fault address: ");
                char hex[32];
                const auto addr = reinterpret_cast<unsigned long long>(info->si_addr);
                // Hex by hand: snprintf is not async-signal-safe.
                int i = sizeof hex - 1;
                hex[i] = '\0';
                unsigned long long v = addr;
                do {
                    hex[--i] = "0123456789abcdef"[v & 15];
                    v >>= 4;
                } while (v && i > 2);
                hex[--i] = 'x';
                hex[--i] = '0';
                WriteRaw(fd, hex + i);
                WriteRaw(fd, "\n");
            }
            void* frames[kMaxFrames];
            const int count = backtrace(frames, kMaxFrames);
            WriteRaw(fd, "raw frames:\n");
            backtrace_symbols_fd(frames, count, fd);
            // Should the heap be the casualty, the alarm ends a hung demangling.
            alarm(5);
            WriteReadableFrames(fd, frames, count);
            ::close(fd);
        }
    }
    // Die of the same signal, as if nobody had been watching.
    signal(sig, SIG_DFL);
    raise(sig);
}

void TerminateHandler() {
    std::string headline = "unhandled exception";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            headline += ": ";
            headline += e.what();
        } catch (...) {
            headline += " of unknown type";
        }
    } else {
        headline = "std::terminate called without an active exception";
    }
    if (!g_dying.exchange(true)) TCrashReporter::WriteBugReport(headline);
    signal(SIGABRT, SIG_DFL);
    std::abort();
}

void InstallHandlers() {
    // backtrace() loads libgcc on its first call; do it now, not inside a signal handler.
    void* frames[2];
    backtrace(frames, 2);

    const std::string program =
        SystemInfo().ExeFolder() + "/" + SystemInfo().ExeFileName() + "  v " + GetExeFileVersion();
    std::snprintf(g_program, sizeof g_program, "%s", program.c_str());

    // Nobody reports an exception that escapes: this handler stays in every build.
    g_previousTerminate = std::set_terminate(TerminateHandler);
    if (TCrashReporter::SanitizerOwnsFatalSignals()) return;

    // A separate stack lets the handler run after a stack overflow of the main thread.
    static char alternateStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alternateStack;
    ss.ss_size = sizeof alternateStack;
    sigaltstack(&ss, nullptr);

    struct sigaction action {};
    action.sa_sigaction = SignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);
}

}  // namespace

// Every sanitizer runtime (address, thread, undefined behaviour) defines it; a program without
// one leaves the weak reference null.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

bool TCrashReporter::SanitizerOwnsFatalSignals() { return &__sanitizer_set_death_callback != nullptr; }

void TCrashReporter::Install() {
    if (!g_installed.exchange(true)) InstallHandlers();
}

void TCrashReporter::SetBugReportFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_pathMutex);
    std::snprintf(g_reportPath, sizeof g_reportPath, "%s", path.c_str());
}

std::string TCrashReporter::BugReportFile() {
    std::lock_guard<std::mutex> guard(g_pathMutex);
    return g_reportPath;
}

void TCrashReporter::WriteBugReport(const std::string& headline) {
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    WriteBugReport(headline, frames, count);
}

void TCrashReporter::WriteBugReport(const std::string& headline, void* const* frames, int count) {
    std::lock_guard<std::mutex> guard(g_pathMutex);
    const int fd = OpenReport();
    if (fd < 0) return;
    WriteHead(fd, headline.c_str());
    if (count > 0) WriteReadableFrames(fd, frames, count);
    ::close(fd);
}

namespace {
// noexcept turns the throw into std::terminate with the exception still current: exactly the
// unhandled exception this test is about, so the compiler's warning about it is silenced here.
#pragma GCC diagnostic push
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wexceptions"
#else
#pragma GCC diagnostic ignored "-Wterminate"
#endif
void ThrowPastEveryHandler() noexcept {
    throw std::runtime_error("Crash reporter test: an exception that nothing handles");
}
#pragma GCC diagnostic pop
}  // namespace

void TCrashReporter::RaiseTestException() {
    ThrowPastEveryHandler();
    std::abort();  // not reached
}

}  // namespace ergolux
