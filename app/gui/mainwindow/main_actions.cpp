/*
 * Builds every command of the main window from the kActions table, plus six numbered
 * predefined-cursor commands, and places them in the menu bar, the tree's context menu, the
 * two-column button grid and the chart's tool bar. The constructor writes each new QAction into
 * its TMainActions field through the pointer-to-member stored in its table row, and appends it to
 * all_, so the table order is the order All() returns. Icons come from Icon, which prefers the
 * desktop theme and falls back to the bundled SVG resource. buildMenus and buildToolBars run last
 * because they read the action fields the loops have just filled.
 */
#include "gui/mainwindow/main_actions.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

// The program's own icons live in a resource of this static library: a library's resources are
// registered only when something asks for them (outside any namespace, as Qt requires).
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace ergolux {

namespace {

// One row of the command table. Adding a command takes a field in the header and a row here; the
// row's member pointer is what connects the two. An empty C string in hint, shortcut, themeIcon or
// ownIcon means "not set", and the constructor tests it with *ptr.
struct ActionSpec {
    QAction* TMainActions::*member;
    const char* objectName;
    const char* caption;
    const char* hint;  // empty: none
    const char* shortcut;
    // checked matters only together with checkable: Qt ignores setChecked on an action that is not
    // checkable. In the table, actLine is the only row that starts checked.
    bool checkable;
    bool checked;
    const char* themeIcon;  // freedesktop icon name; empty: always the program's own
    const char* ownIcon;    // ":/icons/<ownIcon>.svg"; empty: no icon (a button shows its caption)
};

// One row per command: what its menu items, buttons and tool tips show.
const ActionSpec kActions[] = {
    {&TMainActions::actNew, "actNew", "New", "New measurement", "Ctrl+N", false, false, "document-new", "new"},
    {&TMainActions::actOpen, "actOpen", "Open", "Open measurement", "Ctrl+O", false, false, "document-open", "open"},
    {&TMainActions::actOpenFromDir, "actOpenFromDir", "Open from folder", "", "", false, false, "", "open-from-folder"},
    {&TMainActions::actSave, "actSave", "Save as", "Save measurement", "Ctrl+S", false, false, "document-save-as",
     "save-as"},
    {&TMainActions::actPrint, "actPrint", "Print Report", "Print report", "Ctrl+P", false, false, "document-print",
     "print"},
    {&TMainActions::actPrintChart, "actPrintChart", "Print Chart", "", "", false, false, "", "print-chart"},
    {&TMainActions::actPrintAll, "actPrintAll", "Print all", "Print report for selected data", "Ctrl+Alt+D", false,
     false, "", "print-all"},
    {&TMainActions::actExport, "actExport", "Export", "Export measurement", "Ctrl+E", false, false, "document-send",
     "export"},
    {&TMainActions::actExportChart, "actExportChart", "Export Chart", "", "", false, false, "", "export-chart"},
    {&TMainActions::actClose, "actClose", "Close", "", "", false, false, "window-close", "close"},
    {&TMainActions::actCloseAll, "actCloseAll", "Close All", "", "", false, false, "", "close-all"},
    {&TMainActions::actDuplicate, "actDuplicate", "Duplicate", "", "", false, false, "edit-copy", "duplicate"},
    {&TMainActions::actClear, "actClear", "Clear", "Clear values of measurement", "Ctrl+X", false, false, "edit-clear",
     "clear"},
    {&TMainActions::actEdit, "actEdit", "Properties", "", "", false, false, "document-properties", "properties"},
    {&TMainActions::actChangeColor, "actChangeColor", "Change color", "", "", false, false, "", "change-color"},
    {&TMainActions::actShowAllSelected, "actShowAllSelected", "Show all/selected", "Show all/selected", "", true, false,
     "", "show-all-selected"},
    {&TMainActions::actShowGraph, "actShowGraph", "Hide graph", "Hide graph", "", false, false, "", "graph"},
    {&TMainActions::actHisto, "actHisto", "Histogram", "Show histogram", "", false, false, "", "histogram"},
    {&TMainActions::actStability, "actStability", "Stability", "Show stability figures and Allan deviation", "", false,
     false, "", "stability"},
    {&TMainActions::actAnalogDisplay, "actAnalogDisplay", "Analog Display", "Show analog display", "", false, false, "",
     "analog-display"},
    {&TMainActions::actHelp, "actHelp", "Help", "", "", false, false, "help-contents", "help"},
    {&TMainActions::actInfo, "actInfo", "Info about Ergolux", "", "Ctrl+I", false, false, "help-about", "info"},
    {&TMainActions::actStartStop, "actStartStop", "Start", "", "F9", false, false, "", ""},
    {&TMainActions::actTimeBased, "actTimeBased", "Time-based", "Toggle time/pulse based scaling (Ctrl+T)", "Ctrl+T", true, false, "",
     "time-based"},
    {&TMainActions::actLine, "actLine", "Line", "Show line", "", true, true, "", "line"},
    {&TMainActions::actPoint, "actPoint", "Points", "Show points", "", true, false, "", "points"},
    {&TMainActions::actAverage, "actAverage", "Moving average", "Show moving average", "", true, false, "",
     "moving-average"},
    {&TMainActions::actStdDev, "actStdDev", "Standard deviation", "Show standard deviation", "", true, false, "",
     "standard-deviation"},
    {&TMainActions::actZoomIn, "actZoomIn", "Zoom in", "Zoom in", "", false, false, "zoom-in", "zoom-in"},
    {&TMainActions::actZoomOut, "actZoomOut", "Zoom out", "Zoom out", "", false, false, "zoom-out", "zoom-out"},
    {&TMainActions::actMovZoom, "actMovZoom", "MovingZoom", "Automatically shift zoomed area", "", true, false, "",
     "moving-zoom"},
    {&TMainActions::actSetCursorMinMax, "actSetCursorMinMax", "Set cursors to min/max", "Set cursors to min/max", "",
     false, false, "", "cursor-min-max"},
    {&TMainActions::actAutoCursor, "actAutoCursor", "Auto Cursor", "Automatically shift right cursor", "", true, false,
     "", "auto-cursor"},
};

// The action's parent is the window, so Qt deletes it with the window.
QAction* MakeAction(QMainWindow* window, const QString& objectName, const QString& caption, const QIcon& icon) {
    auto* a = new QAction(icon, caption, window);
    a->setObjectName(objectName);
    // Shortcuts work wherever the focus is in the window, also while a menu is closed.
    window->addAction(a);
    return a;
}

}  // namespace

// Registers the library's icon resource before any ":/icons" path is read. For example,
// Icon("document-new", "new") gives the theme's document-new icon when the theme has one, and
// otherwise ":/icons/new.svg". Icon("", "line") gives only the own drawing. An empty own name
// gives a null icon, so a button shows its caption.
QIcon TMainActions::Icon(const char* themeName, const char* own) {
    InitIconResources();
    const QIcon drawn = *own ? QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(own))) : QIcon();
    if (!*themeName) return drawn;
    // QIcon::fromTheme returns the second argument when the current theme has no icon of that
    // name.
    return QIcon::fromTheme(QString::fromLatin1(themeName), drawn);
}

