#pragma once
// The one place through which the application reports what went wrong and, when wanted, what it
// is doing. Lines go to "Errorlog.log" in the log folder (program data folder + "/ErrorHandler");
// "ErrorHandler.ini" beside it says which kinds of report are written.
//
//   ErrorHandler().LogError(rmLogOnly, "TErgoluxModel_Main", 501, e.what(), "");
//   ErrorHandler().LogInformation(rmLogOnly, "TErgoluxModel", "Connect <...>");
//
// Threads: LogError and LogInformation may be called from any thread at any time. They build the
// line in the calling thread and hand it to one background writer thread; a caller never waits
// for the disk, and lines of several threads are never interleaved. Nothing here throws to the
// caller and nothing opens a dialog. When the log file cannot be created or opened, logging stays
// off for the rest of the run and reports are dropped silently.
// The flag setters, BuildHeader and SetBalloonHook belong to the GUI thread.
//
// Lines end in CR LF; text is UTF-8.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/error_codes.h"

namespace ergolux {

class IniDocument;

enum TReportLevel : std::uint8_t { rlError = 0, rlWarning = 1, rlInformation = 2 };

// What happens with a report besides the log file.
enum TReportMode : std::uint8_t {
    rmLevelList = 0,  // appended to the in-memory list of its level
    rmListOne = 1,    // appended to the first further list
    rmBalloon = 2,    // shown as a balloon at the mouse cursor for 5000 ms (through the hook)
    rmListTwo = 3,    // appended to the second further list
    rmLogOnly = 4,    // log file only: what the system's own reports use
};

// Shows a balloon: header ("ERROR", "INFORMATION"), body, visible time in milliseconds. The GUI
// sets it once it has a window (and clears it before its windows are gone); without a hook a
// balloon report shows nothing. Called on the reporting thread, outside the handler's lock (it may
// report itself): the GUI's hook hands the text to the GUI thread (a queued call) and returns.
// SetBalloonHook returns only when no other thread runs the hook it replaced.
using BalloonHook = std::function<void(const std::string& header, const std::string& body, int milliseconds)>;

class TErrorHandler {
public:
    // Log folder = SystemInfo().GetLocalAppDataFolder() + "/ErrorHandler".
    TErrorHandler();
    // Log folder given (tests, tools). Created with its parents when missing.
    explicit TErrorHandler(std::string logFolder);
    // Queues the stop banner when logging had started, then lets the writer drain and close.
    ~TErrorHandler();

    TErrorHandler(const TErrorHandler&) = delete;
    TErrorHandler& operator=(const TErrorHandler&) = delete;

    // ERROR line: "<stamp>\tERROR\t\tProcess: <process>\t<ErrorText(code)> <message> <detail>".
    void LogError(TReportMode mode, const std::string& process, int code, const std::string& message,
                  const std::string& detail = std::string()) noexcept;
    // INFORMATION line: "<stamp>\tINFORMATION\tProcess: <process>\t<message>".
    void LogInformation(TReportMode mode, const std::string& process, const std::string& message) noexcept;

    // Set a flag, store it in ErrorHandler.ini (section LogInformation) and save the file at once.
    void SetLogErrors(bool on);
    void SetLogWarnings(bool on);
    void SetLogInformation(bool on);
    bool LogErrors() const { return logErrors_.load(); }
    bool LogWarnings() const { return logWarnings_.load(); }
    bool LogInformationOn() const { return logInformation_.load(); }

    // Adds the system's header block (start time, computer, OS, version, memory) to the start
    // banner. It appears in the file when called before the first line is written.
    void BuildHeader();

    std::string GetLogFolder() const { return logFolder_; }
    std::string GetLogFolderWithDelimiter() const { return logFolder_ + "/"; }
    std::string GetLogFileName() const { return logFolder_ + "/Errorlog.log"; }

    void SetBalloonHook(BalloonHook hook);

    // Contents of the in-memory lists (modes 0, 1 and 3).
    std::vector<std::string> LevelList(TReportLevel level) const;
    std::vector<std::string> ListOne() const;
    std::vector<std::string> ListTwo() const;

    // Blocks until every line handed over so far has been written (or dropped). For shutdown
    // paths and tests; reporting itself never needs it.
    void Flush();

    // "dd.mm.yyyy hh:mm:ss" of the current local time, built without shared state.
    static std::string FormatLogTimeStamp();

private:
    class Writer;

    void Report(TReportLevel level, TReportMode mode, const std::string& text) noexcept;
    void WriteLine(std::string line);
    void StartLog();
    void SaveFlag(const char* key, bool on);
    void LoadSettings();
    std::string BannerLine(const std::string& text) const;

    const std::string logFolder_;
    std::atomic<bool> logErrors_{true};
    std::atomic<bool> logInformation_{false};
    std::atomic<bool> logWarnings_{false};
    bool logStarted_ = false;  // guarded by startMutex_
    TErrorCodes errorCodes_;
    std::unique_ptr<IniDocument> ini_;  // ErrorHandler.ini, held in memory for the whole run
    std::string startTimeText_;         // "dd.mm.yyyy hh:mm:ss" of creation
    std::string systemHeader_;          // guarded by startMutex_

    mutable std::mutex lock_;  // guards the lists and the balloon hook
    std::shared_ptr<const BalloonHook> balloon_;
    std::condition_variable balloonReleased_;  // a copy of the hook was released
    std::vector<std::string> errorList_, warningList_, informationList_, listOne_, listTwo_;

    std::mutex startMutex_;
    std::unique_ptr<Writer> writer_;
};

// The global instance, created on first use (after SystemInfo()).
TErrorHandler& ErrorHandler();

}  // namespace ergolux
