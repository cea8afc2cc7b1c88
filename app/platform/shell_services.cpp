#include "platform/shell_services.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/system_info.h"

namespace fs = std::filesystem;

namespace ergolux {

namespace {

// Viewers that are started directly, in order of preference, and how each is told the named
// destination. xdg-open comes last: it opens the desktop's choice but cannot pass a destination.
enum class DestinationStyle { None, NamedDestOption, UrlFragment };
struct PdfViewer {
    const char* program;
    DestinationStyle style;
};
constexpr PdfViewer kPdfViewers[] = {
    {"evince", DestinationStyle::NamedDestOption},
    {"okular", DestinationStyle::UrlFragment},
    {"atril", DestinationStyle::NamedDestOption},
    {"zathura", DestinationStyle::None},
    {"mupdf", DestinationStyle::None},
    {"xdg-open", DestinationStyle::None},
};

const PdfViewer* FindPdfViewer(QString* path) {
    for (const auto& viewer : kPdfViewers) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(viewer.program));
        if (!found.isEmpty()) {
            *path = found;
            return &viewer;
        }
    }
    return nullptr;
}

}  // namespace

bool TShellServices::DeletePath(const std::string& path) {
    // Without the trailing slash a symbolic link is the link itself; "link/" would name the
    // folder it points to and let the deletion wander out of the tree.
    std::string target = path;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    if (target.empty() || target == "/") return false;
    // "link/." and "link/.." resolve through the link to its target or the target's parent.
    const std::string last = fs::path(target).filename().string();
    if (last == "." || last == "..") return false;
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    if (ec || !fs::exists(status)) return false;
    // remove_all removes links as links and never descends through them.
    fs::remove_all(target, ec);
    return !ec;
}

void TShellServices::WaitWithMessages(int milliseconds) {
    if (milliseconds <= 0) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool TShellServices::IsPdfReaderInstalled() {
    QString path;
    return FindPdfViewer(&path) != nullptr;
}

int TShellServices::OpenPdfAt(const std::string& fileName, const std::string& destination) {
    QString program;
    const PdfViewer* viewer = FindPdfViewer(&program);
    if (!viewer) return 35;
    const QString file = QString::fromStdString(fileName);
    const QString dest = QString::fromStdString(destination);
    QStringList args;
    if (dest.isEmpty() || viewer->style == DestinationStyle::None) {
        args << file;
    } else if (viewer->style == DestinationStyle::NamedDestOption) {
        args << QStringLiteral("--named-dest=") + dest << file;
    } else {
        args << file + QLatin1Char('#') + dest;
    }
    QProcess::startDetached(program, args);
    return 0;
}

std::string TShellServices::ManualPath(const std::string& fileName) {
    const fs::path exeFolder(SystemInfo().ExeFolder());
    for (const fs::path& folder : {exeFolder, exeFolder / ERGOLUX_DOCDIR_FROM_BINDIR}) {
        std::error_code ec;
        if (fs::is_regular_file(folder / fileName, ec)) return (folder / fileName).lexically_normal().string();
    }
    return (exeFolder / fileName).lexically_normal().string();
}

int TShellServices::OpenManual(const std::string& destination, const std::string& fileName) {
    if (fileName.empty()) return 36;
    const fs::path exeFolder(SystemInfo().ExeFolder());
    for (const fs::path& folder : {exeFolder, exeFolder / ERGOLUX_DOCDIR_FROM_BINDIR}) {
        const fs::path manual = folder / fileName;
        std::error_code ec;
        if (fs::is_regular_file(manual, ec)) return OpenPdfAt(manual.lexically_normal().string(), destination);
    }
    return 36;
}

}  // namespace ergolux
