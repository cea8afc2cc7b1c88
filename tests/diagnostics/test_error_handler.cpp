/*
 * Exercises the error handler against its files in a private folder: an ini file holding three
 * on/off switches, and a log file in which each reported line carries a 19-character time stamp
 * and a CR LF ending, framed by a start banner, an optional header block and a stop banner. Most
 * cases create a handler, report through it, let it go out of scope so that the stop banner is
 * written, and then compare the log line by line. Others cover the report modes that fill
 * in-memory lists, the balloon hook and the global instance.
 */
#include "diagnostics/error_handler.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <future>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "diagnostics/crash_reporter.h"
#include "platform/system_info.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using namespace ergolux;
using ergolux::test::ReadFile;
using ergolux::test::TempFolder;
using ergolux::test::WriteFile;

namespace {

// Matches the log's time stamp: two, two and four digits joined by dots, a space, then a time with
// seconds, which is 19 characters in all. That width is cut off before the line bodies are
// compared.
const std::string kStamp = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)";

// Lines of a log file, each without its CR LF; fails the test on a bare LF.
std::vector<std::string> Lines(const std::string& text) {
    // Splits at each CR LF. Text that ends in CR LF gives no trailing empty entry, while leftover
    // text, such as the "b" of "a\r\nb", fails the test, as does a bare LF inside a line.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text after the last CR LF: " << text.substr(start);
            break;
        }
        const std::string line = text.substr(start, end - start);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// The test program's own parameters, as the banner should list them.
std::string ParametersOfThisProcess() {
    // /proc/self/cmdline holds the arguments separated by NUL bytes. The first entry, the program
    // name, is skipped and the rest are joined with ", ", so "prog\0-x\0-y\0" gives "-x, -y" and a
    // bare "prog\0" gives "(No params)".
    std::string all = ReadFile("/proc/self/cmdline"), joined;
    std::vector<std::string> args;
    std::stringstream in(all);
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    for (size_t i = 1; i < args.size(); ++i) joined += (i > 1 ? ", " : "") + args[i];
    return joined.empty() ? "(No params)" : joined;
}

class ErrorHandlerTest : public ::testing::Test {
protected:
    TempFolder tmp;
    // The folder does not exist yet; the first case reads the ini right after construction, so
    // constructing the handler must create it.
    std::string folder = tmp / "data/ErrorHandler";
    std::string Ini() { return ReadFile(folder + "/ErrorHandler.ini"); }
    std::string Log() { return ReadFile(folder + "/Errorlog.log"); }
};

TEST_F(ErrorHandlerTest, FreshSystemGetsDefaultIniAndTheStartSwitchesInformationOn) {
    {
        TErrorHandler handler(folder);
        // Default switches: errors on, warnings and information off, written with LF ends and a
        // blank line after the section.
        EXPECT_EQ(Ini(), "[LogInformation]\nLogError=1\nLogWarnings=0\nLogInformation=0\n\n");
        EXPECT_TRUE(handler.LogErrors());
        EXPECT_FALSE(handler.LogInformationOn());
        handler.SetLogInformation(true);
        EXPECT_EQ(Ini(), "[LogInformation]\nLogError=1\nLogWarnings=0\nLogInformation=1\n\n");
    }
    // The first handler is gone by now, so this one sees only what was stored in the file.
    TErrorHandler again(folder);
    EXPECT_TRUE(again.LogInformationOn());
    EXPECT_FALSE(again.LogWarnings());
}

// Only a program's own call installs the crash handler: creating the error handler names the
// bug-report file and leaves the process's signal handlers and terminate handler as they were.
TEST_F(ErrorHandlerTest, CreatingItInstallsNoCrashHandler) {
    const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    auto handlers = [&] {
        std::vector<void*> found;
        for (int sig : fatalSignals) {
            struct sigaction action {};
            // A null new action makes sigaction only read the current disposition, without
            // changing it.
            sigaction(sig, nullptr, &action);
            found.push_back(reinterpret_cast<void*>(action.sa_sigaction));
        }
        return found;
    };
    const std::vector<void*> before = handlers();
    const std::terminate_handler terminateBefore = std::get_terminate();
    {
        TErrorHandler handler(folder);
        handler.LogError(rmLogOnly, "T", 8, "written");
        handler.Flush();
        // Constructing the handler points the bug-report file into its own folder.
        EXPECT_EQ(TCrashReporter::BugReportFile(), folder + "/bugreport.txt");
    }
    EXPECT_EQ(handlers(), before);
    EXPECT_EQ(std::get_terminate(), terminateBefore);
}

