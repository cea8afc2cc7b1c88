#include "gui/dialogs/measurement_info_form.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/energy.h"
#include "data/format_settings.h"
#include "data/measurement_information.h"
#include "gui/dialogs/input_rule.h"
#include "gui/dialogs/qor_num_edit.h"

namespace ergolux {

namespace {

// The record's fields in the order of the controls: text fields and the two numbers.
std::string TMeasurementInformation::*const kTextFields[] = {
    &TMeasurementInformation::NameOfMeasurement,
    &TMeasurementInformation::LaserModel,
    &TMeasurementInformation::LaserSerialNumber,
    nullptr,
    nullptr,
    &TMeasurementInformation::Engineer,
    &TMeasurementInformation::Remarks,
};
double TMeasurementInformation::*const kNumberFields[] = {
    nullptr, nullptr, nullptr, &TMeasurementInformation::SpecifiedEnergy, &TMeasurementInformation::SpecifiedDeviation,
    nullptr, nullptr,
};

// Remarks keep their line breaks as CR LF; the memo shows plain line breaks.
QString RemarksForMemo(const std::string& stored) {
    return QString::fromStdString(stored).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
std::string RemarksForRecord(const QString& memo) {
    QString text = memo;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text.toStdString();
}

}  // namespace

TMeasurementInfoForm::TMeasurementInfoForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("TMeasurementInfoForm"));
    setWindowTitle(QStringLiteral("Properties"));
    resize(394, 425);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto edit = [this, form](QLineEdit*& control, const char* name, const char* label) {
        control = new QLineEdit(this);
        control->setObjectName(QString::fromLatin1(name));
        form->addRow(QString::fromLatin1(label), control);
    };
    edit(edtName, "edtName", "Name of measurement");
    edit(edtLaserModel, "edtLaserModel", "Laser model");
    edit(edtLaserSerial, "edtLaserSerial", "Laser serial number");
    edit(edtSpecEnergy, "edtSpecEnergy", "Specified energy");
    edit(edtSpevVariation, "edtSpevVariation", "Specified variation");
    edit(edtEngineer, "edtEngineer", "Engineer");
    lblDroppedPulsesCaption = new QLabel(QStringLiteral("Dropped pulses"), this);
    lblDroppedPulses = new QLabel(this);
    lblDroppedPulses->setObjectName(QStringLiteral("lblDroppedPulses"));
    lblDroppedPulses->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = lblDroppedPulses->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));  // as the status bar shows them
    lblDroppedPulses->setPalette(red);
    form->addRow(lblDroppedPulsesCaption, lblDroppedPulses);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Remarks"), this));
    mmoRemarks = new QPlainTextEdit(this);
    mmoRemarks->setObjectName(QStringLiteral("mmoRemarks"));
    mmoRemarks->setLineWrapMode(QPlainTextEdit::NoWrap);  // both scroll bars, as the lines were typed
    mmoRemarks->setTabChangesFocus(true);
    layout->addWidget(mmoRemarks, 1);
    lblRefusal = new QLabel(this);
    lblRefusal->setObjectName(QStringLiteral("lblRefusal"));
    lblRefusal->setStyleSheet(QStringLiteral("color: #b00020"));
    lblRefusal->setWordWrap(true);
    lblRefusal->setVisible(false);
    layout->addWidget(lblRefusal);

    auto* buttons = new QDialogButtonBox(this);
    OKButton = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    AbbrechenButton = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    AbbrechenButton->setObjectName(QStringLiteral("AbbrechenButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void TMeasurementInfoForm::accept() {
    // The two numbers by their rules; a refused one keeps the dialog open and says why.
    const std::pair<int, const TInputRule*> numbers[] = {{fSpecEnergy, &InputRules::SpecifiedEnergy},
                                                         {fSpecVariation, &InputRules::SpecifiedVariation}};
    for (const auto& [field, rule] : numbers) {
        if (!changed(field) || text(field) == QString::fromLatin1(Different) || text(field).trimmed().isEmpty())
            continue;  // left alone, kept apart, or emptied (none specified)
        const TInputRule::Reading r = rule->Read(text(field).toStdString());
        if (r.value) continue;
        lblRefusal->setText(QString::fromStdString(r.refusal));
        lblRefusal->setVisible(true);
        QLineEdit* edit = field == fSpecEnergy ? edtSpecEnergy : edtSpevVariation;
        edit->setFocus();
        edit->selectAll();
        return;
    }
    lblRefusal->setVisible(false);
    QDialog::accept();
}

QString TMeasurementInfoForm::NumberText(double value) { return TQor_NumEdit::ShortestText(value); }

bool TMeasurementInfoForm::ParseNumber(const QString& text, double& value) {
    const QChar separator = QLatin1Char(FormatSettings::DecimalSeparator());
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), separator).replace(QLatin1Char('.'), separator);
    return TQor_NumEdit::ParseFloat(t, value);
}

