#pragma once
// The one way the application's code talks to the person at the instrument: a port that every
// layer may include. The main window answers with dialogs, the command-line tool from its
// options, tests with scripted answers.
// Texts are UTF-8; every call is made on the main thread and may run a nested event loop (a modal
// dialog), so pulses can keep arriving while a question is open.

#include <functional>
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

// Long work: the save or read of a file of millions of pulses.
struct LongWorkRequest {
    std::string action;        // what is being done, shown while it runs: "Saving: run1.kiv"
    bool cancellable = false;  // Cancel is offered; the work looks at Cancelled() between steps
};

// What long work may call from its thread.
struct LongWorkContext {
    std::function<void(int percent)> Progress;  // 0..100, as often as the work likes
    std::function<bool()> Cancelled;            // the user asked to cancel (never, unless offered)
};

using LongWork = std::function<bool(LongWorkContext& context)>;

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

    // Runs long work off the main thread, showing its progress (and Cancel where the request
    // offers it), and returns its result once it has ended; an exception escaping the work counts
    // as a failure. The main thread keeps handling events meanwhile, user input excluded, so
    // pulses keep arriving: the work must read what the main thread changes only under the lock
    // the data gives, and the caller keeps others away from what the work uses until it returns.
    virtual bool RunLongWork(const LongWorkRequest& request, const LongWork& work) = 0;
};

}  // namespace ergolux
