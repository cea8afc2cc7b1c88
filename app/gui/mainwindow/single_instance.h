#pragma once
// One running instance per user. The first start takes a lock file and listens on a local socket,
// both in the user's runtime folder (which only the user can enter; the socket is made
// user-only as well). A later start finds the lock taken and, when it was given files, hands them
// to the running instance over the socket and ends; without files it has nothing to hand over.
//
//   TSingleInstance instance;
//   if (!instance.Claim()) return instance.HandOver(files) ? 0 : 1;
//   connect(&instance, &TSingleInstance::FilesReceived, window, ...);
//
// A hand-over is one message (THandOverMessage): a header and the list of absolute paths, every
// length bounded. The running instance takes it only from a process of the same user (checked on
// each connection), confirms it and reports it with FilesReceived; a malformed one ends the
// connection. The second start waits for the confirmation, so its exit code says whether the
// files arrived.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

namespace ergolux {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock and the socket live.
    explicit TSingleInstance(const QString& folder = DefaultFolder(), QObject* parent = nullptr);
    ~TSingleInstance() override;

    // The user's runtime folder ($XDG_RUNTIME_DIR) when it is the user's alone (owned, mode
    // 0700, checked), else "ergolux" in the user's state folder made so; empty when neither can
    // be had (the instance then runs without lock and hand-overs).
    static QString DefaultFolder();
    // A folder (not a link) that this user owns and nobody else may enter.
    static bool IsPrivateFolder(const QString& folder);
    // Whether an instance holds the lock in folder now (a look only; nothing is taken).
    static bool AnotherRunning(const QString& folder = DefaultFolder());

    // Becomes the running instance: true when this process holds the lock (also when it then
    // cannot listen; it runs without hand-overs). A lock left by a process that no longer runs
    // is taken over.
    bool Claim();
    bool Claimed() const { return claimed_; }
    bool Listening() const { return server_.isListening(); }

    // Hands the paths to the running instance; true when it confirmed them. Keeps trying to
    // connect for connectMs (the running instance may still be starting).
    bool HandOver(const QStringList& paths, int connectMs = 15000, int answerMs = 30000);

    QString SocketPath() const;
    QString LockPath() const;

Q_SIGNALS:
    // A later start handed these paths over (in their order).
    void FilesReceived(const QStringList& paths);

private:
    void accept();

    QString folder_;
    QLockFile lock_;
    QLocalServer server_;
    bool claimed_ = false;
};

}  // namespace ergolux
