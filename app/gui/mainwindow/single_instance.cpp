#include "gui/mainwindow/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/error_handler.h"
#include "gui/mainwindow/hand_over_message.h"

namespace ergolux {

namespace {

constexpr char kConfirmation = 'K';

void LogInformation(const QString& text) {
    ErrorHandler().LogInformation(rmLogOnly, "TSingleInstance", text.toStdString());
}

// The user id of the process at the other end of a local socket; -1 when it cannot be told.
long PeerUid(const QLocalSocket& socket) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return -1;
    return static_cast<long>(cred.uid);
}

}  // namespace

bool TSingleInstance::IsPrivateFolder(const QString& folder) {
    struct stat st {};
    // lstat: a link to a folder of someone else's making is no private folder.
    return !folder.isEmpty() && ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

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

QString TSingleInstance::DefaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (IsPrivateFolder(runtime)) return runtime;
    // No runtime folder of the user's own: the lock and the socket go to the user's state folder,
    // never to a shared one (another user could have made it first and read the paths).
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
    const QString folder = state + QStringLiteral("/ergolux");
    QDir().mkpath(state);
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    if (IsPrivateFolder(folder)) return folder;
    LogInformation(QStringLiteral("DefaultFolder() neither <%1> nor <%2> is a folder of this user's alone")
                       .arg(runtime, folder));
    return {};
}

bool TSingleInstance::AnotherRunning(const QString& folder) {
    if (folder.isEmpty()) return false;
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
    if (folder_.isEmpty()) {
        // Nowhere private for the lock and the socket: this instance runs alone, without
        // hand-overs, rather than in the current folder or a shared one.
        LogInformation(QStringLiteral("Claim() no private folder: running without the single-instance lock"));
        return true;
    }
    ::mkdir(QFile::encodeName(folder_).constData(), 0700);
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
        // The socket is the user's alone by its mode; the peer's user id is checked all the same,
        // on every connection, since a folder's mode is easier to get wrong than the kernel's word.
        if (PeerUid(*socket) != static_cast<long>(::geteuid())) {
            LogInformation(QStringLiteral("accept() refused a connection of user %1").arg(PeerUid(*socket)));
            socket->abort();
            continue;
        }
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            QStringList paths;
            switch (THandOverMessage::Parse(*received, paths)) {
                case THandOverMessage::State::Incomplete:
                    if (received->size() <= THandOverMessage::kMaxMessageBytes) return;
                    [[fallthrough]];
                case THandOverMessage::State::Malformed:
                    LogInformation(QStringLiteral("accept() refused a malformed hand-over of %1 bytes")
                                       .arg(received->size()));
                    socket->abort();
                    return;
                case THandOverMessage::State::Complete:
                    break;
            }
            received->clear();
            socket->write(&kConfirmation, 1);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT FilesReceived(paths);
        });
    }
}

bool TSingleInstance::HandOver(const QStringList& paths, int connectMs, int answerMs) {
    if (folder_.isEmpty()) return false;
    QLocalSocket socket;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(1000)) break;
        if (clock.elapsed() > connectMs) return false;
        QThread::msleep(100);
    }
    // Only the user's own instance gets the paths.
    if (PeerUid(socket) != static_cast<long>(::geteuid())) return false;
    const QByteArray message = THandOverMessage::Build(paths);
    if (message.isEmpty()) return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(answerMs)) return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(answerMs)) return false;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kConfirmation;
}

}  // namespace ergolux