TEST_F(ErrorHandlerTest, ExistingIniIsReadAndItsOtherContentKept) {
    fs::create_directories(folder);
    // CR LF input with a foreign section first. The expected rewrite below shows LF ends, a blank
    // line after each section, the foreign section kept and the missing LogInformation key still
    // absent.
    WriteFile(folder + "/ErrorHandler.ini",
              "[Other]\r\nKeep=me\r\n[LogInformation]\r\nLogError=0\r\nLogWarnings=1\r\n");
    TErrorHandler handler(folder);
    EXPECT_FALSE(handler.LogErrors());
    EXPECT_TRUE(handler.LogWarnings());
    EXPECT_FALSE(handler.LogInformationOn());  // missing key: default
    handler.SetLogErrors(true);
    EXPECT_EQ(Ini(), "[Other]\nKeep=me\n\n[LogInformation]\nLogError=1\nLogWarnings=1\n\n");
}

// The window switches information lines on at every start: a flag the file holds already leaves
// the file as it is (here its CR LF line ends show that it was not written again).
TEST_F(ErrorHandlerTest, FlagAlreadyStoredIsNotWrittenAgain) {
    fs::create_directories(folder);
    const std::string stored = "[LogInformation]\r\nLogError=1\r\nLogWarnings=0\r\nLogInformation=1\r\n";
    WriteFile(folder + "/ErrorHandler.ini", stored);
    TErrorHandler handler(folder);
    handler.SetLogInformation(true);
    handler.SetLogErrors(true);
    EXPECT_EQ(Ini(), stored);
    handler.SetLogInformation(false);
    // A real change rewrites the whole file with LF ends and all three keys.
    EXPECT_EQ(Ini(), "[LogInformation]\nLogError=1\nLogWarnings=0\nLogInformation=0\n\n");
    EXPECT_FALSE(handler.LogInformationOn());
}

TEST_F(ErrorHandlerTest, LinesAreLaidOutByteForByte) {
    {
        TErrorHandler handler(folder);
        handler.SetLogInformation(true);
        // Layout: stamp, tab, kind, tab(s), "Process: " and the name, tab, the code's text, a
        // space, the message, a space and the detail. Without a detail, the line ends in that last
        // space.
        handler.LogError(rmLogOnly, "TErgoluxModel_Main", 501, "disk full");
        handler.LogError(rmLogOnly, "TSorvikDevice", 9, "libsorvik.so", "");
        // Code 5000 has no entry, so the code's text already ends in a space and a second one
        // follows: "Errorcode: 5000  odd".
        handler.LogError(rmLogOnly, "TResourceThread", 5000, "odd", "detail text");
        // Information lines have one tab after the kind, where error lines have two, and carry no
        // code text.
        handler.LogInformation(rmLogOnly, "TDisplayThread", "Step                           <a b.kiv>");
        handler.Flush();
    }
    const auto lines = Lines(Log());
    const std::vector<std::string> expected = {
        "\tERROR\t\tProcess: TErgoluxModel_Main\tErrorcode: 501 actSaveExecute disk full ",
        "\tERROR\t\tProcess: TSorvikDevice\tErrorcode: 9 Failed to load library. libsorvik.so ",
        "\tERROR\t\tProcess: TResourceThread\tErrorcode: 5000  odd detail text",
        "\tINFORMATION\tProcess: TDisplayThread\tStep                           <a b.kiv>",
    };
    // Banner with separator (7 lines), the lines, then the stop banner (4 lines).
    ASSERT_EQ(lines.size(), 7 + expected.size() + 4);
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& line = lines[7 + i];
        // The first 19 characters are the time stamp matched by kStamp; the rest must equal the
        // expected body exactly.
        ASSERT_GE(line.size(), 19u);
        EXPECT_TRUE(std::regex_match(line.substr(0, 19), std::regex(kStamp))) << line;
        EXPECT_EQ(line.substr(19), expected[i]);
    }
}

