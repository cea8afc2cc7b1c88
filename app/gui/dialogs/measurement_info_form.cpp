/*
 * Builds the Properties dialog from one table of field rows and runs its two editing modes. Each
 * row ties a line edit, or the remarks memo when it has none, to a member of the record and, for a
 * number, to a reading rule; text, setText, fieldText and writeField all work through the row.
 * Opening a mode fills the controls and then records in shown_ what each one shows. accept checks
 * changed number fields by their rules, and after OK writeField stores only fields whose text
 * differs from that record.
 */
#include "gui/dialogs/measurement_info_form.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

#include "data/energy.h"
#include "data/format_settings.h"
#include "data/measurement_information.h"
#include "gui/dialogs/input_rule.h"
#include "gui/dialogs/qor_num_edit.h"

namespace ergolux {

namespace {

// One field of the record: its control, caption and place in the record, and for a number the
// rule it is read by. The controls are built, filled, checked and written from this table.
struct InfoField {
    QLineEdit* TMeasurementInfoForm::*edit;  // null: the remarks memo
    const char* name;
    const char* label;
    // Each row sets either text or number; fieldText and writeField test number first and
    // otherwise use text.
    std::string TMeasurementInformation::*text = nullptr;
    double TMeasurementInformation::*number = nullptr;
    const TInputRule* rule = nullptr;  // a number's rule
};

using TMI = TMeasurementInformation;
using Form = TMeasurementInfoForm;
// Code indexes this table by Field values (kFields[fRemarks], kFields[field]), so the rows must
// stand in the enum's order; the static_assert in the constructor checks only the count.
const InfoField kFields[] = {
    {&Form::edtName, "edtName", "Name of measurement", &TMI::NameOfMeasurement},
    {&Form::edtLaserModel, "edtLaserModel", "Laser model", &TMI::LaserModel},
    {&Form::edtLaserSerial, "edtLaserSerial", "Laser serial number", &TMI::LaserSerialNumber},
    {&Form::edtSpecEnergy, "edtSpecEnergy", "Specified energy", nullptr, &TMI::SpecifiedEnergy,
     &InputRules::SpecifiedEnergy},
    {&Form::edtSpevVariation, "edtSpevVariation", "Specified variation", nullptr, &TMI::SpecifiedDeviation,
     &InputRules::SpecifiedVariation},
    {&Form::edtEngineer, "edtEngineer", "Engineer", &TMI::Engineer},
    {nullptr, "mmoRemarks", "Remarks", &TMI::Remarks},
};

// Remarks keep their line breaks as CR LF; the memo shows plain line breaks.
QString RemarksForMemo(const std::string& stored) {
    return QString::fromStdString(stored).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
// Normalising first keeps existing CR LF pairs from being doubled: "a\r\nb\nc" becomes "a\nb\nc"
// and then "a\r\nb\r\nc".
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
    static_assert(std::size(kFields) == FieldCount);
    for (const InfoField& f : kFields) {
        // The remarks row has no line edit; its memo is built below the form with its own caption.
        if (!f.edit) continue;
        QLineEdit*& control = this->*f.edit;
        control = new QLineEdit(this);
        control->setObjectName(QString::fromLatin1(f.name));
        form->addRow(QString::fromLatin1(f.label), control);
    }
    lblDroppedPulsesCaption = new QLabel(QStringLiteral("Dropped pulses"), this);
    lblDroppedPulses = new QLabel(this);
    lblDroppedPulses->setObjectName(QStringLiteral("lblDroppedPulses"));
    lblDroppedPulses->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = lblDroppedPulses->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));  // as the status bar shows them
    lblDroppedPulses->setPalette(red);
    form->addRow(lblDroppedPulsesCaption, lblDroppedPulses);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QString::fromLatin1(kFields[fRemarks].label), this));
    mmoRemarks = new QPlainTextEdit(this);
    mmoRemarks->setObjectName(QString::fromLatin1(kFields[fRemarks].name));
    mmoRemarks->setLineWrapMode(QPlainTextEdit::NoWrap);  // both scroll bars, as the lines were typed
    mmoRemarks->setTabChangesFocus(true);
    layout->addWidget(mmoRemarks, 1);
    // Hidden until accept refuses a number; a successful OK hides it again.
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
    for (int field = 0; field < FieldCount; ++field) {
        const InfoField& f = kFields[field];
        // An empty number is stored as 0 by writeField, and EditMeasurements skips a field showing
        // Different, so neither needs its rule.
        if (!f.rule || !changed(field) || text(field) == QString::fromLatin1(Different) ||
            text(field).trimmed().isEmpty())
            continue;  // no number, left alone, kept apart, or emptied (none specified)
        const TInputRule::Reading r = f.rule->Read(text(field).toStdString());
        if (r.value) continue;
        // Only the first refused field is reported. Its sentence is shown and the field gets focus
        // with its text selected, and returning before QDialog::accept keeps the dialog open.
        lblRefusal->setText(QString::fromStdString(r.refusal));
        lblRefusal->setVisible(true);
        QLineEdit* edit = this->*f.edit;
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
    // Both ',' and '.' become the program's separator, so with ',' as separator "1.5" and "1,5"
    // both reach ParseFloat as "1,5".
    t.replace(QLatin1Char(','), separator).replace(QLatin1Char('.'), separator);
    return TQor_NumEdit::ParseFloat(t, value);
}

