#include "gui/mainwindow/main_actions.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace ergolux {

namespace {

struct ActionSpec {
    QAction* TMainActions::*member;
    const char* objectName;
    const char* caption;
    const char* hint;  // empty: none
    const char* shortcut;
    bool checkable;
    bool checked;
    const char* themeIcon;  // freedesktop icon name; empty: none
    QStyle::StandardPixmap fallback;
    const char* shortText = "";  // on a tool button while there is no icon; empty: the caption
};

constexpr QStyle::StandardPixmap kNoIcon = QStyle::SP_CustomBase;

// One row per command: what its menu items, buttons and tool tips show.
const ActionSpec kActions[] = {
    {&TMainActions::actNew, "actNew", "New", "New measurement", "Ctrl+N", false, false, "document-new",
     QStyle::SP_FileIcon, "New"},
    {&TMainActions::actOpen, "actOpen", "Open", "Open measurement", "Ctrl+O", false, false, "document-open",
     QStyle::SP_DialogOpenButton, "Open"},
    {&TMainActions::actOpenFromDir, "actOpenFromDir", "Open from folder", "", "", false, false, "folder-open",
     QStyle::SP_DirOpenIcon},
    {&TMainActions::actSave, "actSave", "Save as", "Save measurement", "Ctrl+S", false, false, "document-save-as",
     QStyle::SP_DialogSaveButton, "Save"},
    {&TMainActions::actPrint, "actPrint", "Print Report", "Print report", "Ctrl+P", false, false, "document-print",
     kNoIcon, "Print"},
    {&TMainActions::actPrintChart, "actPrintChart", "Print Chart", "", "", false, false, "document-print-preview",
     kNoIcon},
    {&TMainActions::actPrintAll, "actPrintAll", "Print all", "Print report for selected data", "Ctrl+Alt+D", false,
     false, "document-print", kNoIcon, "Print all"},
    {&TMainActions::actExport, "actExport", "Export", "Export measurement", "Ctrl+E", false, false, "document-send",
     kNoIcon, "Export"},
    {&TMainActions::actExportChart, "actExportChart", "Export Chart", "", "", false, false, "image-x-generic", kNoIcon},
    {&TMainActions::actClose, "actClose", "Close", "", "", false, false, "window-close", QStyle::SP_DialogCloseButton},
    {&TMainActions::actCloseAll, "actCloseAll", "Close All", "", "", false, false, "", kNoIcon},
    {&TMainActions::actDuplicate, "actDuplicate", "Duplicate", "", "", false, false, "edit-copy", kNoIcon},
    {&TMainActions::actClear, "actClear", "Clear", "Clear values of measurement", "Ctrl+X", false, false, "edit-clear",
     QStyle::SP_DialogResetButton, "Clear"},
    {&TMainActions::actEdit, "actEdit", "Properties", "", "", false, false, "document-properties", kNoIcon},
    {&TMainActions::actChangeColor, "actChangeColor", "Change color", "", "", false, false, "", kNoIcon},
    {&TMainActions::actShowAllSelected, "actShowAllSelected", "Show all/selected", "Show all/selected", "", true, false,
     "view-list-details", QStyle::SP_FileDialogDetailedView, "All"},
    {&TMainActions::actShowGraph, "actShowGraph", "Hide graph", "Hide graph", "", false, false, "", kNoIcon, "Graph"},
    {&TMainActions::actHisto, "actHisto", "Histogram", "Show histogram", "", false, false, "", kNoIcon, "Histo"},
    {&TMainActions::actAnalogDisplay, "actAnalogDisplay", "Analog Display", "Show analog display", "", false, false, "",
     kNoIcon},
    {&TMainActions::actHelp, "actHelp", "Help", "", "", false, false, "help-contents", QStyle::SP_DialogHelpButton},
    {&TMainActions::actInfo, "actInfo", "Info about Ergolux", "", "Ctrl+I", false, false, "help-about",
     QStyle::SP_MessageBoxInformation},
    {&TMainActions::actStartStop, "actStartStop", "Start", "", "F9", false, false, "", kNoIcon},
    {&TMainActions::actTimeBased, "actTimeBased", "Time-based", "Toggle time/pulse based scaling", "", true, false, "",
     kNoIcon, "Time"},
    {&TMainActions::actLine, "actLine", "Line", "Show line", "", true, true, "", kNoIcon, "Line"},
    {&TMainActions::actPoint, "actPoint", "Points", "Show points", "", true, false, "", kNoIcon, "Points"},
    {&TMainActions::actAverage, "actAverage", "Moving average", "Show moving average", "", true, false, "", kNoIcon,
     "Avg"},
    {&TMainActions::actStdDev, "actStdDev", "Standard deviation", "Show standard deviation", "", true, false, "",
     kNoIcon, "SD"},
    {&TMainActions::actZoomIn, "actZoomIn", "Zoom in", "Zoom in", "", false, false, "zoom-in", kNoIcon, "+"},
    {&TMainActions::actZoomOut, "actZoomOut", "Zoom out", "Zoom out", "", false, false, "zoom-out", kNoIcon, "-"},
    {&TMainActions::actMovZoom, "actMovZoom", "MovingZoom", "Automatically shift zoomed area", "", true, false, "",
     kNoIcon, "Mov"},
    {&TMainActions::actSetCursorMinMax, "actSetCursorMinMax", "Set cursors to min/max", "Set cursors to min/max", "",
     false, false, "", kNoIcon, "Min/Max"},
    {&TMainActions::actAutoCursor, "actAutoCursor", "Auto Cursor", "Automatically shift right cursor", "", true, false,
     "", kNoIcon, "Auto"},
};

QIcon IconFor(const char* themeName, QStyle::StandardPixmap fallback) {
    const QIcon fromStyle = fallback == kNoIcon ? QIcon() : QApplication::style()->standardIcon(fallback);
    if (!*themeName) return fromStyle;
    return QIcon::fromTheme(QString::fromLatin1(themeName), fromStyle);
}

}  // namespace