TEST_F(ErrorHandlerTest, StartBannerHeaderBlockAndStopBanner) {
    const TSystem& sys = SystemInfo();
    {
        TErrorHandler handler(folder);
        handler.SetLogInformation(true);
        handler.BuildHeader();
        handler.LogInformation(rmLogOnly, "T", "first");
    }
    const auto lines = Lines(Log());
    // Six banner lines, thirteen header-block lines (indexes 6 to 18), the separator, one
    // information line and four stop lines: 25 in all.
    ASSERT_EQ(lines.size(), 6u + 13u + 1u + 1u + 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], std::string(80, '*'));
    const std::string start = ">>>> Start " + sys.ExeFileName() + "  v " + GetExeFileVersion();
    EXPECT_EQ(lines[2].size(), 80u);
    EXPECT_EQ(lines[2].substr(0, start.size()), start);
    // The start line is padded to 80 columns, and its date and time, 19 characters, start at
    // column 61 (61 + 19 = 80).
    EXPECT_TRUE(std::regex_match(lines[2].substr(61), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    // The program's folder is listed with a trailing slash.
    EXPECT_EQ(lines[3], "           From : " + sys.ExeFolder() + "/");
    EXPECT_EQ(lines[4], "           Prms : " + ParametersOfThisProcess());
    EXPECT_EQ(lines[5], "");
    const std::string dashes(35, '-');
    EXPECT_EQ(lines[6], ">HEADER<");
    EXPECT_EQ(lines[7], dashes);
    EXPECT_TRUE(std::regex_match(lines[8], std::regex("ProgramStart   : " + kStamp)));
    EXPECT_EQ(lines[9], "PCName         : " + sys.ComputerName());
    EXPECT_EQ(lines[10], "OS             : " + sys.OSName() + " " + sys.ServicePack());
    EXPECT_EQ(lines[11], "OS Platform    : " + sys.GetOSPlatform());
    EXPECT_EQ(lines[12], "SWName         : Ergolux");
    EXPECT_EQ(lines[13], "SWVersion      : " + sys.GetVersion());
    EXPECT_EQ(lines[14], "SWPlatform     : " + sys.GetSWPlatform());
    EXPECT_EQ(lines[15], "PhysicalMemory : " + sys.PhysicalMemoryMB() + " MB");
    EXPECT_EQ(lines[16], dashes);
    EXPECT_EQ(lines[17], ">DEVICE<");
    EXPECT_EQ(lines[18], dashes);
    EXPECT_EQ(lines[19], dashes);  // the start header's own separator
    EXPECT_NE(lines[20].find("\tINFORMATION\tProcess: T\tfirst"), std::string::npos);
    EXPECT_EQ(lines[21], "");
    // Two spaces follow "Stop", and this line is padded to 80 columns like the start line.
    const std::string stop = "<<<< Stop  " + sys.ExeFileName();
    EXPECT_EQ(lines[22].size(), 80u);
    EXPECT_EQ(lines[22].substr(0, stop.size()), stop);
    EXPECT_EQ(lines[23], std::string(80, '*'));
    EXPECT_EQ(lines[24], "");
}

TEST_F(ErrorHandlerTest, SecondRunAppendsASecondBannerWithoutHeaderBlock) {
    for (int run = 0; run < 2; ++run) {
        // BuildHeader is not called, so neither run writes a header block; each handler appends
        // its own start banner to the same log.
        TErrorHandler handler(folder);
        handler.LogError(rmLogOnly, "T", 2, "run " + std::to_string(run));
    }
    const std::string log = Log();
    EXPECT_NE(log.find("run 0"), std::string::npos);
    EXPECT_NE(log.find("run 1"), std::string::npos);
    EXPECT_EQ(log.find(">HEADER<"), std::string::npos);
    size_t starts = 0;
    for (size_t p = log.find(">>>> Start "); p != std::string::npos; p = log.find(">>>> Start ", p + 1)) ++starts;
    EXPECT_EQ(starts, 2u);
    // Without the header block the banner's empty line is followed by the separator.
    EXPECT_NE(log.find(ParametersOfThisProcess() + "\r\n\r\n" + std::string(35, '-') + "\r\n"), std::string::npos);
}

TEST_F(ErrorHandlerTest, SwitchedOffKindsWriteNothingAndCreateNoFile) {
    {
        TErrorHandler handler(folder);
        handler.SetLogErrors(false);
        handler.LogError(rmLogOnly, "T", 2, "dropped");
        handler.LogInformation(rmLogOnly, "T", "dropped too");  // information is off by default
        handler.Flush();
    }
    // Nothing was logged, so not even the banners reached a file.
    EXPECT_FALSE(fs::exists(folder + "/Errorlog.log"));
}

TEST_F(ErrorHandlerTest, LinesOfTwoThreadsAreWholeAndInOrder) {
    // With 3000 lines per thread, interleaving is likely. Each thread's numbers must still appear
    // in order from 0 to 2999, and every line must match one pattern as a whole.
    constexpr int kPerThread = 3000;
    {
        TErrorHandler handler(folder);
        handler.SetLogInformation(true);
        auto work = [&handler](const std::string& name, bool errors) {
            for (int i = 0; i < kPerThread; ++i) {
                if (errors)
                    handler.LogError(rmLogOnly, name, 543, std::to_string(i), "");
                else
                    handler.LogInformation(rmLogOnly, name, std::to_string(i));
            }
        };
        std::thread a(work, "TDisplayThread", true);
        std::thread b(work, "TErgoluxModel_Main", false);
        a.join();
        b.join();
    }
    const std::regex errorLine(kStamp + "\tERROR\t\tProcess: TDisplayThread\tErrorcode: 543 Execute (\\d+) ");
    const std::regex infoLine(kStamp + "\tINFORMATION\tProcess: TErgoluxModel_Main\t(\\d+)");
    int nextError = 0, nextInfo = 0;
    const auto lines = Lines(Log());
    // Skips the seven start lines and stops before the four stop lines.
    for (size_t i = 7; i + 4 < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, errorLine)) {
            EXPECT_EQ(std::stoi(m[1]), nextError++);
        } else if (std::regex_match(lines[i], m, infoLine)) {
            EXPECT_EQ(std::stoi(m[1]), nextInfo++);
        } else {
            ADD_FAILURE() << "broken line " << i << ": " << lines[i];
        }
    }
    EXPECT_EQ(nextError, kPerThread);
    EXPECT_EQ(nextInfo, kPerThread);
}

