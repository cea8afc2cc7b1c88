#pragma once
// The panel of the options dialog's device page that shows and sets the connected meter's tag
// (its name) and scaling factor. Confirming the scaling factor (Enter, or the keypad) sends both
// to the meter and shows what the meter then reports.

#include <QWidget>

#include <functional>
#include <string>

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
    // Sends the tag and the scaling factor to the connected meter. A tag too long for the meter
    // or a factor outside InputRules::ScalingFactor is refused with one sentence (OnRefused) and
    // nothing is sent: sending 0 would zero every later pulse, and the meter would cut a long tag.
    // False when refused.
    bool ApplyDeviceSettings();
    // Says why an input was refused (the options dialog shows it in a message box).
    std::function<void(const std::string& sentence)> OnRefused;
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
