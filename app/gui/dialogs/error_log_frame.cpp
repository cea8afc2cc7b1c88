/*
 * Builds the error-log page from a table of switches. Each row names the checkbox member it fills,
 * its group, its object name, its caption, and the functions that read and set its state.
 * Consecutive rows that share a group go into one group box. ShowSwitches later reads every state
 * back into its checkbox.
 */
#include "gui/dialogs/error_log_frame.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "diagnostics/error_handler.h"
#include "diagnostics/freeze_watchdog.h"

namespace ergolux {

namespace {

// One switch: where it sits, what it says, and the state it shows and sets.
struct Switch {
    // A pointer to the frame's checkbox member, so that the loop can store each new box in its
    // named field.
    QCheckBox* TErrorLogFrame::*member;
    const char* group;
    const char* name;
    const char* caption;
    // Capture-free lambdas in the table convert to these plain function pointers.
    bool (*state)();
    void (*set)(bool on);
};

// The row order is the order on screen. The report rows come first, and the constructor relies on
// that when it finds their group through chkErrorLog.
const Switch kSwitches[] = {
    {&TErrorLogFrame::chkErrorLog, "Error report", "chkErrorLog", "Error", [] { return ErrorHandler().LogErrors(); },
     [](bool on) { ErrorHandler().SetLogErrors(on); }},
    {&TErrorLogFrame::chkwarnings, "Error report", "chkwarnings", "Warnings",
     [] { return ErrorHandler().LogWarnings(); }, [](bool on) { ErrorHandler().SetLogWarnings(on); }},
    {&TErrorLogFrame::chkLogInformations, "Error report", "chkLogInformations", "Information",
     [] { return ErrorHandler().LogInformationOn(); }, [](bool on) { ErrorHandler().SetLogInformation(on); }},
    {&TErrorLogFrame::chkFreezeDetectionCheckBox, "Freeze detection", "chkFreezeDetectionCheckBox",
     "Pause freeze detection", [] { return TFreezeWatchdog::IsPaused(); },
     [](bool paused) { TFreezeWatchdog::PauseFreezeCheck(paused); }},
};

}  // namespace

TErrorLogFrame::TErrorLogFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hndFrameError"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);  // it sits in the page's margins
    QGroupBox* box = nullptr;
    for (const Switch& s : kSwitches) {
        // A new box is opened only when the group differs from the previous row's, so rows of one
        // group must stay adjacent.
        if (!box || box->title() != QLatin1String(s.group)) {
            box = new QGroupBox(QString::fromLatin1(s.group), this);
            new QVBoxLayout(box);
            l->addWidget(box);
        }
        auto* check = new QCheckBox(QString::fromLatin1(s.caption), box);
        check->setObjectName(QString::fromLatin1(s.name));
        box->layout()->addWidget(check);
        // clicked fires only for user toggles, not for setChecked, so ShowSwitches never writes a
        // state back.
        connect(check, &QCheckBox::clicked, this, [set = s.set](bool on) { set(on); });
        this->*s.member = check;
    }
    // The report kinds' group: a line above its switches, and the log folder below them.
    auto* report = qobject_cast<QVBoxLayout*>(chkErrorLog->parentWidget()->layout());
    report->insertWidget(0, new QLabel(QStringLiteral("Which report types will be logged:"), chkErrorLog->parentWidget()));
    btnOpenLogFolder = new QPushButton(QStringLiteral("Open Logpath"), chkErrorLog->parentWidget());
    btnOpenLogFolder->setObjectName(QStringLiteral("btnOpenLogFolder"));
    report->addWidget(btnOpenLogFolder, 0, Qt::AlignLeft);
    connect(btnOpenLogFolder, &QPushButton::clicked, this, [] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(ErrorHandler().GetLogFolder())));
    });
}

void TErrorLogFrame::ShowSwitches() {
    // Called whenever the page is shown, this reflects changes that were made elsewhere.
    for (const Switch& s : kSwitches) (this->*s.member)->setChecked(s.state());
}

}  // namespace ergolux
