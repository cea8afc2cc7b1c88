#include "diagnostics/error_handler.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "data/ini_document.h"
#include "data/replacing_file.h"
#include "diagnostics/crash_reporter.h"
#include "platform/system_info.h"

namespace fs = std::filesystem;

namespace ergolux {

namespace {

constexpr const char* kEol = "\r\n";
constexpr const char* kIniSection = "LogInformation";
constexpr int kBalloonMilliseconds = 5000;

const std::string kStars(80, '*');
const std::string kDashes(35, '-');

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);  // reentrant: no process-wide state is read or changed
    return local;
}

std::string Format(const char* format, const std::tm& t) {
    char buffer[64];
    const size_t n = std::strftime(buffer, sizeof buffer, format, &t);
    return std::string(buffer, n);
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Command-line parameters of this process, joined by ", ".
std::string CommandLineParameters() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) args.push_back(current);
    std::string joined;
    for (size_t i = 1; i < args.size(); ++i) {
        if (i > 1) joined += ", ";
        joined += args[i];
    }
    return joined.empty() ? std::string("(No params)") : joined;
}

const char* LevelWord(TReportLevel level) {
    switch (level) {
        case rlError:
            return "ERROR";
        case rlWarning:
            return "WARNING";
        case rlInformation:
            return "INFORMATION";
    }
    return "";
}

// Boolean ini values as the settings file has always held them: "1"/"0"; other integers count
// as true, anything unreadable keeps the default.
bool ParseIniBool(const std::string& value, bool fallback) {
    const std::string v = Trim(value);
    if (v == "0" || v == "false" || v == "False") return false;
    if (v == "true" || v == "True") return true;
    try {
        size_t used = 0;
        const long n = std::stol(v, &used);
        if (used == v.size()) return n != 0;
    } catch (...) {
    }
    return fallback;
}

}  // namespace

// One background thread that appends queued text to the log file. Opening the file is its first
// job, so a caller never waits for the disk; when the file cannot be opened everything queued,
// then and later, is dropped.
class TErrorHandler::Writer {
public:
    explicit Writer(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}

    ~Writer() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void Push(std::string text) {
        if (failed_.load(std::memory_order_relaxed)) return;
        try {
            std::lock_guard<std::mutex> guard(mutex_);
            queue_.push_back(std::move(text));
        } catch (const std::bad_alloc&) {
            return;  // out of memory: this line is lost, the program runs on
        }
        wake_.notify_one();
    }

    void Flush() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

private:
    void Run() noexcept {
        int fd = -1;
        try {
            std::error_code ec;
            fs::create_directories(fs::path(path_).parent_path(), ec);
            fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        } catch (...) {
            fd = -1;
        }
        if (fd < 0) failed_.store(true);

        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty() && stop_) break;
            // The writer allocates nothing: it logs the failures of a program that is short of
            // memory, and an allocation failing here would end the program.
            batch_.swap(queue_);
            busy_ = true;
            lock.unlock();
            if (fd >= 0) WriteBatch(fd, batch_);
            batch_.clear();
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
        lock.unlock();
        if (fd >= 0) ::close(fd);
        idle_.notify_all();
    }

    // Writes the lines with as few calls as it can (up to kLines a call), from a fixed array.
    static std::vector<std::string> Reserved() {
        std::vector<std::string> lines;
        lines.reserve(kReserved);
        return lines;
    }

    static void WriteBatch(int fd, const std::vector<std::string>& lines) {
        constexpr std::size_t kLines = 64;
        std::array<iovec, kLines> pieces{};
        auto next = lines.begin();
        while (next != lines.end()) {
            std::size_t count = 0;
            for (; next != lines.end() && count < kLines; ++next)
                if (!next->empty()) pieces[count++] = iovec{const_cast<char*>(next->data()), next->size()};
            if (!WriteAll(fd, pieces.data(), count)) return;  // disk full or gone: the lines are lost
        }
    }

    static bool WriteAll(int fd, iovec* piece, std::size_t count) {
        while (count > 0) {
            ssize_t n = ::writev(fd, piece, static_cast<int>(count));
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // Skips what was written: whole pieces, then the written part of the next one.
            auto written = static_cast<std::size_t>(n);
            while (count > 0 && written >= piece->iov_len) {
                written -= piece->iov_len;
                ++piece;
                --count;
            }
            if (count > 0) {
                piece->iov_base = static_cast<char*>(piece->iov_base) + written;
                piece->iov_len -= written;
            }
        }
        return true;
    }

    const std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    // Room for kReserved lines in each, made at the start: a program short of memory still logs
    // why (queueing and writing allocate nothing until that many lines wait).
    static constexpr std::size_t kReserved = 256;
    std::vector<std::string> queue_ = Reserved();
    std::vector<std::string> batch_ = Reserved();  // the writer's; swapped with queue_
    bool stop_ = false;
    bool busy_ = false;
    std::atomic<bool> failed_{false};
    std::thread thread_;  // last: starts after everything above exists
};

