#pragma once
// The message a later start sends to the running instance: the files it was given. Anyone who can
// reach the socket can write anything to it, so the reader trusts no length it reads: every
// length is bounded before anything is allocated for it, and a message that breaks a rule is
// refused as a whole.
//
// Layout (little-endian): u32 magic "ERGX", u32 version 2, u32 number of paths, u32 bytes of the
// paths that follow; then the paths, each as valid UTF-8 ended by one zero byte. Paths are absolute,
// non-empty, at most kMaxPathBytes long; a message holds at most kMaxPaths of them.
//
// QtCore only: the fuzz target reads messages without the window.

#include <QByteArray>
#include <QStringList>

namespace ergolux {

class THandOverMessage {
public:
    static constexpr int kMaxPaths = 10000;
    static constexpr int kMaxPathBytes = 4096;
    static constexpr int kHeaderBytes = 16;
    static constexpr qint64 kMaxMessageBytes = kHeaderBytes + qint64(kMaxPaths) * (kMaxPathBytes + 1);

    enum class State { Incomplete, Complete, Malformed };

    // The message for paths; empty when they break a rule (too many, too long, relative, empty).
    static QByteArray Build(const QStringList& paths);
    // Reads a message from the bytes received so far: Complete with the paths (and the bytes it
    // took in consumed), Incomplete while more may come, Malformed for bytes no sender of ours
    // writes (the connection is to be dropped).
    static State Parse(const QByteArray& bytes, QStringList& paths, qint64* consumed = nullptr);
};

}  // namespace ergolux
