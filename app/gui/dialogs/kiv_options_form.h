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
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QPlainTextEdit;

namespace ergolux {

class IUserInterface;
class TErgoluxModel;
class TMeasurementInformation;
class TQor_NumEdit;
struct TInputRule;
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
    // Chooses a picture file for the logo; empty when cancelled (tests answer it).
    std::function<QString()> ChooseLogoFile;

    // Controls -> model; false (and nothing applied) when a value is refused, after saying why
    // when report is set.
    bool ApplySettings(bool report = true);
    // Model -> controls.
    void LoadControls();
    // Loads a picture file as the logo; false with the reason when it is no picture.
    bool LoadLogo(const QString& fileName, QString& errorText);
    // "1024x768" for 100 per cent.
    static QString ResolutionText(int quality);

    QTabWidget* pages = nullptr;
    TTagScalingFactorForm* tagPanel = nullptr;
    QLineEdit* edtMovAveRange = nullptr;
    QCheckBox* chkMovAve = nullptr;
    QLineEdit* edtStdDevRange = nullptr;
    QCheckBox* chkAlwaysDrawAllPoints = nullptr;
    QCheckBox* chkShowLegend = nullptr;
    QComboBox* cmbAvg = nullptr;
    std::array<TQor_NumEdit*, 6> edtNumCursorStart{};
    std::array<TQor_NumEdit*, 6> edtNumCursorEnd{};
    QLineEdit* edtAutoSave = nullptr;
    QCheckBox* chkOpenSaveDialogOnFinish = nullptr;
    QComboBox* cmbToleranceMode = nullptr;  // "within ±" or "at least"
    QLineEdit* edtEnergyTolerance = nullptr;
    QPushButton* btnDefaultMeasInformation = nullptr;
    QLabel* imgCompanyLogo = nullptr;
    QPushButton* btnLogoLoad = nullptr;
    QPushButton* btnLogoDelete = nullptr;
    QSlider* sldExportSize = nullptr;
    QLabel* lblResolution = nullptr;
    QLineEdit* edtFilenameTemplate = nullptr;
    QLabel* lblFilenamePreview = nullptr;
    QCheckBox* chkErrorLog = nullptr;
    QCheckBox* chkwarnings = nullptr;
    QCheckBox* chkLogInformations = nullptr;
    QPushButton* btnOpenLogFolder = nullptr;
    QCheckBox* chkFreezeDetectionCheckBox = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnApply = nullptr;

private:
    QWidget* page(const char* caption);
    // Builds the page's controls of the settings table into form (set as the page's layout when
    // it has none yet).
    void addSettingFields(QWidget* page, QFormLayout* form);
    void changed();
    void refreshPreview();
    bool refuse(QLineEdit* edit, const std::string& sentence, bool report);
    // The number fields with the rule each is read by (one table for every number of the dialog).
    std::vector<std::pair<QLineEdit*, const TInputRule*>> NumberFields() const;

    IUserInterface& ui_;
    TErgoluxModel* model_ = nullptr;
    bool loading_ = false;
};

}  // namespace ergolux
