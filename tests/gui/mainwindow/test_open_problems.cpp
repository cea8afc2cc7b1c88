// Files the window is given that cannot be opened: each gets its reason, and a batch of them gives
// one message that lists them all (a file manager's thirty bad files were thirty modal boxes, and
// a folder, a pipe or a missing file was passed over without a word). The good files of the batch
// open all the same.

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gui/mainwindow/ergolux_model_main.h"
#include "gui/mainwindow/measurement_tree_model.h"
#include "gui/mainwindow/open_problems.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"

using namespace ergolux;

class TestOpenProblems : public QObject {
    Q_OBJECT

    ergolux::test::TTestWindow fixture;
    std::unique_ptr<TErgoluxModel_Main>& window = fixture.window;

private Q_SLOTS:
    void init() { QVERIFY(fixture.Open()); }
    void cleanup() { fixture.Close(); }

    void everyBadFileIsNamedWithItsReasonInOneMessage() {
        namespace fs = std::filesystem;
        const fs::path folder = ergolux::test::GuiPrivateFolders() / "bad-files";
        fs::create_directories(folder / "folder.kiv");
        ::mkfifo((folder / "pipe.kiv").c_str(), 0600);
        { std::ofstream(folder / "damaged.kiv", std::ios::binary) << "this is no measurement at all"; }
        // A name that is no UTF-8: what arrives in the window names no file it can open.
        const std::string raw = (folder / "caf\xe9.kiv").string();
        ::close(::open(raw.c_str(), O_CREAT | O_WRONLY, 0600));
        const std::string good = (folder / "good.kiv").string();
        ergolux::test::WriteMeasurement(good, 50, "good");
        struct Case {
            QString path;
            QString reason;
        };
        const QString f = QString::fromStdString(folder.string());
        const QList<Case> bad = {
            {f + "/folder.kiv", "it is a folder, not a measurement file"},
            {f + "/pipe.kiv", "it is no regular file (a pipe, socket or device)"},
            {f + "/missing.kiv", "No such file or directory"},
            {f + "/damaged.kiv", "not a measurement file: damaged.kiv: not a 7z archive"},
            {QFile::decodeName(QByteArray::fromStdString(raw)), "No such file or directory"},
        };
        QStringList paths;
        for (const Case& c : bad) paths << c.path;
        paths.insert(2, QString::fromStdString(good));
        window->OpenMeasurementFiles(paths);

        auto& ui = fixture.ui;
        QCOMPARE(ui.messages.size(), 1u);
        QCOMPARE(ui.messages[0].caption, std::string(TOpenProblems::Caption));
        const QString text = QString::fromStdString(ui.messages[0].text);
        QVERIFY2(text.startsWith(QStringLiteral("5 files could not be opened:\r\n")), qPrintable(text));
        for (const Case& c : bad) QVERIFY2(text.contains(c.path + ": " + c.reason), qPrintable(text));
        QCOMPARE(window->Model()->MeasurementCount(), 1);
        QCOMPARE(window->TreeModel().rowCount(), 1);

        // One file alone, as a hand-over from a later start brings it: the same words.
        ui.messages.clear();
        window->OpenMeasurementFiles({f + "/missing.kiv"});
        QCOMPARE(ui.messages.size(), 1u);
        QCOMPARE(ui.messages[0].text, (f + "/missing.kiv: No such file or directory").toStdString());
    }
};

ERGOLUX_GUI_TEST_MAIN(TestOpenProblems)
#include "test_open_problems.moc"
