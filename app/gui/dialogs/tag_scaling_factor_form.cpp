/*
 * Builds the device-settings panel: a line edit for the meter's tag and a numeric edit for its
 * scaling factor. Confirming the factor calls ApplyDeviceSettings, which checks both inputs and
 * sends them through the model. It then waits kSettleMs and reloads the edits with
 * RefreshFromDevice. The updating_ flag is set while RefreshFromDevice writes the edits, so a
 * Confirmed raised during that write sends nothing back to the meter.
 */
#include "gui/dialogs/tag_scaling_factor_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>


#include "gui/dialogs/input_rule.h"
#include "gui/dialogs/qor_num_edit.h"
#include "model/ergolux_model.h"
#include "platform/shell_services.h"

namespace ergolux {

namespace {
constexpr int kSettleMs = 200;  // the meter answers a command with its new status within this time
constexpr int kTagChars = 32;
}  // namespace

TTagScalingFactorForm::TTagScalingFactorForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TTagScalingFactorForm"));
    auto* grid = new QGridLayout(this);
    auto* heading = new QLabel(QStringLiteral("Ergolux Settings"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    grid->addWidget(heading, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Set the name of the connected KIV device"), this), 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Tag: "), this), 2, 0);
    edtKIVdevice = new QLineEdit(this);
    edtKIVdevice->setObjectName(QStringLiteral("edtKIVdevice"));
    grid->addWidget(edtKIVdevice, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Scaling Factor:"), this), 3, 0);
    edtScalingFactor = new TQor_NumEdit(this);
    edtScalingFactor->setObjectName(QStringLiteral("edtScalingFactor"));
    edtScalingFactor->SetKeepFocusAfterConfirm(true);
    edtScalingFactor->SetPrecision(4);
    edtScalingFactor->SetDigits(3);
    edtScalingFactor->SetNumberFormat(TQor_NumEdit::nfFloat);
    grid->addWidget(edtScalingFactor, 3, 1);
    grid->setRowStretch(4, 1);
    connect(edtScalingFactor, &TQor_NumEdit::Confirmed, this, [this] { ApplyDeviceSettings(); });
}

bool TTagScalingFactorForm::ApplyDeviceSettings() {
    // Without a connected meter, or while the edits are being refilled, the call returns false
    // without calling OnRefused.
    if (updating_ || !model_ || !model_->IsConnected()) return false;
    const std::string tag = edtKIVdevice->text().toStdString();
    const TInputRule::Reading factor = InputRules::ScalingFactor.Read(edtScalingFactor->text().toStdString());
    std::string refusal = InputRules::TagRefusal(tag);
    // The tag is checked first; the factor's refusal is used only when the tag passed, so at most
    // one sentence reaches OnRefused.
    if (refusal.empty() && !factor.value) refusal = factor.refusal;
    if (!refusal.empty()) {
        if (OnRefused) OnRefused(refusal);
        return false;
    }
    edtScalingFactor->AsText();  // taken: no longer shown as being typed
    model_->SetTag(tag);
    model_->SetScaleFactor(*factor.value);
    // The edits show what the meter holds afterwards.
    TShellServices::WaitWithMessages(kSettleMs);
    RefreshFromDevice();
    return true;
}

void TTagScalingFactorForm::RefreshFromDevice() {
    const bool connected = model_ && model_->IsConnected();
    if (connected) {
        updating_ = true;
        if (!edtKIVdevice->hasFocus())
            edtKIVdevice->setText(QString::fromStdString(model_->ConnectedTag()).left(kTagChars));
        if (!edtScalingFactor->hasFocus()) edtScalingFactor->SetAsFloat(model_->ScaleFactor());
        updating_ = false;
    }
    // Runs whether or not a meter is connected: after a disconnect the last values stay visible
    // but cannot be edited.
    edtKIVdevice->setEnabled(connected);
    edtScalingFactor->setEnabled(connected);
}

}  // namespace ergolux
