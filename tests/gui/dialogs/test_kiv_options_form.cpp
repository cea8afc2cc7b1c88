// The options dialog on the real window and model: settings round-trip through the settings file,
// values below 1 refused with a message, cursors swapped, the export size following the slider,
// Cancel after Apply, the log switches as the error handler has them. Renders every page to PNG.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "binding/sorvik_device.h"
#include "diagnostics/error_handler.h"
#include "gui/dialogs/company_logo_box.h"
#include "gui/dialogs/error_log_frame.h"
#include "gui/dialogs/export_size_box.h"
#include "gui/dialogs/file_name_template_frame.h"
#include "gui/dialogs/kiv_options_form.h"
#include "gui/dialogs/qor_num_edit.h"
#include "gui/dialogs/tag_scaling_factor_form.h"
#include "gui_test_support.h"
#include "model/ergolux_file_name_constructor.h"
#include "model/ergolux_model.h"
#include "settings/settings_store.h"

using namespace ergolux;
using ergolux::testing::ScriptedUserInterface;

namespace {

// Clears the edit and then types with key clicks, so the form sees the change as user typing; the
// round-trip test relies on this when it checks that the Apply button enables.
void SetText(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

}  // namespace

// Each test gets a fresh setup: init forgets the stored settings, replaces the scripted interface
// (with its queued answers and recorded messages) and opens a new main window; cleanup closes
// whatever window is still open.
class TestKivOptionsForm : public QObject {
    Q_OBJECT

    ScriptedUserInterface ui;
    // Owns the main window; close() resets it, and both accessors below dereference it, so they
    // are only valid between open() and close().
    std::unique_ptr<TErgoluxModel_Main> window;

    TErgoluxModel& model() { return *window->Model(); }
    TFrmKIVOptions& form() { return window->OptionsForm(); }

    // QVERIFY inside this helper returns from open() only, not from the calling test.
    void open() {
        window = ergolux::test::MakeWindow(ui);
        QVERIFY(window->Created());
        QVERIFY(ergolux::test::ShowAndWait(*window));
    }
    void close() {
        // Queues ten No answers for the scripted interface to give to any questions the window
        // asks while it closes.
        ui.answers.assign(10, DialogResult::No);
        window->close();
        // Destroying the window writes the settings file, which the next open() reads back.
        window.reset();  // writes the settings file
    }

    // Opens the dialog; while it is open, edit() runs, then button is clicked (null: Cancel).
    int execute(const std::function<void()>& edit, QPushButton* TFrmKIVOptions::*button) {
        // The zero-delay timer fires only once an event loop runs, which is the modal loop inside
        // Execute, so edit() runs while the dialog is showing; the form as context drops the call
        // if the form is gone; the pointer-to-member picks the button on the live form when it is
        // clicked.
        QTimer::singleShot(0, &form(), [this, edit, button] {
            edit();
            QTest::mouseClick(form().*button, Qt::LeftButton);
            // A refused value keeps the dialog open: end it for the test.
            if (form().isVisible()) form().reject();
        });
        // Execute blocks until the dialog ends and returns its result, which the tests compare
        // with QDialog::Accepted.
        return form().Execute(&model());
    }

private Q_SLOTS:
    void init() {
        // Keeps a settings file from an earlier test from deciding the values this test starts
        // with.
        ergolux::test::ForgetSettings();
        ui = ScriptedUserInterface();
        open();
    }
    void cleanup() {
        // The round-trip test calls close() and open() itself, so a window is normally open here;
        // the check covers a window that is already gone.
        if (window) close();
    }

