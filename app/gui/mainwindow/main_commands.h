#pragma once
// The measurement commands of the main window: Open, Open from folder, Open Recent, files dropped
// onto the window, Save as, Close, Close All, Duplicate, Clear, Properties and Change color, with
// the measurement information dialog they use.
//
// The measurement being recorded is never closed, cleared or replaced by these commands: while
// measuring, its row is passed over and the status bar says why (pulses would otherwise go on into
// a measurement the user believes closed, or be thrown away unseen). Rows whose file is being read
// or written are passed over too.
//
// The desktop's dialogs are reached through replaceable functions, so that tests answer them.
//
// Main thread only.

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace ergolux {

class TEnergy;
class IMainWindowContext;
class TMeasurementInfoForm;
class TMeasurementInformation;

class TMainCommands : public QObject {
    Q_OBJECT
public:
    // Connects the commands of the window's action table; the window keeps this object.
    explicit TMainCommands(IMainWindowContext& window);

    TMeasurementInfoForm& InfoForm() const { return *infoForm_; }

    // --- the desktop's dialogs (tests replace them) -----------------------------------------------
    // fDlgOpen: several files; empty when cancelled.
    std::function<QStringList()> ChooseFiles;
    // "Select folder", starting at start; nullopt when cancelled.
    std::function<std::optional<QString>(const QString& start)> ChooseFolder;
    // "Enter filename pattern" with the initial text; nullopt when cancelled.
    std::function<std::optional<QString>(const QString& initial)> AskPattern;
    // The colour chooser; nullopt when cancelled.
    std::function<std::optional<QColor>(const QColor& initial)> ChooseColour;
    // Called with each folder the search of "Open from folder" enters (on the search's thread);
    // returning false stops the search as the progress window's Cancel does.
    std::function<bool(const std::string& folder)> FolderEntered;

    // --- commands ---------------------------------------------------------------------------------
    void actOpenExecute();
    void actOpenFromDirExecute();
    void actSaveExecute();
    void actCloseExecute();
    void actCloseAllExecute();
    void actDuplicateExecute();
    void actClearExecute();
    void actEditExecute();
    void actChangeColorExecute();
    // One of the files of "Open Recent"; a file that is gone leaves the list.
    void OpenRecent(const QString& path);
    // Dropped onto the window: the ".kiv" and ".txt" files among the URLs are opened; true when
    // there was any.
    bool OpenDropped(const QMimeData& data);
    static QStringList DroppedFiles(const QMimeData& data);

    // The "Open from folder" mask for a pattern: "*" + pattern without its extension + "*.kiv";
    // nullopt for an empty pattern or "*".
    static std::optional<QString> FolderMask(const QString& pattern, QString* storedPattern = nullptr);
    // The files below folder matching mask, sorted; the search stops when stop returns true.
    std::vector<std::string> CollectMeasurementFiles(const QString& folder, const QString& mask, bool& cancelled);

    // Whether the pulses of m may be wiped (Clear, the Delete key): pulses never saved are wiped
    // only when the user says so, asked with the measurement's title and pulse count.
    bool ConfirmWipe(const TEnergy& m) const;

    // Fills "Open Recent" from the settings (also when the menu is about to show).
    void RefreshRecentMenu();
    // The measurement information dialog for a new measurement; false when the user cancelled.
    bool EditNewInformation(TMeasurementInformation& information);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Empty when m may be closed or cleared ("what") now; otherwise why not, for the status bar.
    QString whyKept(const TEnergy* m, const char* what) const;
    void sayWhyKept(const QString& reason) const;

    IMainWindowContext& window_;
    TMeasurementInfoForm* infoForm_ = nullptr;
};

}  // namespace ergolux
