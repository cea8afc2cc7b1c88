#pragma once
// The window's answer to the model's questions: message boxes and the desktop's file dialogs,
// over the main window (or over no window before it exists), and long work behind the window's
// progress window (TFileWork).

#include <QPointer>
#include <QWidget>

#include "port/user_interface.h"

namespace ergolux {

class TQtUserInterface final : public IUserInterface {
public:
    explicit TQtUserInterface(QWidget* parent = nullptr) : parent_(parent) {}

    void SetParent(QWidget* parent) { parent_ = parent; }

    DialogResult Ask(const std::string& caption, const std::string& text, DialogButtons buttons,
                     DialogIcon icon) override;
    void ShowMessage(const std::string& caption, const std::string& text, DialogIcon icon) override;
    FileDialogAnswer ChooseSaveFile(const FileDialogRequest& request) override;
    FileDialogAnswer ChooseOpenFile(const FileDialogRequest& request) override;
    bool RunLongWork(const LongWorkRequest& request, const LongWork& work) override;

    // "Kiv energy values (*.kiv)|*.kiv|Text (*.txt)|*.txt" as Qt's name filters: the shown names,
    // in order (a name without a pattern in brackets gets the pattern appended).
    static QStringList NameFilters(const std::string& filter);

private:
    QPointer<QWidget> parent_;
};

}  // namespace ergolux