// The window is the QObject parent, so this manager lives exactly as long as the window.
TMainActions::TMainActions(QMainWindow* window) : QObject(window) {
    setObjectName(QStringLiteral("fActionManager"));
    for (const ActionSpec& spec : kActions) {
        QAction* a = MakeAction(window, QString::fromLatin1(spec.objectName), QString::fromUtf8(spec.caption),
                                Icon(spec.themeIcon, spec.ownIcon));
        // Hints and shortcuts are set only when the row has one, so Qt's defaults stay for the
        // others (a tool tip without a hint shows the caption).
        if (*spec.hint) a->setToolTip(QString::fromUtf8(spec.hint));
        if (*spec.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(spec.shortcut)));
        a->setCheckable(spec.checkable);
        // setChecked must come after setCheckable, otherwise Qt would ignore it for the toggle
        // commands.
        a->setChecked(spec.checked);
        // Stores the action in the field that the row names; buildMenus, buildToolBars and the
        // window all rely on these fields being non-null.
        this->*spec.member = a;
        all_.push_back(a);
    }
    // The six cursor commands are made in a loop, not from the table. For n = 3 the object name is
    // "actSetPredefinedCursor3", the caption is "Set cursor to predefined position 3", and the
    // icon is ":/icons/cursor-3.svg", with no theme name.
    for (int n = 1; n <= 6; ++n) {
        QAction* a = MakeAction(window, QStringLiteral("actSetPredefinedCursor%1").arg(n),
                                QStringLiteral("Set cursor to predefined position %1").arg(n),
                                Icon("", QStringLiteral("cursor-%1").arg(n).toLatin1().constData()));
        // Maps n = 1..6 onto array slots 0..5; SetPredefinedCursorHint uses the same mapping.
        actSetPredefinedCursor[static_cast<std::size_t>(n - 1)] = a;
        all_.push_back(a);
    }
    // Exit and Options are built without MakeAction. They are neither added to the window's
    // actions nor to all_, so All() and its enable rules leave them out.
    mnuClose = new QAction(Icon("application-exit", "exit"), QStringLiteral("Exit"), window);
    mnuClose->setObjectName(QStringLiteral("mnuClose"));
    mnuOptions = new QAction(Icon("preferences-system", "options"), QStringLiteral("Options"), window);
    mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
    // Must come after both loops, since the menus and tool bars read the action fields filled
    // above.
    buildMenus(window);
    buildToolBars(window);
}

// A number outside 1..6 is ignored. For example, SetPredefinedCursorHint(2, 100, 250) sets the
// tool tip of slot 1 to "Set cursors to (100,250)".
void TMainActions::SetPredefinedCursorHint(int n, int start, int end) {
    if (n < 1 || n > 6) return;
    actSetPredefinedCursor[static_cast<std::size_t>(n - 1)]->setToolTip(
        QStringLiteral("Set cursors to (%1,%2)").arg(start).arg(end));
}

