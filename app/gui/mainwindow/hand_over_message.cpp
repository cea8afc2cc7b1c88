/*
 * Builds and parses the hand-over message. Build packs a path list behind a 16-byte little-endian
 * header. Parse checks a growing receive buffer against the same rules and answers Incomplete,
 * Malformed or Complete. Acceptable is the one rule for a single path, so Build never writes a
 * path that Parse would refuse.
 */
#include "gui/mainwindow/hand_over_message.h"

#include <QtEndian>

#include <cstring>

namespace ergolux {

namespace {

constexpr quint32 kMagic = 0x45524758;  // "ERGX"
constexpr quint32 kVersion = 2;

// A path needs at least the leading '/', and it is refused if it holds a zero byte, because that
// byte would split it at the terminator; Parse's two-byte minimum per path follows from this.
bool Acceptable(const QByteArray& utf8) {
    return !utf8.isEmpty() && utf8.size() <= THandOverMessage::kMaxPathBytes && utf8.startsWith('/') &&
           !utf8.contains('\0');
}

}  // namespace

QByteArray THandOverMessage::Build(const QStringList& paths) {
    // An empty list is not refused: it gives a 16-byte header with count 0 and body size 0.
    if (paths.size() > kMaxPaths) return {};
    QByteArray body;
    for (const QString& path : paths) {
        const QByteArray utf8 = path.toUtf8();
        // One path that breaks a rule refuses the whole list, not just that path.
        if (!Acceptable(utf8)) return {};
        body += utf8;
        body += '\0';
    }
    QByteArray message(kHeaderBytes, '\0');
    auto* h = reinterpret_cast<uchar*>(message.data());
    qToLittleEndian<quint32>(kMagic, h);
    qToLittleEndian<quint32>(kVersion, h + 4);
    qToLittleEndian<quint32>(static_cast<quint32>(paths.size()), h + 8);
    qToLittleEndian<quint32>(static_cast<quint32>(body.size()), h + 12);
    return message + body;
}

THandOverMessage::State THandOverMessage::Parse(const QByteArray& bytes, QStringList& paths, qint64* consumed) {
    paths.clear();
    // The header is judged as soon as its fields are there, so that a hostile sender cannot make
    // the reader wait for (or keep) more than one message's worth.
    const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
    // Each field is checked as soon as its four bytes have arrived. For example, four bytes with a
    // wrong magic are refused at once, without waiting for the rest of the header.
    if (bytes.size() >= 4 && qFromLittleEndian<quint32>(h) != kMagic) return State::Malformed;
    if (bytes.size() >= 8 && qFromLittleEndian<quint32>(h + 4) != kVersion) return State::Malformed;
    if (bytes.size() >= 12 && qFromLittleEndian<quint32>(h + 8) > static_cast<quint32>(kMaxPaths))
        return State::Malformed;
    if (bytes.size() < kHeaderBytes) return State::Incomplete;
    const quint32 count = qFromLittleEndian<quint32>(h + 8);
    const quint32 bodyBytes = qFromLittleEndian<quint32>(h + 12);
    // The body size must fit the count: at least 2 bytes per path ('/' plus the zero) and at most
    // kMaxPathBytes + 1 per path. For count 3 that is 6 to 12291 bytes, and count 0 allows only an
    // empty body.
    if (count > static_cast<quint32>(kMaxPaths) ||
        bodyBytes > static_cast<quint64>(count) * (kMaxPathBytes + 1) || bodyBytes < count * 2u)
        return State::Malformed;
    if (static_cast<quint64>(bytes.size()) < kHeaderBytes + static_cast<quint64>(bodyBytes)) return State::Incomplete;

    const char* p = bytes.constData() + kHeaderBytes;
    const char* end = p + bodyBytes;
    QStringList read;
    while (p < end) {
        const char* zero = static_cast<const char*>(memchr(p, '\0', static_cast<std::size_t>(end - p)));
        if (!zero) return State::Malformed;
        const QByteArray utf8(p, static_cast<int>(zero - p));
        if (!Acceptable(utf8)) return State::Malformed;
        // A sender of ours writes what QString gives, always valid UTF-8.
        const QString path = QString::fromUtf8(utf8);
        // fromUtf8 replaces invalid sequences, so a path whose re-encoding differs from the
        // received bytes was not valid UTF-8.
        if (path.toUtf8() != utf8) return State::Malformed;
        read << path;
        p = zero + 1;
    }
    // A body that splits into more or fewer paths than the header says is refused, for example
    // count 2 with three terminated paths.
    if (read.size() != static_cast<int>(count)) return State::Malformed;
    paths = read;
    // Bytes after this message stay in the caller's buffer; consumed tells the caller how many
    // bytes to drop before parsing the next message.
    if (consumed) *consumed = kHeaderBytes + static_cast<qint64>(bodyBytes);
    return State::Complete;
}

}  // namespace ergolux
