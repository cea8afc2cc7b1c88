#pragma once
// "Properties": the dialog that edits the descriptive record of a measurement (name, laser model
// and serial number, specified energy and variation, engineer, remarks), in two modes:
//   EditRecord        one record (a measurement's, a new measurement's, the default record);
//   EditMeasurements  several measurements at once: a field whose values differ shows "*" and
//                     is left alone unless the user types a new value.
//
// Numbers are shown as stored, in full (12.34 shows as "12.34"), with the program's decimal point;
// a typed "," counts as the decimal point. OK writes only the fields the user changed, so an
// untouched field keeps its stored value exactly; a number field whose text is no number keeps its
// value too.
//
// A measurement that lost pulses while it was recorded (the meter sent them faster than they were
// taken) shows how many, read-only, below the fields; the line is hidden for one that lost none.
//
// The fields are rows of one table that builds the controls and fills, checks and writes them.
//
// One instance is made with the window and reused; the caller sets the caption before each use.

#include <QDialog>
#include <QString>

#include <array>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ergolux {

class TEnergy;
class TMeasurementInformation;

class TMeasurementInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TMeasurementInfoForm(QWidget* parent = nullptr);

    // Single mode: fills the controls from record, shows the dialog modally and, on OK, writes the
    // changed fields into record. True exactly when closed with OK.
    bool EditRecord(TMeasurementInformation& record);
    // Multiple mode on the measurements listed (their records); marks every one of them modified
    // (so that closing asks to save) whether the dialog ends with OK or Cancel.
    bool EditMeasurements(const std::vector<TEnergy*>& list);

    // A number as the edits show it: the shortest text that reads back as the stored value.
    static QString NumberText(double value);
    // Text typed into a number edit as a number ("," counts as "."); false when it is none.
    static bool ParseNumber(const QString& text, double& value);

    QLineEdit* edtName = nullptr;
    QLineEdit* edtLaserModel = nullptr;
    QLineEdit* edtLaserSerial = nullptr;
    QLineEdit* edtSpecEnergy = nullptr;
    QLineEdit* edtSpevVariation = nullptr;
    QLineEdit* edtEngineer = nullptr;
    QPlainTextEdit* mmoRemarks = nullptr;
    QLabel* lblDroppedPulsesCaption = nullptr;
    QLabel* lblDroppedPulses = nullptr;  // hidden when no measurement shown lost pulses
    QPushButton* OKButton = nullptr;
    QPushButton* AbbrechenButton = nullptr;
    QLabel* lblRefusal = nullptr;  // why OK did not close: a number that breaks its rule

    // OK: closes unless the specified energy or variation breaks its rule (InputRules).
    void accept() override;

    static constexpr const char* Different = "*";

private:
    // The rows of the field table (caption, control, place in the record, a number's rule), in order.
    enum Field { fName, fLaserModel, fLaserSerial, fSpecEnergy, fSpecVariation, fEngineer, fRemarks, FieldCount };

    QString text(int field) const;
    void setText(int field, const QString& text);
    static QString fieldText(const TMeasurementInformation& record, int field);
    // Writes the field's text into record when the user changed it (numbers only when they
    // convert).
    void writeField(int field, TMeasurementInformation& record) const;
    bool changed(int field) const;
    void fill(const TMeasurementInformation& record);
    // The dropped-pulse line for these records ("*" when they differ).
    void showDroppedPulses(const std::vector<const TMeasurementInformation*>& records);

    std::array<QString, FieldCount> shown_;  // what each control showed when the dialog opened
};

}  // namespace ergolux
