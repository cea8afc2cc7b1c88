#pragma once
// The one way the application's code talks to the person at the instrument: a port that every
// layer may include. The main window answers with dialogs, the command-line tool from its
// options, tests with scripted answers.
// Texts are UTF-8; every call is made on the main thread and may run a nested event loop (a modal
// dialog), so pulses can keep arriving while a question is open.

#include <string>

namespace ergolux {

enum class DialogButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class DialogIcon { None, Information, Warning, Error, Question, Confirmation };
enum class DialogResult { Ok, Cancel, Yes, No };

struct FileDialogRequest {
    std::string name;           // the dialog's name, e.g. "SaveDialog1", "ExportDialog"
    std::string title;          // window title; empty for the platform default
    std::string filter;         // "Text file (*.txt)|*.txt|Excel file (*.xls)|*.xls"
    int filterIndex = 1;        // 1-based preselected filter
    std::string initialFolder;  // may be empty
    std::string fileName;       // proposed file name, may be empty
};

struct FileDialogAnswer {
    bool accepted = false;  // false when the user cancelled
    std::string path;       // the chosen path as typed or picked; no extension is added
    int filterIndex = 1;    // 1-based filter the user had selected
};

class IUserInterface {
public:
    virtual ~IUserInterface() = default;

    // A question or message box: caption, text, buttons and icon as given. A box with only an
    // OK button returns Ok; closing a box without choosing counts as Cancel (or No when there is
    // no Cancel button).
    virtual DialogResult Ask(const std::string& caption, const std::string& text, DialogButtons buttons,
                             DialogIcon icon) = 0;

    // A message with an OK button.
    virtual void ShowMessage(const std::string& caption, const std::string& text, DialogIcon icon) = 0;

    virtual FileDialogAnswer ChooseSaveFile(const FileDialogRequest& request) = 0;
    virtual FileDialogAnswer ChooseOpenFile(const FileDialogRequest& request) = 0;
};

}  // namespace ergolux
