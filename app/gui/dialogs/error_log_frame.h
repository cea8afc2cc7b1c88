#pragma once
// The options dialog's "Errorhandler" page: which kinds of report the log records, the button
// that opens the log folder, and the switch that pauses the freeze detection. Each switch takes
// effect at once (the error handler stores its switches itself) and is not undone by Cancel.
// The switches are rows of one table: caption, group and the state each reads and sets.
//
// Main thread only.

#include <QWidget>

class QCheckBox;
class QPushButton;

namespace ergolux {

class TErrorLogFrame : public QWidget {
    Q_OBJECT
public:
    explicit TErrorLogFrame(QWidget* parent = nullptr);

    // Each switch as the error handler and the freeze detection have it now (also when changed
    // elsewhere).
    void ShowSwitches();

    QCheckBox* chkErrorLog = nullptr;
    QCheckBox* chkwarnings = nullptr;
    QCheckBox* chkLogInformations = nullptr;
    QPushButton* btnOpenLogFolder = nullptr;
    QCheckBox* chkFreezeDetectionCheckBox = nullptr;
};

}  // namespace ergolux