TErrorHandler::TErrorHandler() : TErrorHandler(SystemInfo().GetLocalAppDataFolder() + "/ErrorHandler") {}

TErrorHandler::TErrorHandler(std::string logFolder)
    : logFolder_(std::move(logFolder)), ini_(std::make_unique<IniDocument>(logFolder_ + "/ErrorHandler.ini")) {
    const std::tm now = LocalNow();
    startTimeText_ = Format("%d.%m.%Y %H:%M:%S", now);
    std::error_code ec;
    fs::create_directories(logFolder_, ec);
    LoadSettings();
    TCrashReporter::SetBugReportFile(logFolder_ + "/bugreport.txt");
}

TErrorHandler::~TErrorHandler() {
    std::unique_ptr<Writer> writer;
    {
        std::lock_guard<std::mutex> guard(startMutex_);
        if (logStarted_ && writer_) {
            try {
                writer_->Push(std::string(kEol) + BannerLine("<<<< Stop  " + SystemInfo().ExeFileName()) + kEol +
                              kStars + kEol + kEol);
            } catch (...) {
            }
        }
        writer = std::move(writer_);
    }
    writer.reset();  // drains the queue, closes the file, joins the thread
}

void TErrorHandler::LoadSettings() {
    // An unreadable file reads as an empty one: the defaults are written in its place.
    if (!ini_->ReadFile()) *ini_ = IniDocument(ini_->FileName());
    if (ini_->SectionExists(kIniSection)) {
        auto read = [this](const char* key, bool fallback) {
            const std::optional<std::string> value = ini_->Value(kIniSection, key);
            return value ? ParseIniBool(*value, fallback) : fallback;
        };
        logErrors_ = read("LogError", true);
        logWarnings_ = read("LogWarnings", false);
        logInformation_ = read("LogInformation", false);
        return;
    }
    SetLogErrors(true);
    SetLogWarnings(false);
    SetLogInformation(false);
}

void TErrorHandler::SaveFlag(const char* key, bool on) {
    // The window switches information lines on at every start: a flag the file already holds is
    // not written again (each write waits for the disk twice).
    if (const std::optional<std::string> stored = ini_->Value(kIniSection, key);
        stored && ParseIniBool(*stored, !on) == on)
        return;
    ini_->WriteBool(kIniSection, key, on);
    // The file has always had bare LF line ends; the document writes CR LF.
    std::string content = ini_->ToText();
    for (auto at = content.find("\r\n"); at != std::string::npos; at = content.find("\r\n", at)) content.erase(at, 1);
    // Written beside and renamed over, so a crash never leaves half a settings file. A flag that
    // cannot be saved only lasts until the program ends.
    try {
        TReplacingFile file(ini_->FileName());
        file.Write(content.data(), content.size());
        file.Commit();
    } catch (const std::exception&) {
    }
}

void TErrorHandler::SetLogErrors(bool on) {
    logErrors_ = on;
    SaveFlag("LogError", on);
}

void TErrorHandler::SetLogWarnings(bool on) {
    logWarnings_ = on;
    SaveFlag("LogWarnings", on);
}

void TErrorHandler::SetLogInformation(bool on) {
    logInformation_ = on;
    SaveFlag("LogInformation", on);
}

void TErrorHandler::BuildHeader() {
    const TSystem& sys = SystemInfo();
    auto line = [](const char* label, const std::string& value) {
        char padded[32];
        std::snprintf(padded, sizeof padded, "%-15s: ", label);
        return padded + value + kEol;
    };
    std::string block = std::string(">HEADER<") + kEol + kDashes + kEol;
    block += line("ProgramStart", startTimeText_);
    block += line("PCName", sys.ComputerName());
    block += line("OS", sys.OSName() + " " + sys.ServicePack());
    block += line("OS Platform", sys.GetOSPlatform());
    block += line("SWName", sys.GetApplicationTitle());
    block += line("SWVersion", sys.GetVersion());
    block += line("SWPlatform", sys.GetSWPlatform());
    block += line("PhysicalMemory", sys.PhysicalMemoryMB() + " MB");
    block += kDashes + kEol + ">DEVICE<" + kEol + kDashes + kEol;
    std::lock_guard<std::mutex> guard(startMutex_);
    systemHeader_ += block;
}

std::string TErrorHandler::BannerLine(const std::string& text) const {
    const std::string stamp = Format("%Y-%m-%d %H:%M:%S", LocalNow());
    const size_t used = text.size() + stamp.size();
    const size_t pad = used < 80 ? 80 - used : 1;
    return text + std::string(pad, ' ') + stamp;
}