    void settingsRoundTripThroughTheSettingsFile() {
        const int result = execute(
            [this] {
                // Apply starts disabled and is enabled by the first edit, as the next check shows.
                QVERIFY(!form().btnApply->isEnabled());  // nothing changed yet
                SetText(form().edtMovAveRange, QStringLiteral("250"));
                QVERIFY(form().btnApply->isEnabled());
                SetText(form().edtStdDevRange, QStringLiteral("40"));
                SetText(form().edtAutoSave, QStringLiteral("5"));
                // Combo index 1 is stored as AverageCountIndex 1 and gives the model an
                // AverageCount of 2.
                form().cmbAvg->setCurrentIndex(1);
                form().chkShowLegend->setChecked(true);
                form().chkOpenSaveDialogOnFinish->setChecked(false);
                SetText(form().edtNumCursorStart[2], QStringLiteral("800"));
                SetText(form().edtNumCursorEnd[2], QStringLiteral("200"));
                SetText(form().templateFrame->edtFilenameTemplate, QStringLiteral("_<yy>"));
                form().exportSizeBox->sldExportSize->setValue(50);
            },
            &TFrmKIVOptions::btnOK);
        QCOMPARE(result, int(QDialog::Accepted));
        // 5 minutes typed into auto save becomes 5 × 60 × 1000 = 300000 ms in the model.
        QCOMPARE(model().AutoSaveIntervalMs(), 300000);
        QCOMPARE(model().AverageCount(), 2);
        // Closing writes the settings file and reopening reads it; init does not run between them,
        // so every check below reads what came back from the file.
        close();
        open();
        const TSettingsStore& s = model().Settings();
        QCOMPARE(s.AverageRange, 250);
        QCOMPARE(s.StdDevAverageRange(), 40);
        QCOMPARE(s.AutoSaveInterval, 5);
        QCOMPARE(int(s.AverageCountIndex), 1);
        QVERIFY(s.ShowLegend);
        QVERIFY(!s.OpenSaveDialogOnFinish);
        // Start 800 and end 200 were typed, so the pair is stored ordered with start 200 and end
        // 800.
        QCOMPARE(s.PredefinedCursorStart[2], 200);  // typed the wrong way round
        QCOMPARE(s.PredefinedCursorEnd[2], 800);
        QCOMPARE(s.ExportQuality, 50);
        QCOMPARE(model().FileNameConstructor().Template, std::string("_<yy>"));
        // The controls show what is stored.
        execute(
            [this] {
                QCOMPARE(form().edtMovAveRange->text(), QStringLiteral("250"));
                QCOMPARE(form().edtNumCursorStart[2]->text(), QStringLiteral("200"));
                // The reopened dialog shows export quality 50 as 512x384, the same text
                // ResolutionText gives for 50.
                QCOMPARE(form().exportSizeBox->lblResolution->text(), QStringLiteral("512x384"));
            },
            &TFrmKIVOptions::btnCancel);
    }

    // Every number field is read by its rule: a refused one applies nothing at all.
    void valuesBelowOneAreRefused_data() {
        // Each row names the line edit (found by object name), the text typed into it and whether
        // OK must be refused.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("average range 0") << "edtMovAveRange"
                                         << "0" << true;
        QTest::newRow("average range -5") << "edtMovAveRange"
                                          << "-5" << true;
        QTest::newRow("auto save 0") << "edtAutoSave"
                                     << "0" << true;
        QTest::newRow("auto save text") << "edtAutoSave"
                                        << "soon" << true;  // no longer kept silently
        // 1 is the smallest value accepted.
        QTest::newRow("average range 1") << "edtMovAveRange"
                                         << "1" << false;
    }
    void valuesBelowOneAreRefused() {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        // Saved before the dialog so a refusal can be shown to change neither stored number.
        const int averageBefore = model().Settings().AverageRange;
        const int autoSaveBefore = model().Settings().AutoSaveInterval;
        const int result = execute(
            [&] {
                // findChild looks the edit up by the object name from the data row, so each edit's
                // object name must match the row.
                SetText(form().findChild<QLineEdit*>(edit), typed);
                // The legend switch is a probe: it is applied only if the whole dialog is
                // accepted.
                form().chkShowLegend->setChecked(true);
            },
            &TFrmKIVOptions::btnOK);
        QCOMPARE(result == QDialog::Accepted, !refused);
        // A refusal gives exactly one message; an accepted value gives none.
        QCOMPARE(ui.messages.size(), std::size_t(refused ? 1 : 0));
        if (refused) {
            // The message is matched only by this phrase, not by its full wording.
            QVERIFY(ui.messages[0].text.find(" must be a whole number ") != std::string::npos);
            QVERIFY(!model().Settings().ShowLegend);  // nothing at all applied
            QCOMPARE(model().Settings().AverageRange, averageBefore);
            QCOMPARE(model().Settings().AutoSaveInterval, autoSaveBefore);
        } else {
            QVERIFY(model().Settings().ShowLegend);
        }
    }