TEST_F(ErrorHandlerTest, UnwritableLogTurnsLoggingOffSilently) {
    // A folder where the log file should be: the file cannot be opened, even by root.
    fs::create_directories(folder + "/Errorlog.log");
    {
        TErrorHandler handler(folder);
        // Many lines and then a flush: the write failure must not escape as an exception, and the
        // folder in the log file's place stays as it is.
        for (int i = 0; i < 1000; ++i) handler.LogError(rmLogOnly, "T", 8, "lost");
        handler.Flush();
        handler.LogError(rmLogOnly, "T", 8, "lost after the failure");
        handler.Flush();
    }
    EXPECT_TRUE(fs::is_directory(folder + "/Errorlog.log"));

    // A log folder below a plain file cannot even be created.
    WriteFile(tmp / "plain", "x");
    // create_directories cannot make a folder below a plain file, yet construction must not throw.
    TErrorHandler blocked(tmp / "plain/ErrorHandler");
    blocked.LogError(rmLogOnly, "T", 8, "lost");
    blocked.Flush();
    // The failure leaves the stored switch as it was: LogErrors() still reads true.
    EXPECT_TRUE(blocked.LogErrors());
}

struct ModeCase {
    TReportMode mode;
    bool error;        // LogError, else LogInformation
    const char* list;  // "error", "information", "one", "two", or "" for none
};

