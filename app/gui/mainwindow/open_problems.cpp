/*
 * Collects the reasons that files could not be opened and turns them into one message. Check tests
 * a path with stat and access before loading, LoadFailure turns a loader's error text into a
 * reason, Add records one "path: reason" line, and Text joins all the lines.
 */
#include "gui/mainwindow/open_problems.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ergolux {

QString TOpenProblems::Check(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return QStringLiteral("it is a folder, not a measurement file");
    if (!S_ISREG(st.st_mode)) return QStringLiteral("it is no regular file (a pipe, socket or device)");
    if (::access(name.constData(), R_OK) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

QString TOpenProblems::LoadFailure(const QString& path, const std::string& errorText) {
    static const std::string kUnreadable = "Error opening file: ";
    // rfind at position 0 is a prefix test: "Error opening file: bad header" becomes "not a
    // measurement file: bad header". An empty loader text falls back to the path itself.
    if (errorText.rfind(kUnreadable, 0) == 0)
        return QStringLiteral("not a measurement file: ") + QString::fromStdString(errorText.substr(kUnreadable.size()));
    return errorText.empty() ? path : QString::fromStdString(errorText);
}

void TOpenProblems::Add(const QString& path, const QString& reason) { lines_ << path + QStringLiteral(": ") + reason; }

std::string TOpenProblems::Text() const {
    // A single line stands alone; two or more get a count line first and are joined by CRLF.
    if (lines_.size() == 1) return lines_.front().toStdString();
    return (QString::number(lines_.size()) + QStringLiteral(" files could not be opened:\r\n") +
            lines_.join(QStringLiteral("\r\n")))
        .toStdString();
}

}  // namespace ergolux
