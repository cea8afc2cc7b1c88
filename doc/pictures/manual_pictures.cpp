// Draws the pictures of the manual from the program itself: the main window with a measurement,
// and each window and dialog the manual describes, offscreen, each written as a one-page PDF
// (the manual's typesetter embeds PDF pictures) and as a PNG beside it.
//
//   QT_QPA_PLATFORM=offscreen manual_pictures OUT_DIR
//
// The build runs it with a private data folder, so that no user's settings are read or written.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "data/energy.h"
#include "gui/chart/main_chart.h"
#include "gui/dialogs/histo_window.h"
#include "gui/dialogs/kiv_analog_display.h"
#include "gui/dialogs/kiv_options_form.h"
#include "gui/dialogs/measurement_info_form.h"
#include "gui/dialogs/numberfield.h"
#include "gui/dialogs/scaling_form.h"
#include "gui/dialogs/splash_screen_ergolux_form.h"
#include "gui/mainwindow/ergolux_model_main.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/output_commands.h"
#include "gui/mainwindow/statistic_range.h"
#include "platform/off_thread_work.h"
#include "port/user_interface.h"

using namespace ergolux;

namespace {

// Answers every question with No and keeps every message to itself: nobody is there to click.
class SilentUserInterface final : public IUserInterface {
public:
    DialogResult Ask(const std::string&, const std::string&, DialogButtons, DialogIcon) override {
        return DialogResult::No;
    }
    void ShowMessage(const std::string&, const std::string&, DialogIcon) override {}
    FileDialogAnswer ChooseSaveFile(const FileDialogRequest&) override { return {}; }
    FileDialogAnswer ChooseOpenFile(const FileDialogRequest&) override { return {}; }
    bool RunLongWork(const LongWorkRequest&, const LongWork& work) override { return RunOffThread(work); }
};

QString outDir;
int failures = 0;

void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Writes the widget as NAME.png and NAME.pdf (one page of the picture's size at 96 per inch).
void Save(QWidget& widget, const char* name) {
    widget.ensurePolished();
    Pump(50);
    const QImage image = widget.grab().toImage();
    const QString base = outDir + QLatin1Char('/') + QString::fromLatin1(name);
    if (image.isNull() || !image.save(base + QStringLiteral(".png"))) {
        std::fprintf(stderr, "manual_pictures: %s could not be drawn\n", name);
        ++failures;
        return;
    }
    QPdfWriter pdf(base + QStringLiteral(".pdf"));
    pdf.setResolution(96);
    pdf.setPageSize(QPageSize(QSizeF(image.width() * 0.75, image.height() * 0.75), QPageSize::Point, QString(),
                              QPageSize::ExactMatch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&pdf);
    painter.drawImage(QRectF(0, 0, pdf.width(), pdf.height()), image);
}

// Shows a modal dialog, saves it once it is up, and closes it.
template <typename Open>
void SaveModal(QWidget& dialog, const char* name, Open open) {
    QTimer::singleShot(200, &dialog, [&dialog, name] {
        Save(dialog, name);
        dialog.close();
    });
    open();
}

// 5000 pulses of a laser at 100 µJ with 1 % scatter and a slow warm-up drift.
std::string WriteMeasurement(const QString& folder) {
    TEnergy m;
    TMeasurementInformation& info = m.Information();
    info.NameOfMeasurement = "Burn-in";
    info.LaserModel = "QL-7";
    info.LaserSerialNumber = "A-118";
    info.Engineer = "R. Lind";
    info.SpecifiedEnergy = 100;
    info.SpecifiedDeviation = 2;
    info.Remarks = "Cold start, 1 kHz.";
    std::mt19937 random(11);
    std::normal_distribution<double> scatter(0.0, 1.0);
    for (int i = 0; i < 5000; ++i)
        m.AddValue(static_cast<float>(99.0 + 2.0 * (1.0 - std::exp(-i / 800.0)) + scatter(random)),
                   46000.5 + i / 86400000.0);
    const std::string path = (folder + QStringLiteral("/burn-in.kiv")).toStdString();
    std::string error;
    if (!m.Save(path, error)) std::fprintf(stderr, "manual_pictures: %s\n", error.c_str());
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: manual_pictures OUT_DIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ergolux"));
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    // A build must never wait for a window nobody sees: give up after two minutes.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        std::fprintf(stderr, "manual_pictures: gave up after 120 s\n");
        std::_Exit(1);
    });
    watchdog.start(120000);

    SilentUserInterface ui;
    TMainWindowSetup setup;
    setup.ui = &ui;
    TErgoluxModel_Main window(setup);
    if (!window.Created()) {
        std::fprintf(stderr, "manual_pictures: the window could not be created\n");
        return 1;
    }
    window.EditNewMeasurementInformation = {};
    window.resize(1000, 760);
    window.show();
    for (int waited = 0; !window.IsReady() && waited < 10000; waited += 50) Pump(50);
    TEnergy* m = window.OpenMeasurementFile(QString::fromStdString(WriteMeasurement(outDir)));
    if (m) window.MessChange(m);
    window.Statistic().SetCursorManually(1000, 5000);
    Pump(1500);  // the tree and the values follow at the display loop's next turn
    Save(window, "main-window");

    window.Actions().actHisto->trigger();
    if (THistoWindow* h = window.Histogram()) {
        h->resize(560, 420);
        Pump(200);
        Save(*h, "histogram");
        window.Actions().actHisto->trigger();
    }

    TSplashScreenErgoluxForm& info = window.InfoForm();
    info.show();
    Pump(1500);  // the resource lines come with the resource loop's next turn
    Save(info, "info-window");
    info.hide();

    window.Actions().actAnalogDisplay->trigger();
    if (TKIVAnalogDisplay* analog = window.OutputCommands().AnalogDisplay()) {
        analog->resize(520, 380);
        Pump(200);
        Save(*analog, "analog-display");
        analog->hide();
    }

    TFrmKIVOptions& options = window.OptionsForm();
    for (const char* page : {"Statistic", "Display", "Measurement", "Report", "Export", "Save", "Errorhandler"}) {
        const std::string name = std::string("options-") + QString::fromLatin1(page).toLower().toStdString();
        QTimer::singleShot(200, &options, [&options, page, name] {
            for (int i = 0; i < options.pages->count(); ++i)
                if (options.pages->tabText(i) == QLatin1String(page)) options.pages->setCurrentIndex(i);
            Pump(50);
            Save(options, name.c_str());
            options.reject();
        });
        options.Execute(window.Model());
    }

    TMeasurementInfoForm properties;
    TMeasurementInformation record = m ? m->Information() : TMeasurementInformation();
    SaveModal(properties, "measurement-information", [&] { properties.EditRecord(record); });

    TScalingForm& axes = window.ScalingForm();
    SaveModal(axes, "axis-dialog", [&] { axes.ShowFor(window.Chart().fChart); });

    TNumberfield keypad;
    SaveModal(keypad, "keypad", [&] { keypad.Execute(QStringLiteral("12.5")); });

    window.close();
    return failures == 0 ? 0 : 1;
}
