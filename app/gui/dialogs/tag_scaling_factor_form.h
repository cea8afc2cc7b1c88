#pragma once
// The panel of the options dialog's device page that shows and sets the connected meter's tag
// (its name) and scaling factor. Confirming the scaling factor (Enter, or the keypad) sends both
// to the meter and shows what the meter then reports.

#include <QWidget>

class QLabel;
class QLineEdit;

namespace ergolux {

class TErgoluxModel;
class TQor_NumEdit;

class TTagScalingFactorForm : public QWidget {
    Q_OBJECT
public:
    explicit TTagScalingFactorForm(QWidget* parent = nullptr);

    void SetModel(TErgoluxModel* model) { model_ = model; }
    // Sends the tag and the scaling factor to the connected meter. A scaling factor that is not a
    // number is refused: the meter keeps its factor (sending 0 would zero every later pulse).
    void ApplyDeviceSettings();
    // Shows the connected meter's tag and factor (in an edit the user is not in) and enables the
    // edits exactly when a meter is connected.
    void RefreshFromDevice();

    QLineEdit* edtKIVdevice = nullptr;
    TQor_NumEdit* edtScalingFactor = nullptr;

private:
    TErgoluxModel* model_ = nullptr;
    bool updating_ = false;
};

}  // namespace ergolux