    void sliderAndCancelAfterApply() {
        const struct {
            int quality;
            const char* text;
        } cases[] = {{50, "512x384"}, {0, "0x0"}, {200, "2048x1536"}, {100, "1024x768"}};
        // Each case is 1024x768 scaled by quality/100: 50 gives 512x384, 200 gives 2048x1536, 0
        // gives 0x0.
        for (const auto& c : cases) QCOMPARE(TExportSizeBox::ResolutionText(c.quality), QString::fromLatin1(c.text));

        execute(
            [this] {
                form().exportSizeBox->sldExportSize->setValue(150);  // applies at once
                // 150 gives 1024 × 1.5 by 768 × 1.5 = 1536x1152.
                QCOMPARE(form().exportSizeBox->lblResolution->text(), QStringLiteral("1536x1152"));
                SetText(form().edtMovAveRange, QStringLiteral("77"));
                // Apply stores 77 and disables itself again; the 99 typed afterwards is then
                // dropped by Cancel.
                QTest::mouseClick(form().btnApply, Qt::LeftButton);
                QVERIFY(!form().btnApply->isEnabled());
                SetText(form().edtMovAveRange, QStringLiteral("99"));
            },
            &TFrmKIVOptions::btnCancel);
        // Cancel keeps what was already applied: the slider's 150 and Apply's 77.
        QCOMPARE(model().Settings().ExportQuality, 150);
        QCOMPARE(model().Settings().AverageRange, 77);
    }

    void logSwitchesShowTheErrorHandlersState() {
        const bool warnings = ErrorHandler().LogWarnings();
        // Flipping the handler's flag first makes sure the checkbox shows the handler's live state
        // and not a default.
        ErrorHandler().SetLogWarnings(!warnings);
        execute([&] { QCOMPARE(form().errorLogFrame->chkwarnings->isChecked(), !warnings); }, &TFrmKIVOptions::btnCancel);
        // Clicking the switch sets the handler's flag back even though the dialog is then
        // cancelled, which also leaves the shared handler as the test found it.
        execute([&] { QTest::mouseClick(form().errorLogFrame->chkwarnings, Qt::LeftButton); }, &TFrmKIVOptions::btnCancel);
        QCOMPARE(ErrorHandler().LogWarnings(), warnings);
    }

    // The connected meter's tag: one too long for the meter's field is refused in one sentence,
    // nothing is applied and the meter keeps its tag; one that fits is sent with OK.
    void tagTooLongForTheMeterIsRefused() {
        TSorvikDevice& device = model().Device();
        // SimPlug returns a positive id for the simulated meter; the stream and unplug calls below
        // use that id.
        const int sim = device.SimPlug("SIMOPT", "Bench", 2);
        QVERIFY(sim > 0);
        // The model counts as connected only once the streaming meter has reported its status, so
        // the test waits for that.
        QVERIFY(device.SimStartStream(sim, 100, 100, 2));  // a live meter reports its status
        QVERIFY(ergolux::test::WaitUntil([&] { return model().IsConnected(); }));
        const int result = execute(
            [&] {
                QLineEdit* tag = form().tagPanel->edtKIVdevice;
                tag->selectAll();
                // selectAll makes the typing replace the old tag; 20 characters is one more than
                // the 19 allowed.
                QTest::keyClicks(tag, QString(20, QLatin1Char('x')));
                form().chkShowLegend->setChecked(true);
                // This OK click happens inside edit(), so the dialog stays open and the test can
                // check the refusal before retyping; execute's own OK click comes after.
                QTest::mouseClick(form().btnOK, Qt::LeftButton);
                QVERIFY(form().isVisible());
                QCOMPARE(ui.messages.size(), std::size_t(1));
                QCOMPARE(ui.messages[0].text,
                         std::string("The tag does not fit into the meter: it takes at most 19 characters (30 bytes)."));
                QVERIFY(!model().Settings().ShowLegend);
                tag->selectAll();
                QTest::keyClicks(tag, QStringLiteral("Bench 4"));
            },
            &TFrmKIVOptions::btnOK);
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(model().Settings().ShowLegend);
        // The new tag reaches the meter after OK returns, so the test polls for it.
        QVERIFY(ergolux::test::WaitUntil([&] { return model().ConnectedTag() == "Bench 4"; }));
        // Ends the simulation this test started before the window is closed.
        device.SimStopStream(sim);
        device.SimUnplug(sim);
    }