QString TMeasurementInfoForm::text(int field) const {
    switch (field) {
        case fName:
            return edtName->text();
        case fLaserModel:
            return edtLaserModel->text();
        case fLaserSerial:
            return edtLaserSerial->text();
        case fSpecEnergy:
            return edtSpecEnergy->text();
        case fSpecVariation:
            return edtSpevVariation->text();
        case fEngineer:
            return edtEngineer->text();
        default:
            return mmoRemarks->toPlainText();
    }
}

void TMeasurementInfoForm::setText(int field, const QString& text) {
    QLineEdit* edits[] = {edtName, edtLaserModel, edtLaserSerial, edtSpecEnergy, edtSpevVariation, edtEngineer};
    if (field == fRemarks)
        mmoRemarks->setPlainText(text);
    else
        edits[field]->setText(text);
}

QString TMeasurementInfoForm::fieldText(const TMeasurementInformation& record, int field) {
    if (field == fRemarks) return RemarksForMemo(record.Remarks);
    if (kNumberFields[field]) return NumberText(record.*kNumberFields[field]);
    return QString::fromStdString(record.*kTextFields[field]);
}

bool TMeasurementInfoForm::changed(int field) const { return text(field) != shown_[static_cast<std::size_t>(field)]; }

void TMeasurementInfoForm::writeField(int field, TMeasurementInformation& record) const {
    if (!changed(field)) return;
    const QString t = text(field);
    if (field == fRemarks) {
        record.Remarks = RemarksForRecord(t);
    } else if (kNumberFields[field]) {
        const TInputRule& rule = field == fSpecEnergy ? InputRules::SpecifiedEnergy : InputRules::SpecifiedVariation;
        if (t.trimmed().isEmpty())
            record.*kNumberFields[field] = 0.0;  // none specified
        else if (const TInputRule::Reading r = rule.Read(t.toStdString()); r.value)
            record.*kNumberFields[field] = *r.value;
    } else {
        record.*kTextFields[field] = t.toStdString();
    }
}

void TMeasurementInfoForm::fill(const TMeasurementInformation& record) {
    for (int f = 0; f < FieldCount; ++f) setText(f, fieldText(record, f));
}

void TMeasurementInfoForm::showDroppedPulses(const std::vector<const TMeasurementInformation*>& records) {
    bool any = false, same = true;
    for (const TMeasurementInformation* r : records) {
        any = any || r->DroppedPulses > 0;
        same = same && r->DroppedPulses == records.front()->DroppedPulses;
    }
    lblDroppedPulses->setText(same && !records.empty() ? QString::number(records.front()->DroppedPulses)
                                                       : QString::fromLatin1(Different));
    lblDroppedPulsesCaption->setVisible(any);
    lblDroppedPulses->setVisible(any);
}

bool TMeasurementInfoForm::EditRecord(TMeasurementInformation& record) {
    fill(record);
    showDroppedPulses({&record});
    for (int f = 0; f < FieldCount; ++f) shown_[static_cast<std::size_t>(f)] = text(f);
    edtName->setFocus();
    if (exec() != QDialog::Accepted) return false;
    for (int f = 0; f < FieldCount; ++f) writeField(f, record);
    return true;
}

bool TMeasurementInfoForm::EditMeasurements(const std::vector<TEnergy*>& list) {
    if (list.empty()) return false;
    fill(list.front()->Information());
    std::vector<const TMeasurementInformation*> records;
    for (const TEnergy* m : list) records.push_back(&m->Information());
    showDroppedPulses(records);
    const QString different = QString::fromLatin1(Different);
    for (std::size_t i = 1; i < list.size(); ++i)
        for (int f = 0; f < FieldCount; ++f)
            if (text(f) != different && text(f) != fieldText(list[i]->Information(), f)) setText(f, different);
    for (TEnergy* m : list) m->SetModified(true);
    for (int f = 0; f < FieldCount; ++f) shown_[static_cast<std::size_t>(f)] = text(f);
    edtName->setFocus();
    if (exec() != QDialog::Accepted) return false;
    for (int f = 0; f < FieldCount; ++f) {
        if (text(f) == different) continue;  // left alone, or "*" typed: every measurement keeps its own
        for (TEnergy* m : list) writeField(f, m->Information());
    }
    return true;
}

}  // namespace ergolux
