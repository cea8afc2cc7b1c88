// The single-instance channel: whatever arrives on the running instance's socket, it neither
// crashes nor takes paths from a message no start of ours wrote, and it goes on taking real
// hand-overs; its lock and socket live only in a folder of the user's alone.

#include <QLocalSocket>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "gui/mainwindow/hand_over_message.h"
#include "gui/mainwindow/single_instance.h"
#include "gui_test_support.h"
#include "support/scoped_env.h"

using namespace ergolux;
using ergolux::test::WaitUntil;

namespace {

QByteArray Header(quint32 magic, quint32 version, quint32 count, quint32 bytes) {
    QByteArray h(16, '\0');
    auto* p = reinterpret_cast<uchar*>(h.data());
    qToLittleEndian(magic, p);
    qToLittleEndian(version, p + 4);
    qToLittleEndian(count, p + 8);
    qToLittleEndian(bytes, p + 12);
    return h;
}

constexpr quint32 kMagic = 0x45524758;
// Twelve bytes that made the reader of the older, big-endian layout reserve a list of two
// billion paths (std::bad_alloc, the window gone): magic, version 1, count 0x7ffffff0.
const QByteArray kOlderLayoutHugeList("ERGX\0\0\0\x01\x7f\xff\xff\xf0", 12);

}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void messagesAreReadOnlyWhenEveryRuleHolds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("state");  // THandOverMessage::State
        const auto complete = static_cast<int>(THandOverMessage::State::Complete);
        const auto incomplete = static_cast<int>(THandOverMessage::State::Incomplete);
        const auto malformed = static_cast<int>(THandOverMessage::State::Malformed);
        const QByteArray good = THandOverMessage::Build({"/a/run1.kiv", QString::fromUtf8("/b/Messung ä.kiv")});
        QTest::newRow("two paths") << good << complete;
        QTest::newRow("no paths") << THandOverMessage::Build({}) << complete;
        QTest::newRow("cut short") << good.left(good.size() - 3) << incomplete;
        QTest::newRow("header only begun") << good.left(6) << incomplete;
        QTest::newRow("older layout, two billion paths") << kOlderLayoutHugeList << malformed;
        QTest::newRow("a list of four billion") << Header(kMagic, 2, 0xFFFFFFF0u, 0).left(12) << malformed;
        QTest::newRow("a body of four gigabytes") << Header(kMagic, 2, 1, 0xFFFFFFF0u) << malformed;
        QTest::newRow("another program") << QByteArray("GET / HTTP/1.1\r\n") << malformed;
        QTest::newRow("another version") << Header(kMagic, 1, 0, 0) << malformed;
        QTest::newRow("count and paths differ") << Header(kMagic, 2, 2, 8) + QByteArray("/a/b.kiv\0", 9).left(8)
                                                << malformed;
        QTest::newRow("relative path") << Header(kMagic, 2, 1, 6) + QByteArray("x.kiv\0", 6) << malformed;
        QTest::newRow("empty path") << Header(kMagic, 2, 1, 2) + QByteArray("\0\0", 2) << malformed;
        QTest::newRow("no UTF-8") << Header(kMagic, 2, 1, 6) + QByteArray("/\xff\xfe.k\0", 6) << malformed;
        QTest::newRow("path too long") << Header(kMagic, 2, 1, 5000) + "/" + QByteArray(4998, 'a') + QByteArray(1, '\0')
                                       << malformed;
    }
    void messagesAreReadOnlyWhenEveryRuleHolds() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, state);
        QStringList paths;
        QCOMPARE(static_cast<int>(THandOverMessage::Parse(bytes, paths)), state);
        if (state == static_cast<int>(THandOverMessage::State::Complete))
            QCOMPARE(THandOverMessage::Build(paths), bytes);
        else
            QVERIFY(paths.isEmpty());
    }

    void hostileBytesOnTheSocketAreRefusedAndHandOversGoOn() {
        const QString folder = QString::fromStdString((ergolux::test::GuiPrivateFolders() / "run-hostile").string());
        TSingleInstance running(folder);
        QVERIFY(running.Claim());
        QVERIFY(running.Listening());
        QSignalSpy received(&running, &TSingleInstance::FilesReceived);
        const QByteArray hostile[] = {kOlderLayoutHugeList, Header(kMagic, 1, 0xFFFFFFF0u, 0).left(12),
                                      Header(kMagic, 2, 0xFFFFFFF0u, 0), Header(kMagic, 2, 1, 0xFFFFFFF0u),
                                      QByteArray(64, '\xff'), Header(kMagic, 2, 1, 6) + QByteArray("x.kiv\0", 6)};
        for (const QByteArray& bytes : hostile) {
            QLocalSocket socket;
            socket.connectToServer(running.SocketPath());
            QVERIFY(socket.waitForConnected(5000));
            socket.write(bytes);
            socket.flush();
            // The running instance drops the connection without an answer.
            QVERIFY(WaitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 10000));
            QCOMPARE(socket.bytesAvailable(), 0);
        }
        QCOMPARE(received.count(), 0);

        // A real hand-over still arrives (the sender waits for the answer on a thread of its own,
        // as a second process would).
        std::atomic<bool> handedOver{false};
        std::thread second([&] {
            TSingleInstance instance(folder);
            handedOver = instance.HandOver({"/data/run1.kiv"}, 5000, 20000);
        });
        const bool arrived = WaitUntil([&] { return received.count() == 1; }, 20000);
        second.join();
        QVERIFY(arrived);
        QCOMPARE(received[0][0].toStringList(), QStringList{"/data/run1.kiv"});
        QVERIFY(handedOver);
    }

    void onlyAFolderOfTheUsersAloneHoldsTheLock() {
        const std::filesystem::path root = ergolux::test::GuiPrivateFolders() / "folders";
        const std::filesystem::path open = root / "open", state = root / "state";
        std::filesystem::create_directories(open);
        ::chmod(open.c_str(), 0755);
        QVERIFY(!TSingleInstance::IsPrivateFolder(QString::fromStdString(open.string())));
        // A runtime folder others may enter: the user's state folder is taken instead, made private.
        ergolux::test::ScopedEnv env;
        env.Set("XDG_RUNTIME_DIR", open.c_str());
        env.Set("XDG_STATE_HOME", state.c_str());
        const QString chosen = TSingleInstance::DefaultFolder();
        QCOMPARE(chosen, QString::fromStdString((state / "ergolux").string()));
        QVERIFY(TSingleInstance::IsPrivateFolder(chosen));
        // A link to a private folder is not one.
        std::filesystem::create_directory_symlink(state / "ergolux", root / "link");
        QVERIFY(!TSingleInstance::IsPrivateFolder(QString::fromStdString((root / "link").string())));
    }
};

ERGOLUX_GUI_TEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