void TErrorHandler::StartLog() {
    logStarted_ = true;
    writer_ = std::make_unique<Writer>(GetLogFileName());
    const TSystem& sys = SystemInfo();
    std::string header = kEol;
    header += kStars + kEol;
    header += BannerLine(">>>> Start " + sys.ExeFileName() + "  v " + GetExeFileVersion()) + kEol;
    header += std::string(11, ' ') + "From : " + sys.ExeFolder() + "/" + kEol;
    header += std::string(11, ' ') + "Prms : " + CommandLineParameters() + kEol;
    header += kEol;
    header += systemHeader_;
    header += kDashes + kEol;
    writer_->Push(std::move(header));
}

void TErrorHandler::WriteLine(std::string line) {
    line += kEol;
    std::lock_guard<std::mutex> guard(startMutex_);
    if (!logStarted_) StartLog();
    if (writer_) writer_->Push(std::move(line));
}

void TErrorHandler::LogError(TReportMode mode, const std::string& process, int code, const std::string& message,
                             const std::string& detail) noexcept {
    try {
        const std::string text = errorCodes_.ErrorText(code) + " " + message;
        if (mode != rmLogOnly) Report(rlError, mode, text);
        if (!logErrors_.load()) return;
        WriteLine(FormatLogTimeStamp() + "\tERROR\t\tProcess: " + process + "\t" + text + " " + detail);
    } catch (...) {
        // Reporting must never fail the caller; a line that cannot be built is lost.
    }
}

void TErrorHandler::LogInformation(TReportMode mode, const std::string& process, const std::string& message) noexcept {
    try {
        if (mode != rmLogOnly) Report(rlInformation, mode, message);
        if (!logInformation_.load()) return;
        WriteLine(FormatLogTimeStamp() + "\tINFORMATION\tProcess: " + process + "\t" + message);
    } catch (...) {
    }
}

namespace {
// Depth of balloon hooks running on this thread: a hook that replaces the hook must not wait for
// itself to return.
thread_local int t_balloonDepth = 0;
}  // namespace

void TErrorHandler::Report(TReportLevel level, TReportMode mode, const std::string& text) noexcept {
    std::string failure;
    std::shared_ptr<const BalloonHook> balloon;
    try {
        std::lock_guard<std::mutex> guard(lock_);
        switch (mode) {
            case rmLevelList:
                (level == rlError ? errorList_ : level == rlWarning ? warningList_ : informationList_).push_back(text);
                break;
            case rmListOne:
                listOne_.push_back(text);
                break;
            case rmListTwo:
                listTwo_.push_back(text);
                break;
            case rmBalloon:
                balloon = balloon_;
                break;
            case rmLogOnly:
                break;
        }
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "Unknown exception";
    }
    // The hook runs outside the lock: it may report or read the lists itself, and a slow hook
    // must not hold up the other threads' reports.
    if (balloon && *balloon) {
        ++t_balloonDepth;
        try {
            (*balloon)(LevelWord(level), text, kBalloonMilliseconds);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "Unknown exception";
        }
        --t_balloonDepth;
    }
    if (balloon) {
        std::lock_guard<std::mutex> guard(lock_);
        balloon.reset();
        balloonReleased_.notify_all();
    }
    if (failure.empty()) return;
    try {
        if (logErrors_.load()) WriteLine(FormatLogTimeStamp() + "\tERROR\t\tProcess: TErrorHandler\t" + failure + " ");
    } catch (...) {
    }
}

void TErrorHandler::SetBalloonHook(BalloonHook hook) {
    std::unique_lock<std::mutex> guard(lock_);
    std::shared_ptr<const BalloonHook> old =
        std::exchange(balloon_, std::make_shared<const BalloonHook>(std::move(hook)));
    // Once this returns, the old hook is not running anywhere (the GUI clears it before its
    // windows go): wait for the calls of it on other threads. Copies of it are made and released
    // under the lock only, so its use count is exact here.
    if (old && t_balloonDepth == 0) balloonReleased_.wait(guard, [&] { return old.use_count() == 1; });
}

std::vector<std::string> TErrorHandler::LevelList(TReportLevel level) const {
    std::lock_guard<std::mutex> guard(lock_);
    return level == rlError ? errorList_ : level == rlWarning ? warningList_ : informationList_;
}

std::vector<std::string> TErrorHandler::ListOne() const {
    std::lock_guard<std::mutex> guard(lock_);
    return listOne_;
}

std::vector<std::string> TErrorHandler::ListTwo() const {
    std::lock_guard<std::mutex> guard(lock_);
    return listTwo_;
}

void TErrorHandler::Flush() {
    Writer* writer = nullptr;
    {
        std::lock_guard<std::mutex> guard(startMutex_);
        writer = writer_.get();
    }
    if (writer) writer->Flush();
}

std::string TErrorHandler::FormatLogTimeStamp() { return Format("%d.%m.%Y %H:%M:%S", LocalNow()); }

TErrorHandler& ErrorHandler() {
    static TErrorHandler instance;
    return instance;
}

}  // namespace ergolux
