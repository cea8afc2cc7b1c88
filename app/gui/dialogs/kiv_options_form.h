#pragma once
// "Options": the modal dialog in which the user changes the model's settings, on eight pages:
//   Device ......... the connected meter's tag and scaling factor (its own panel, applied there)
//   Statistic ...... average range, moving average, standard-deviation range
//   Display ........ draw all points, legend, averaging of the current value, six cursor presets
//   Measurement .... auto-save interval, save dialog at the end, the default information record
//   Report ......... the company logo
//   Export ......... the chart image size (per cent of 1024 x 768)
//   Save ........... the file-name template for saving
//   Errorhandler ... which reports the log records, the log folder, crash and freeze checks
//
// The controls that edit one setting each are rows of a table (page, name, caption, the rule a
// number is read by, how the setting is read and written) that builds, fills and applies them;
// the parts with behaviour of their own (tag panel, logo, export size, template, log switches)
// are classes of their own. The constructor only composes the pages.
//
// OK and Apply write the controls into the model; moving the export slider does too, so the size
// shown follows it. Cancel keeps what was applied before. Every number field is read by its rule
// (InputRules: a decimal comma or point, a range): one field that breaks its rule applies nothing
// and is named in one sentence; a tag too long for the meter is refused the same way.
//
// Main thread only.

#include <QDialog>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace ergolux {

class IUserInterface;
class TCompanyLogoBox;
class TErgoluxModel;
class TErrorLogFrame;
class TExportSizeBox;
class TFileNameTemplateFrame;
class TMeasurementInformation;
class TQor_NumEdit;
class TTagScalingFactorForm;

class TFrmKIVOptions : public QDialog {
    Q_OBJECT
public:
    TFrmKIVOptions(IUserInterface& ui, QWidget* parent = nullptr);

    // Fills the controls from model, shows the dialog modally; QDialog::Accepted after OK.
    int Execute(TErgoluxModel* model);

    // Called after settings were applied: the window refreshes its displays and rebuilds its chart.
    std::function<void()> OnSettingsApplied;
    // Edits the model's default measurement information ("Set default measurement information").
    std::function<void(TMeasurementInformation& record)> EditDefaultInformation;

    // Controls -> model; false (and nothing applied) when a value is refused, after saying why
    // when report is set.
    bool ApplySettings(bool report = true);
    // Model -> controls.
    void LoadControls();

    QTabWidget* pages = nullptr;
    // The parts of the pages that have state and behaviour of their own.
    TTagScalingFactorForm* tagPanel = nullptr;
    TCompanyLogoBox* logoBox = nullptr;
    TExportSizeBox* exportSizeBox = nullptr;
    TFileNameTemplateFrame* templateFrame = nullptr;
    TErrorLogFrame* errorLogFrame = nullptr;
    QPushButton* btnDefaultMeasInformation = nullptr;
    // The controls of the settings table (each edits one setting), by their names.
    QLineEdit* edtMovAveRange = nullptr;
    QCheckBox* chkMovAve = nullptr;
    QLineEdit* edtStdDevRange = nullptr;
    QCheckBox* chkAlwaysDrawAllPoints = nullptr;
    QCheckBox* chkShowLegend = nullptr;
    QComboBox* cmbAvg = nullptr;
    std::array<TQor_NumEdit*, 6> edtNumCursorStart{};
    std::array<TQor_NumEdit*, 6> edtNumCursorEnd{};
    QLineEdit* edtAutoSave = nullptr;
    QLineEdit* edtEnergyTolerance = nullptr;
    QCheckBox* chkOpenSaveDialogOnFinish = nullptr;
    QComboBox* cmbToleranceMode = nullptr;  // "within ±" or "at least"
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnApply = nullptr;

private:
    // The page's layout, its parts top to bottom.
    QVBoxLayout* pageLayout(const char* caption) const;
    template <class Part>
    Part* addPart(const char* pageCaption, Part* part, Qt::Alignment alignment = {});
    // Builds every control of the settings table on its page.
    void addSettingFields();
    void connectParts();
    void changed();
    bool refuse(QLineEdit* edit, const std::string& sentence, bool report);

    IUserInterface& ui_;
    TErgoluxModel* model_ = nullptr;
    bool loading_ = false;
    // The settings table's controls, one a row in the table's order.
    std::vector<QWidget*> fieldControls_;
};

}  // namespace ergolux
