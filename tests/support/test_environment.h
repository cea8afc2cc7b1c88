#pragma once
// The environment of a test program that runs the application's code: every folder the program
// writes to (data, settings, runtime, temporary) is a fresh private folder, and waits for a
// condition process Qt's events with timeouts that hold on a loaded machine.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace ergolux::test {

// Points every folder the program uses at a fresh private folder below the system's temporary
// folder ("<prefix>-XXXXXX"), once per process; call before the first use of SystemInfo() or
// ErrorHandler(). Returns that folder.
inline std::filesystem::path PrivateFolders(const std::string& prefix = "ergolux-test") {
    static const std::filesystem::path root = [&prefix] {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        const char* made = ::mkdtemp(tmpl.data());
        std::filesystem::path r = made ? made : tmpl;
        ::setenv("XDG_DATA_HOME", (r / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (r / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (r / "xdg").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (r / "run").c_str(), 1);
        ::setenv("TMPDIR", (r / "tmp").c_str(), 1);
        std::filesystem::create_directories(r / "tmp");
        std::filesystem::create_directories(r / "run");
        std::filesystem::permissions(r / "run", std::filesystem::perms::owner_all);
        return r;
    }();
    return root;
}

// Processes events until pred holds; false after the timeout (generous: the machine is shared).
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace ergolux::test
