#include "gui/mainwindow/single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "diagnostics/error_handler.h"

namespace ergolux {

namespace {

constexpr quint32 kMagic = 0x45524758;  // "ERGX"
constexpr quint32 kVersion = 1;
constexpr char kConfirmation = 'K';
// A hand-over is a list of paths; anything much larger is not one.
constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

void LogInformation(const QString& text) {
    ErrorHandler().LogInformation(rmLogOnly, "TSingleInstance", text.toStdString());
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), folder_(folder), lock_(LockPath()) {
    // Stale only when its process is gone, never by age: an instance may run for months.
    lock_.setStaleLockTime(0);
    connect(&server_, &QLocalServer::newConnection, this, [this] { accept(); });
}

TSingleInstance::~TSingleInstance() {
    server_.close();
    if (claimed_) lock_.unlock();
}

QString TSingleInstance::DefaultFolder() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

bool TSingleInstance::AnotherRunning(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("ergolux.lock"));
    // No lock file, no instance: the usual case needs no probe (taking a lock writes the file
    // through to the disk, which may take a while where the runtime folder is no memory disk).
    if (!QFileInfo::exists(path)) return false;
    QLockFile probe(path);
    probe.setStaleLockTime(0);
    if (!probe.tryLock(0)) return probe.error() == QLockFile::LockFailedError;
    probe.unlock();
    return false;
}

QString TSingleInstance::SocketPath() const { return QDir(folder_).filePath(QStringLiteral("ergolux.socket")); }
QString TSingleInstance::LockPath() const { return QDir(folder_).filePath(QStringLiteral("ergolux.lock")); }

bool TSingleInstance::Claim() {
    if (claimed_) return true;
    QDir().mkpath(folder_);
    if (!lock_.tryLock(0)) return false;
    claimed_ = true;
    // The socket of an instance that ended without cleaning up would block listening.
    QLocalServer::removeServer(SocketPath());
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(SocketPath()))
        LogInformation(QStringLiteral("Claim() cannot listen on <%1>: %2").arg(SocketPath(), server_.errorString()));
    return true;
}

void TSingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (socket->bytesAvailable() > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            QDataStream in(socket);
            in.startTransaction();
            quint32 magic = 0, version = 0;
            QStringList paths;
            in >> magic >> version >> paths;
            if (!in.commitTransaction()) return;  // the rest is still on its way
            if (magic != kMagic || version != kVersion) {
                socket->abort();
                return;
            }
            socket->write(&kConfirmation, 1);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT FilesReceived(paths);
        });
    }
}

bool TSingleInstance::HandOver(const QStringList& paths, int connectMs, int answerMs) {
    QLocalSocket socket;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(1000)) break;
        if (clock.elapsed() > connectMs) return false;
        QThread::msleep(100);
    }
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << kMagic << kVersion << paths;
    socket.write(message);
    if (!socket.waitForBytesWritten(answerMs)) return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(answerMs)) return false;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kConfirmation;
}

}  // namespace ergolux