class ReportModeTest : public ErrorHandlerTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ReportModeTest, PutsTheTextInItsListOnly) {
    TErrorHandler handler(folder);
    int balloons = 0;
    // No case uses the balloon mode, so the hook must never run.
    handler.SetBalloonHook([&](const std::string&, const std::string&, int) { ++balloons; });
    const ModeCase c = GetParam();
    if (c.error)
        handler.LogError(c.mode, "T", 9, "libsorvik.so");
    else
        handler.LogInformation(c.mode, "T", "hello");
    // The list entry is the code's text, a space and the message, without the trailing space that
    // the log line gets.
    const std::string text = c.error ? "Errorcode: 9 Failed to load library. libsorvik.so" : "hello";
    const std::string list = c.list;
    auto expect = [&](const std::vector<std::string>& got, const std::string& name) {
        EXPECT_EQ(got, list == name ? std::vector<std::string>{text} : std::vector<std::string>{}) << name;
    };
    expect(handler.LevelList(rlError), "error");
    expect(handler.LevelList(rlInformation), "information");
    // No case names "warning", so the warning list stays empty in every case.
    expect(handler.LevelList(rlWarning), "warning");
    expect(handler.ListOne(), "one");
    expect(handler.ListTwo(), "two");
    EXPECT_EQ(balloons, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReportModeTest,
                         ::testing::Values(ModeCase{rmLevelList, true, "error"},
                                           ModeCase{rmLevelList, false, "information"},
                                           ModeCase{rmListOne, true, "one"}, ModeCase{rmListTwo, false, "two"},
                                           ModeCase{rmLogOnly, true, ""}, ModeCase{rmLogOnly, false, ""}));

TEST_F(ErrorHandlerTest, BalloonGoesThroughTheHookAndItsFailureIsLogged) {
    TErrorHandler handler(folder);
    handler.LogError(rmBalloon, "T", 2, "nobody listens");  // no hook yet: nothing happens
    std::vector<std::string> shown;
    handler.SetBalloonHook([&](const std::string& header, const std::string& body, int ms) {
        shown.push_back(header + "|" + body + "|" + std::to_string(ms));
    });
    handler.SetLogInformation(true);
    handler.LogError(rmBalloon, "T", 2, "x");
    handler.LogInformation(rmBalloon, "T", "y");
    // The hook gets the kind as the header, the line's body, and 5000 as the display time in ms.
    EXPECT_EQ(shown, (std::vector<std::string>{"ERROR|Errorcode: 2 Unknown error! x|5000", "INFORMATION|y|5000"}));

    // A hook that throws: the handler catches the exception, logs its text as an error of process
    // TErrorHandler, and still logs the information line.
    handler.SetBalloonHook([](const std::string&, const std::string&, int) { throw std::runtime_error("no screen"); });
    handler.LogInformation(rmBalloon, "T", "z");
    handler.Flush();
    const std::string log = Log();
    // The handler's own error line is the exception text and a trailing space, with no code text.
    EXPECT_TRUE(std::regex_search(log, std::regex(kStamp + "\tERROR\t\tProcess: TErrorHandler\tno screen \r\n")))
        << log;
    EXPECT_NE(log.find("\tINFORMATION\tProcess: T\tz\r\n"), std::string::npos);
}

// The hook runs outside the handler's lock: it may report itself (a hook called under the lock
// would wait for itself for ever). Replacing the hook waits until another thread's call of the
// old one has returned, so that nothing calls it once it is gone.
TEST_F(ErrorHandlerTest, BalloonHookRunsOutsideTheLockAndIsReplacedOnlyWhenIdle) {
    TErrorHandler handler(folder);
    handler.SetBalloonHook([&](const std::string&, const std::string& body, int) {
        handler.LogInformation(rmListOne, "hook", "shown: " + body);
        // The nested report has already completed while the outer report is still inside the hook.
        EXPECT_EQ(handler.ListOne().size(), 1u);
    });
    handler.LogInformation(rmBalloon, "T", "first");
    EXPECT_EQ(handler.ListOne(), std::vector<std::string>{"shown: first"});

    // entered signals that the reporter thread is inside the old hook. release, shared so the hook
    // can wait on it, lets the hook return 200 ms later.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> oldHookRunning{false};
    handler.SetBalloonHook([&](const std::string&, const std::string&, int) {
        oldHookRunning = true;
        entered.set_value();
        released.wait();
        oldHookRunning = false;
    });
    std::thread reporter([&] { handler.LogInformation(rmBalloon, "T", "slow"); });
    entered.get_future().wait();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release.set_value();
    });
    // Must block until the reporter's call of the old hook returns; if it replaced the hook at
    // once, oldHookRunning would still be true on the next line.
    handler.SetBalloonHook(nullptr);
    EXPECT_FALSE(oldHookRunning);
    reporter.join();
    releaser.join();
}

TEST(ErrorHandlerGlobal, LivesInTheProgramDataFolder) {
    // The global instance honours XDG_DATA_HOME as it is when first used.
    TempFolder tmp;
    setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
    TErrorHandler& handler = ErrorHandler();
    // The folder is XDG_DATA_HOME plus "Qor Taviron/Ergolux/ErrorHandler", and creating the
    // instance has already written the ini there.
    EXPECT_EQ(handler.GetLogFolder(), tmp.path() + "/Qor Taviron/Ergolux/ErrorHandler");
    EXPECT_EQ(handler.GetLogFolderWithDelimiter(), handler.GetLogFolder() + "/");
    EXPECT_TRUE(fs::exists(handler.GetLogFolder() + "/ErrorHandler.ini"));
}

}  // namespace