void TMainActions::buildMenus(QMainWindow* window) {
    // menuBar() creates the window's bar if it has none yet.
    QMenuBar* bar = window->menuBar();
    bar->setObjectName(QStringLiteral("fMenuMain"));
    mnFile = bar->addMenu(QStringLiteral("&File"));
    mnFile->setObjectName(QStringLiteral("mnFile"));
    mnFile->addActions({actNew, actOpen, actOpenFromDir});
    // "Open Recent" starts empty; its entries are added by whoever fills mnRecent, not here.
    mnRecent = mnFile->addMenu(Icon("document-open-recent", "open-recent"), QStringLiteral("Open Recent"));
    mnRecent->setObjectName(QStringLiteral("mnRecent"));
    mnFile->addAction(actSave);
    mnFile->addSeparator();
    mnFile->addActions({actPrint, actPrintChart});
    mnFile->addSeparator();
    mnFile->addActions({actExport, actExportChart});
    mnFile->addSeparator();
    mnFile->addAction(mnuClose);

    mnDeviceList = bar->addMenu(QStringLiteral("Device"));
    mnDeviceList->setObjectName(QStringLiteral("mnDeviceList"));
    mnDeviceList->menuAction()->setVisible(false);  // until a meter is attached

    mnExtras = bar->addMenu(QStringLiteral("Extras"));
    mnExtras->setObjectName(QStringLiteral("mnExtras"));
    mnExtras->addActions({actShowGraph, actAnalogDisplay});
    mnExtras->addSeparator();
    mnExtras->addAction(mnuOptions);

    mnHelp = bar->addMenu(QStringLiteral("?"));
    mnHelp->setObjectName(QStringLiteral("mnHelp"));
    mnHelp->addAction(actHelp);
    mnHelp->addSeparator();
    mnHelp->addAction(actInfo);

    // The tree's context menu belongs to the window but not to the menu bar. actNew sits both here
    // and in File: one QAction can appear in several places, and changes to its enabled or checked
    // state show in all of them.
    pmMessVST = new QMenu(window);
    pmMessVST->setObjectName(QStringLiteral("pmMessVST"));
    pmMessVST->addActions({actNew, actDuplicate, actClose, actCloseAll, actClear, actChangeColor});
    pmMessVST->addSeparator();
    pmMessVST->addAction(actEdit);
}

// kIconSize is shared by the button grid and the chart tool bar, so both show 16×16 icons.
void TMainActions::buildToolBars(QWidget* parent) {
    constexpr QSize kIconSize(16, 16);
    // Two buttons per row, icons only.
    fMessungToolBar = new QWidget(parent);
    fMessungToolBar->setObjectName(QStringLiteral("fMessungToolBar"));
    auto* grid = new QGridLayout(fMessungToolBar);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(1);
    // The rows of the grid: row r, column c of this array becomes the button at grid cell (r, c).
    QAction* const rows[4][2] = {
        {actNew, actOpen}, {actSave, actPrint}, {actExport, actClear}, {actShowAllSelected, actPrintAll}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 2; ++c) {
            auto* b = new QToolButton(fMessungToolBar);
            // setDefaultAction makes the button take the action's icon, tool tip, enabled and
            // checked state, and trigger it when clicked.
            b->setDefaultAction(rows[r][c]);
            b->setAutoRaise(true);
            b->setIconSize(kIconSize);
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
            grid->addWidget(b, r, c);
        }
    }
    // Stretching the empty fifth row (index 4) keeps the four button rows packed at the top when
    // the widget is taller than they are.
    grid->setRowStretch(4, 1);

    // The tool bar's buttons follow their commands: shown, hidden, enabled, checked.
    fToolBarMessung = new QToolBar(parent);
    fToolBarMessung->setObjectName(QStringLiteral("fToolBarMessung"));
    fToolBarMessung->setIconSize(kIconSize);
    fToolBarMessung->setToolButtonStyle(Qt::ToolButtonIconOnly);
    fToolBarMessung->addAction(actShowGraph);
    fToolBarMessung->addSeparator();
    fToolBarMessung->addActions({actTimeBased, actHisto, actStability});
    // widgetForAction returns the button the tool bar created for actHisto. qobject_cast yields
    // null if that widget is not a QToolButton, so tbHisto can stay null.
    tbHisto = qobject_cast<QToolButton*>(fToolBarMessung->widgetForAction(actHisto));
    if (tbHisto) tbHisto->setObjectName(QStringLiteral("tbHisto"));
    fToolBarMessung->addSeparator();
    fToolBarMessung->addActions({actSetCursorMinMax, actAutoCursor});
    // The six predefined-cursor buttons appear in number order, 1 to 6.
    for (QAction* a : actSetPredefinedCursor) fToolBarMessung->addAction(a);
    fToolBarMessung->addSeparator();
    fToolBarMessung->addActions({actZoomIn, actZoomOut, actMovZoom});
    fToolBarMessung->addSeparator();
    fToolBarMessung->addActions({actLine, actPoint, actAverage, actStdDev});
}

}  // namespace ergolux