    // The logo: a picture becomes the bitmap the report prints; a file that is no picture is
    // refused with its name and keeps the logo; Delete empties it.
    void logoLoadAndDelete() {
        // The directory and both files are removed when dir goes out of scope; the text file is
        // named .png so its extension alone cannot pass it as a picture.
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("logo.png"));
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));
        const QString noPicture = dir.filePath(QStringLiteral("notes.png"));
        QFile text(noPicture);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();

        execute(
            [&] {
                TCompanyLogoBox& box = *form().logoBox;
                const auto choose = [this](const QString& file) {
                    // Queues one answer for the scripted file dialog; the Load click that follows
                    // uses it.
                    ui.fileAnswers.push_back({true, file.toStdString(), 1});
                };
                QVERIFY(!box.btnLogoDelete->isEnabled());
                QCOMPARE(box.imgCompanyLogo->text(), QStringLiteral("(no logo)"));

                // No file answer is queued for this click, and the test expects no logo to be
                // stored.
                QTest::mouseClick(box.btnLogoLoad, Qt::LeftButton);  // cancelled: nothing changes
                QVERIFY(model().Settings().CompanyLogo().empty());
                QCOMPARE(ui.fileRequests.size(), std::size_t(1));
                QVERIFY(ui.fileRequests[0].filter.find("*.png") != std::string::npos);

                choose(picture);
                QTest::mouseClick(box.btnLogoLoad, Qt::LeftButton);
                const std::vector<std::byte> logo = model().Settings().CompanyLogo();
                QVERIFY(logo.size() > 2);
                // The stored logo starts with the bitmap header 'B' 'M' even though a PNG was
                // loaded.
                QCOMPARE(char(logo[0]), 'B');  // a bitmap file
                QCOMPARE(char(logo[1]), 'M');
                QImage stored;
                // Decoding the stored bytes must give back the 40x20 size of the loaded image.
                QVERIFY(stored.loadFromData(reinterpret_cast<const uchar*>(logo.data()), int(logo.size())));
                QCOMPARE(stored.size(), QSize(40, 20));
                QVERIFY(box.btnLogoDelete->isEnabled());
                QVERIFY(!box.imgCompanyLogo->pixmap(Qt::ReturnByValue).isNull());

                choose(noPicture);
                QTest::mouseClick(box.btnLogoLoad, Qt::LeftButton);
                QCOMPARE(ui.messages.size(), std::size_t(1));
                // The refusal message begins with the rejected file's path, and the logo loaded
                // before stays as it was.
                QVERIFY(QString::fromStdString(ui.messages[0].text).startsWith(noPicture));
                QVERIFY(model().Settings().CompanyLogo() == logo);

                QTest::mouseClick(box.btnLogoDelete, Qt::LeftButton);
                QVERIFY(model().Settings().CompanyLogo().empty());
                QCOMPARE(box.imgCompanyLogo->text(), QStringLiteral("(no logo)"));
                QVERIFY(!box.btnLogoDelete->isEnabled());
            },
            &TFrmKIVOptions::btnCancel);
    }

    void renderEveryPage() {
        // The build defines ERGOLUX_RENDER_DIR; each page is saved as options-<index>.png there.
        const QString dir = QStringLiteral(ERGOLUX_RENDER_DIR);
        execute(
            [&] {
                for (int i = 0; i < form().pages->count(); ++i) {
                    form().pages->setCurrentIndex(i);
                    // A short wait lets the newly selected page paint before the grab.
                    QTest::qWait(20);
                    QVERIFY(form().grab().save(dir + QStringLiteral("/options-%1.png").arg(i)));
                }
            },
            &TFrmKIVOptions::btnCancel);
    }
};

// The macro supplies main() for this test class; the moc include is needed because a Q_OBJECT
// class is declared in this .cpp.
ERGOLUX_GUI_TEST_MAIN(TestKivOptionsForm)
#include "test_kiv_options_form.moc"