TMainActions::TMainActions(QMainWindow* window) : QObject(window) {
    setObjectName(QStringLiteral("fActionManager"));
    for (const ActionSpec& spec : kActions) {
        auto* a = new QAction(QString::fromUtf8(spec.caption), window);
        a->setObjectName(QString::fromLatin1(spec.objectName));
        if (*spec.hint) a->setToolTip(QString::fromUtf8(spec.hint));
        if (*spec.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(spec.shortcut)));
        a->setCheckable(spec.checkable);
        a->setChecked(spec.checked);
        a->setIcon(IconFor(spec.themeIcon, spec.fallback));
        if (*spec.shortText) a->setIconText(QString::fromUtf8(spec.shortText));
        // Shortcuts work wherever the focus is in the window, also while a menu is closed.
        window->addAction(a);
        this->*spec.member = a;
        all_.push_back(a);
    }
    for (int n = 1; n <= 6; ++n) {
        auto* a = new QAction(QStringLiteral("Set cursor to predefined position %1").arg(n), window);
        a->setObjectName(QStringLiteral("actSetPredefinedCursor%1").arg(n));
        a->setIconText(QString::number(n));
        window->addAction(a);
        actSetPredefinedCursor[static_cast<std::size_t>(n - 1)] = a;
        all_.push_back(a);
    }
    mnuClose = new QAction(QStringLiteral("Exit"), window);
    mnuClose->setObjectName(QStringLiteral("mnuClose"));
    mnuOptions = new QAction(QStringLiteral("Options"), window);
    mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
    buildMenus(window);
    buildToolBars(window);
}

void TMainActions::SetPredefinedCursorHint(int n, int start, int end) {
    if (n < 1 || n > 6) return;
    actSetPredefinedCursor[static_cast<std::size_t>(n - 1)]->setToolTip(
        QStringLiteral("Set cursors to (%1,%2)").arg(start).arg(end));
}

void TMainActions::buildMenus(QMainWindow* window) {
    QMenuBar* bar = window->menuBar();
    bar->setObjectName(QStringLiteral("fMenuMain"));
    mnFile = bar->addMenu(QStringLiteral("&File"));
    mnFile->setObjectName(QStringLiteral("mnFile"));
    mnFile->addActions({actNew, actOpen, actOpenFromDir, actSave});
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

    pmMessVST = new QMenu(window);
    pmMessVST->setObjectName(QStringLiteral("pmMessVST"));
    pmMessVST->addActions({actNew, actDuplicate, actClose, actCloseAll, actClear, actChangeColor});
    pmMessVST->addSeparator();
    pmMessVST->addAction(actEdit);
}

void TMainActions::buildToolBars(QWidget* parent) {
    auto button = [](QWidget* owner, QAction* action) {
        auto* b = new QToolButton(owner);
        b->setDefaultAction(action);
        b->setAutoRaise(true);
        // A command without an icon shows its caption rather than an empty button.
        b->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        return b;
    };

    // Two buttons per row, icons only.
    fMessungToolBar = new QWidget(parent);
    fMessungToolBar->setObjectName(QStringLiteral("fMessungToolBar"));
    auto* grid = new QGridLayout(fMessungToolBar);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(1);
    const QAction* rows[4][2] = {
        {actNew, actOpen}, {actSave, actPrint}, {actExport, actClear}, {actShowAllSelected, actPrintAll}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c) grid->addWidget(button(fMessungToolBar, const_cast<QAction*>(rows[r][c])), r, c);
    grid->setRowStretch(4, 1);

    fToolBarMessung = new QToolBar(parent);
    fToolBarMessung->setObjectName(QStringLiteral("fToolBarMessung"));
    fToolBarMessung->setIconSize(QSize(16, 16));
    fToolBarMessung->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto add = [this, &button](QAction* a) { fToolBarMessung->addWidget(button(fToolBarMessung, a)); };
    add(actShowGraph);
    fToolBarMessung->addSeparator();
    add(actTimeBased);
    tbHisto = button(fToolBarMessung, actHisto);
    tbHisto->setObjectName(QStringLiteral("tbHisto"));
    fToolBarMessung->addWidget(tbHisto)->setVisible(false);  // shown once the chart rule shows Histogram again
    fToolBarMessung->addSeparator();
    add(actSetCursorMinMax);
    add(actAutoCursor);
    for (QAction* a : actSetPredefinedCursor) add(a);
    fToolBarMessung->addSeparator();
    for (QAction* a : {actZoomIn, actZoomOut, actMovZoom}) add(a);
    fToolBarMessung->addSeparator();
    for (QAction* a : {actLine, actPoint, actAverage, actStdDev}) add(a);
}

}  // namespace ergolux
