#pragma once
// Every command of the main window as one QAction, and the menus, tool bars and context menu
// that show them. Built once from one table (caption, hint, shortcut, toggle, icon); the window
// connects the commands to their handlers and evaluates their enable rules.
//
// Menus: "&File" (with "Open Recent"), "Device" (filled at run time with the attached meters),
// "Extras", "?".
// fMessungToolBar: the two-column button bar left of the measurement tree.
// fToolBarMessung: the chart's tool bar.
// pmMessVST: the measurement tree's context menu.
//
// Icons: the desktop's icon theme where it has a fitting freedesktop icon, otherwise (and on
// machines without a theme) the program's own drawings (":/icons/<name>.svg").

#include <QIcon>
#include <QObject>

#include <array>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;

namespace ergolux {

class TMainActions : public QObject {
    Q_OBJECT
public:
    // Creates the actions and the window's menu bar; the tool bars and the context menu are made
    // here too and placed by the window.
    explicit TMainActions(QMainWindow* window);

    // --- commands ----------------------------------------------------------------------------
    QAction* actNew = nullptr;
    QAction* actOpen = nullptr;
    QAction* actOpenFromDir = nullptr;
    QAction* actSave = nullptr;
    QAction* actPrint = nullptr;
    QAction* actPrintChart = nullptr;
    QAction* actPrintAll = nullptr;
    QAction* actExport = nullptr;
    QAction* actExportChart = nullptr;
    QAction* actClose = nullptr;
    QAction* actCloseAll = nullptr;
    QAction* actDuplicate = nullptr;
    QAction* actClear = nullptr;
    QAction* actEdit = nullptr;
    QAction* actChangeColor = nullptr;
    QAction* actShowAllSelected = nullptr;
    QAction* actShowGraph = nullptr;
    QAction* actHisto = nullptr;
    QAction* actStability = nullptr;
    QAction* actAnalogDisplay = nullptr;
    QAction* actHelp = nullptr;
    QAction* actInfo = nullptr;
    QAction* actStartStop = nullptr;
    QAction* actTimeBased = nullptr;
    QAction* actLine = nullptr;
    QAction* actPoint = nullptr;
    QAction* actAverage = nullptr;
    QAction* actStdDev = nullptr;
    QAction* actZoomIn = nullptr;
    QAction* actZoomOut = nullptr;
    QAction* actMovZoom = nullptr;
    QAction* actSetCursorMinMax = nullptr;
    QAction* actAutoCursor = nullptr;
    std::array<QAction*, 6> actSetPredefinedCursor{};
    // Menu items without a command of their own.
    QAction* mnuClose = nullptr;    // "Exit"
    QAction* mnuOptions = nullptr;  // "Options"

    // --- where they show -----------------------------------------------------------------
    QMenu* mnFile = nullptr;
    QMenu* mnRecent = nullptr;  // "Open Recent": filled from the settings when it opens
    QMenu* mnDeviceList = nullptr;
    QMenu* mnExtras = nullptr;
    QMenu* mnHelp = nullptr;
    QMenu* pmMessVST = nullptr;
    QWidget* fMessungToolBar = nullptr;
    QToolBar* fToolBarMessung = nullptr;
    QToolButton* tbHisto = nullptr;

    // Every command, in the order of the table (for enable rules and tests).
    const std::vector<QAction*>& All() const { return all_; }

    // The hint of predefined range n (1..6): "Set cursors to (start,end)".
    void SetPredefinedCursorHint(int n, int start, int end);

    // The icon of a command: the theme's icon of that freedesktop name (none: the program's own
    // always), the program's own drawing ":/icons/<own>.svg" where the theme has none.
    static QIcon Icon(const char* themeName, const char* own);

private:
    void buildMenus(QMainWindow* window);
    void buildToolBars(QWidget* parent);

    std::vector<QAction*> all_;
};

}  // namespace ergolux
