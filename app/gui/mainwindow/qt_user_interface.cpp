/*
 * Answers the model's user-interface port with Qt widgets. Message boxes are built from the port's
 * caption, text, icon and button enums, file dialogs from a pipe-separated filter string, and long
 * work runs through TFileWork. Every dialog gets parent_, a QPointer that becomes null when its
 * widget is deleted; a box then opens without a parent and is application-modal.
 */
#include "gui/mainwindow/qt_user_interface.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "gui/mainwindow/file_work.h"

namespace ergolux {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Texts of the model use CR LF for line breaks.
QString Text(const std::string& s) {
    QString t = Q(s);
    // For example, "a\r\nb" becomes "a\nb"; a lone CR is left as it is.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

QMessageBox::Icon Icon(DialogIcon icon) {
    switch (icon) {
        case DialogIcon::Information:
            return QMessageBox::Information;
        case DialogIcon::Warning:
            return QMessageBox::Warning;
        case DialogIcon::Error:
            return QMessageBox::Critical;
        case DialogIcon::Question:
        // Confirmation has no Qt icon of its own, so it shows the question icon.
        case DialogIcon::Confirmation:
            return QMessageBox::Question;
        case DialogIcon::None:
            break;
    }
    // None, and any value outside the enum, show no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons Buttons(DialogButtons buttons) {
    switch (buttons) {
        case DialogButtons::Ok:
            return QMessageBox::Ok;
        case DialogButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case DialogButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case DialogButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    // This is reached only by a value outside the enum.
    return QMessageBox::Ok;
}

int Run(QMessageBox& box) {
    // Asked while the window is minimised or behind others: the question must be seen.
    box.setWindowModality(box.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    return box.exec();
}

}  // namespace

DialogResult TQtUserInterface::Ask(const std::string& caption, const std::string& text, DialogButtons buttons,
                                   DialogIcon icon) {
    QMessageBox box(Icon(icon), Q(caption), Text(text), Buttons(buttons), parent_);
    // exec returns the pressed standard button; any other button, or closing the box, reaches the
    // default branch.
    switch (Run(box)) {
        case QMessageBox::Ok:
            return DialogResult::Ok;
        case QMessageBox::Yes:
            return DialogResult::Yes;
        case QMessageBox::No:
            return DialogResult::No;
        default:
            // Closed without a choice: Cancel, or No where there is no Cancel.
            return buttons == DialogButtons::YesNo ? DialogResult::No : DialogResult::Cancel;
    }
}

void TQtUserInterface::ShowMessage(const std::string& caption, const std::string& text, DialogIcon icon) {
    QMessageBox box(Icon(icon), Q(caption), Text(text), QMessageBox::Ok, parent_);
    // The pressed button is ignored because the box only needs to be dismissed.
    Run(box);
}

QStringList TQtUserInterface::NameFilters(const std::string& filter) {
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    QStringList result;
    // Names and patterns come in pairs: "Text|*.txt;*.csv|Odd" gives only "Text (*.txt *.csv)",
    // and the unpaired "Odd" is dropped. An empty filter gives no filters at all.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // Any '(' counts as a pattern that is already shown, so such a name is kept as it is.
        if (!name.contains(QLatin1Char('('))) name += QStringLiteral(" (") + patterns + QLatin1Char(')');
        result << name;
    }
    return result;
}

namespace {

FileDialogAnswer RunFileDialog(QWidget* parent, const FileDialogRequest& request, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, Q(request.title));
    dialog.setObjectName(Q(request.name));
    dialog.setAcceptMode(mode);
    // Saving accepts a name that is not yet on disk; opening accepts only an existing file.
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The save's caller asks before it overwrites a file; the dialog asking as well made it twice.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = TQtUserInterface::NameFilters(request.filter);
    dialog.setNameFilters(filters);
    // filterIndex is 1-based; a value out of range keeps the dialog's default selection.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    if (!request.initialFolder.empty()) dialog.setDirectory(Q(request.initialFolder));
    if (!request.fileName.empty()) dialog.selectFile(Q(request.fileName));
    FileDialogAnswer answer;
    // When the dialog is cancelled or nothing is selected, the default-constructed answer is
    // returned untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
    answer.accepted = true;
    answer.path = QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
    answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    // A selected filter that is not in the list gives indexOf -1, hence 0, which is clamped to 1.
    if (answer.filterIndex < 1) answer.filterIndex = 1;
    return answer;
}

}  // namespace

FileDialogAnswer TQtUserInterface::ChooseSaveFile(const FileDialogRequest& request) {
    return RunFileDialog(parent_, request, QFileDialog::AcceptSave);
}

FileDialogAnswer TQtUserInterface::ChooseOpenFile(const FileDialogRequest& request) {
    return RunFileDialog(parent_, request, QFileDialog::AcceptOpen);
}

// The window's progress window; it offers no Cancel, so none is ever asked for.
bool TQtUserInterface::RunLongWork(const LongWorkRequest& request, const LongWork& work) {
    return TFileWork::Run(parent_, QString::fromStdString(request.action), [&work](TFileWork::Context& c) {
        // Progress goes straight to TFileWork's context, and the cancel query always answers
        // false.
        LongWorkContext context{c.Progress, [] { return false; }};
        return work(context);
    });
}

}  // namespace ergolux