QString TMeasurementInfoForm::text(int field) const {
    QLineEdit* TMeasurementInfoForm::*edit = kFields[field].edit;
    return edit ? (this->*edit)->text() : mmoRemarks->toPlainText();
}

void TMeasurementInfoForm::setText(int field, const QString& text) {
    QLineEdit* TMeasurementInfoForm::*edit = kFields[field].edit;
    if (edit)
        (this->*edit)->setText(text);
    else
        mmoRemarks->setPlainText(text);
}

QString TMeasurementInfoForm::fieldText(const TMeasurementInformation& record, int field) {
    const InfoField& f = kFields[field];
    // Numbers go through NumberText, so the text matches what fill shows; EditMeasurements
    // compares these texts to find records that differ.
    if (f.number) return NumberText(record.*f.number);
    if (!f.edit) return RemarksForMemo(record.*f.text);
    return QString::fromStdString(record.*f.text);
}

// Compares against what the control showed when the dialog opened, not against the record, so a
// field that was set to Different counts as unchanged until the user edits it.
bool TMeasurementInfoForm::changed(int field) const { return text(field) != shown_[static_cast<std::size_t>(field)]; }

void TMeasurementInfoForm::writeField(int field, TMeasurementInformation& record) const {
    if (!changed(field)) return;
    const QString t = text(field);
    const InfoField& f = kFields[field];
    if (f.number) {
        // Only a successful reading is written, so text the rule refuses leaves the stored number
        // as it was.
        if (t.trimmed().isEmpty())
            record.*f.number = 0.0;  // none specified
        else if (const TInputRule::Reading r = f.rule->Read(t.toStdString()); r.value)
            record.*f.number = *r.value;
    } else if (!f.edit) {
        record.*f.text = RemarksForRecord(t);
    } else {
        record.*f.text = t.toStdString();
    }
}

void TMeasurementInfoForm::fill(const TMeasurementInformation& record) {
    for (int f = 0; f < FieldCount; ++f) setText(f, fieldText(record, f));
}

void TMeasurementInfoForm::showDroppedPulses(const std::vector<const TMeasurementInformation*>& records) {
    // any decides whether the line is visible, and same decides whether it shows the count or
    // Different. Counts 0 and 3 show "*", counts 0 and 0 hide the line, and with no records it
    // shows "*" and is hidden.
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
    // Recorded after filling, so changed() reports only the user's edits.
    for (int f = 0; f < FieldCount; ++f) shown_[static_cast<std::size_t>(f)] = text(f);
    edtName->setFocus();
    if (exec() != QDialog::Accepted) return false;
    for (int f = 0; f < FieldCount; ++f) writeField(f, record);
    return true;
}

bool TMeasurementInfoForm::EditMeasurements(const std::vector<TEnergy*>& list) {
    // With no measurements the dialog is not shown and false is returned.
    if (list.empty()) return false;
    fill(list.front()->Information());
    std::vector<const TMeasurementInformation*> records;
    for (const TEnergy* m : list) records.push_back(&m->Information());
    showDroppedPulses(records);
    const QString different = QString::fromLatin1(Different);
    // The first record fills the controls. A later record whose text differs for a field turns
    // that field into Different, and once it is Different it stays so.
    for (std::size_t i = 1; i < list.size(); ++i)
        for (int f = 0; f < FieldCount; ++f)
            if (text(f) != different && text(f) != fieldText(list[i]->Information(), f)) setText(f, different);
    for (TEnergy* m : list) m->SetModified(true);
    // Recorded after the Different substitution, so a field the user overwrites counts as changed
    // and is written to every measurement.
    for (int f = 0; f < FieldCount; ++f) shown_[static_cast<std::size_t>(f)] = text(f);
    edtName->setFocus();
    if (exec() != QDialog::Accepted) return false;
    for (int f = 0; f < FieldCount; ++f) {
        if (text(f) == different) continue;  // left alone, or "*" typed: every measurement keeps its own
        // writeField skips fields whose text still matches what was shown, so a value common to
        // all measurements is not rewritten.
        for (TEnergy* m : list) writeField(f, m->Information());
    }
    return true;
}

}  // namespace ergolux
