#include "gui/dialogs/kiv_options_form.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "diagnostics/error_handler.h"
#include "diagnostics/freeze_watchdog.h"
#include "gui/dialogs/input_rule.h"
#include "gui/dialogs/qor_num_edit.h"
#include "gui/dialogs/tag_scaling_factor_form.h"
#include "model/ergolux_file_name_constructor.h"
#include "model/ergolux_model.h"
#include "port/user_interface.h"
#include "settings/settings_store.h"

namespace ergolux {

namespace {

const QColor kPanelBackground(251, 251, 252);
constexpr int kAverageItems[] = {1, 2, 5, 10};

// A number edit and the rule its text is read by.
struct RuledField {
    QLineEdit* edit;
    const TInputRule* rule;
};

// The controls that edit one setting each, in the order of their pages: built, filled and applied
// from this table, so that a new setting is one row. (The averaging list, the cursor grid, the
// logo, the export slider, the template and the log switches have code of their own below.)
struct SettingField {
    const char* page;
    const char* name;
    const char* label;
    const TInputRule* rule;  // a number edit read by this rule; null: a check box
    double (*load)(TErgoluxModel&);
    void (*store)(TErgoluxModel&, double);
};
const SettingField kSettingFields[] = {
    {"Statistic", "edtMovAveRange", "Average range", &InputRules::AverageRange,
     [](TErgoluxModel& m) -> double { return m.Settings().AverageRange; },
     [](TErgoluxModel& m, double v) { m.Settings().AverageRange = static_cast<int>(v); }},
    {"Statistic", "chkMovAve", "Moving average", nullptr,
     [](TErgoluxModel& m) -> double { return m.Settings().MovingAverage; },
     [](TErgoluxModel& m, double v) { m.Settings().MovingAverage = v != 0; }},
    {"Statistic", "edtStdDevRange", "Standard deviation range", &InputRules::StdDevRange,
     [](TErgoluxModel& m) -> double { return m.Settings().StdDevAverageRange(); },
     [](TErgoluxModel& m, double v) { m.Settings().SetStdDevAverageRange(static_cast<int>(v)); }},
    {"Display", "chkAlwaysDrawAllPoints", "Always draw all points (slower but more detailed) ", nullptr,
     [](TErgoluxModel& m) -> double { return m.Settings().AlwaysDrawAllPoints; },
     [](TErgoluxModel& m, double v) { m.Settings().AlwaysDrawAllPoints = v != 0; }},
    {"Display", "chkShowLegend", "Show legend", nullptr,
     [](TErgoluxModel& m) -> double { return m.Settings().ShowLegend; },
     [](TErgoluxModel& m, double v) { m.Settings().ShowLegend = v != 0; }},
    {"Measurement", "edtAutoSave", "Auto save interval (minutes)", &InputRules::AutoSaveInterval,
     [](TErgoluxModel& m) -> double { return m.Settings().AutoSaveInterval; },
     [](TErgoluxModel& m, double v) { m.SetAutoSaveInterval(static_cast<int>(v)); }},
    {"Measurement", "edtEnergyTolerance", "Energy tolerance (%)", &InputRules::EnergyTolerance,
     [](TErgoluxModel& m) -> double { return m.Settings().EnergyTolerance; },
     [](TErgoluxModel& m, double v) { m.Settings().EnergyTolerance = v; }},
    {"Measurement", "chkOpenSaveDialogOnFinish", "Open save dialog when measurement is finished", nullptr,
     [](TErgoluxModel& m) -> double { return m.Settings().OpenSaveDialogOnFinish; },
     [](TErgoluxModel& m, double v) { m.Settings().OpenSaveDialogOnFinish = v != 0; }},
};

// Ends the "being typed" look of a number edit whose text was taken.
void Taken(QLineEdit* edit) {
    if (auto* num = qobject_cast<TQor_NumEdit*>(edit)) num->AsText();
}

}  // namespace

TFrmKIVOptions::TFrmKIVOptions(IUserInterface& ui, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui_(ui) {
    setObjectName(QStringLiteral("TFrmKIVOptions"));
    setWindowTitle(QStringLiteral("Options"));
    auto* layout = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));
    pages->setUsesScrollButtons(false);  // every page's caption in sight: the dialog is as wide as they need
    layout->addWidget(pages, 1);

    // --- Device ---
    {
        QWidget* p = page("Device");
        auto* l = new QVBoxLayout(p);
        tagPanel = new TTagScalingFactorForm(p);
        tagPanel->setAutoFillBackground(true);
        QPalette pal = tagPanel->palette();
        pal.setColor(QPalette::Window, kPanelBackground);
        tagPanel->setPalette(pal);
        l->addWidget(tagPanel);
        l->addStretch(1);
        connect(tagPanel->edtKIVdevice, &QLineEdit::textEdited, this, [this] { changed(); });
        tagPanel->OnRefused = [this](const std::string& sentence) {
            ui_.ShowMessage("Options", sentence, DialogIcon::Error);
        };
    }
    // --- Statistic ---
    addSettingFields(page("Statistic"), new QFormLayout);
    // --- Display ---
    {
        QWidget* p = page("Display");
        auto* l = new QVBoxLayout(p);
        auto* fields = new QFormLayout;
        l->addLayout(fields);
        addSettingFields(p, fields);
        auto* avgRow = new QHBoxLayout;
        avgRow->addWidget(new QLabel(QStringLiteral("Averaging of current value"), p));
        cmbAvg = new QComboBox(p);
        cmbAvg->setObjectName(QStringLiteral("cmbAvg"));
        for (int n : kAverageItems) cmbAvg->addItem(QString::number(n));
        avgRow->addWidget(cmbAvg);
        avgRow->addStretch(1);
        l->addLayout(avgRow);
        auto* box = new QGroupBox(QStringLiteral("Predefined cursors"), p);
        auto* g = new QGridLayout(box);
        g->addWidget(new QLabel(QStringLiteral("Left cursor:"), box), 0, 1);
        g->addWidget(new QLabel(QStringLiteral("Right cursor:"), box), 0, 2);
        for (int i = 0; i < 6; ++i) {
            g->addWidget(new QLabel(QStringLiteral("Cursor %1").arg(i + 1), box), i + 1, 0);
            for (int side = 0; side < 2; ++side) {
                auto* e = new TQor_NumEdit(box);
                e->setObjectName(QStringLiteral("edtNumCursor%1%2").arg(i + 1).arg(side ? "End" : "Start"));
                e->SetNumberFormat(TQor_NumEdit::nfInteger);
                g->addWidget(e, i + 1, side + 1);
                (side ? edtNumCursorEnd : edtNumCursorStart)[static_cast<std::size_t>(i)] = e;
                connect(e, &QLineEdit::textChanged, this, [this] { changed(); });
            }
        }
        l->addWidget(box);
        l->addStretch(1);
    }
    // --- Measurement ---
    {
        QWidget* p = page("Measurement");
        auto* l = new QVBoxLayout(p);
        auto* fields = new QFormLayout;
        l->addLayout(fields);
        addSettingFields(p, fields);
        // How the verdict reads the energy tolerance around the specified energy.
        cmbToleranceMode = new QComboBox(p);
        cmbToleranceMode->setObjectName(QStringLiteral("cmbToleranceMode"));
        cmbToleranceMode->addItems({QStringLiteral("within \u00b1"), QStringLiteral("at least")});
        fields->addRow(QStringLiteral("Energy tolerance applies"), cmbToleranceMode);
        connect(cmbToleranceMode, qOverload<int>(&QComboBox::activated), this, [this] { changed(); });
        btnDefaultMeasInformation = new QPushButton(QStringLiteral("Set default measurement information"), p);
        btnDefaultMeasInformation->setObjectName(QStringLiteral("btnDefaultMeasInformation"));
        l->addWidget(btnDefaultMeasInformation, 0, Qt::AlignLeft);
        l->addStretch(1);
        connect(btnDefaultMeasInformation, &QPushButton::clicked, this, [this] {
            if (model_ && EditDefaultInformation) EditDefaultInformation(model_->Settings().DefaultInformation);
        });
    }
    // --- Report ---
    {
        QWidget* p = page("Report");
        auto* l = new QVBoxLayout(p);
        auto* box = new QGroupBox(QStringLiteral("Company logo"), p);
        auto* b = new QVBoxLayout(box);
        imgCompanyLogo = new QLabel(box);
        imgCompanyLogo->setObjectName(QStringLiteral("imgCompanyLogo"));
        imgCompanyLogo->setFixedSize(240, 120);
        imgCompanyLogo->setAlignment(Qt::AlignCenter);
        imgCompanyLogo->setFrameShape(QFrame::StyledPanel);
        b->addWidget(imgCompanyLogo, 0, Qt::AlignHCenter);
        auto* row = new QHBoxLayout;
        btnLogoLoad = new QPushButton(QStringLiteral("Load logo"), box);
        btnLogoDelete = new QPushButton(QStringLiteral("Delete logo"), box);
        row->addWidget(btnLogoLoad);
        row->addWidget(btnLogoDelete);
        row->addStretch(1);
        b->addLayout(row);
        l->addWidget(box);
        l->addStretch(1);
        ChooseLogoFile = [this] {
            return QFileDialog::getOpenFileName(this, QString(), QString(),
                                                QStringLiteral("All pictures (*.jpg *.jpeg *.bmp *.png);;"
                                                               "JPGs (*.jpg *.jpeg);;Bitmaps (*.bmp)"));
        };
        connect(btnLogoLoad, &QPushButton::clicked, this, [this] {
            const QString file = ChooseLogoFile();
            if (file.isEmpty()) return;
            QString error;
            if (!LoadLogo(file, error)) ui_.ShowMessage("Load logo", error.toStdString(), DialogIcon::Error);
            LoadControls();
        });
        connect(btnLogoDelete, &QPushButton::clicked, this, [this] {
            if (model_) model_->Settings().SetCompanyLogo({});
            LoadControls();
        });
    }
    // --- Export ---
    {
        QWidget* p = page("Export");
        auto* l = new QVBoxLayout(p);
        auto* box = new QGroupBox(QStringLiteral("Export chart options"), p);
        auto* g = new QGridLayout(box);
        sldExportSize = new QSlider(Qt::Horizontal, box);
        sldExportSize->setObjectName(QStringLiteral("sldExportSize"));
        sldExportSize->setRange(0, 200);
        sldExportSize->setSingleStep(5);
        sldExportSize->setPageStep(5);
        sldExportSize->setTickInterval(25);
        sldExportSize->setTickPosition(QSlider::TicksBelow);
        g->addWidget(new QLabel(QStringLiteral("0%"), box), 0, 0);
        g->addWidget(sldExportSize, 0, 1);
        g->addWidget(new QLabel(QStringLiteral("200%"), box), 0, 2);
        auto* res = new QHBoxLayout;
        res->addWidget(new QLabel(QStringLiteral("Resolution (px):"), box));
        lblResolution = new QLabel(box);
        lblResolution->setObjectName(QStringLiteral("lblResolution"));
        res->addWidget(lblResolution);
        res->addStretch(1);
        g->addLayout(res, 1, 0, 1, 3);
        l->addWidget(box);
        l->addStretch(1);
        connect(sldExportSize, &QSlider::valueChanged, this, [this](int value) {
            // Steps of 5 whatever moved the slider.
            const int stepped = (value + 2) / 5 * 5;
            if (stepped != value) {
                sldExportSize->setValue(stepped);
                return;
            }
            lblResolution->setText(ResolutionText(value));
            if (!loading_) ApplySettings(false);
        });
    }
    // --- Save ---
    {
        QWidget* p = page("Save");
        auto* l = new QVBoxLayout(p);
        auto* intro = new QLabel(
            QStringLiteral("Define a template that will be used to generate a filename when a measurement is saved."),
            p);
        intro->setWordWrap(true);
        l->addWidget(intro);
        edtFilenameTemplate = new QLineEdit(p);
        edtFilenameTemplate->setObjectName(QStringLiteral("edtFilenameTemplate"));
        l->addWidget(edtFilenameTemplate);
        lblFilenamePreview = new QLabel(p);
        lblFilenamePreview->setObjectName(QStringLiteral("lblFilenamePreview"));
        l->addWidget(lblFilenamePreview);
        auto* help = new QLabel(p);
        help->setObjectName(QStringLiteral("lblVariables"));
        help->setWordWrap(true);
        l->addWidget(help);
        l->addStretch(1);
        connect(edtFilenameTemplate, &QLineEdit::textChanged, this, [this] {
            changed();
            refreshPreview();
        });
    }
    // --- Errorhandler ---
    {
        QWidget* p = page("Errorhandler");
        auto* l = new QVBoxLayout(p);
        auto* box = new QGroupBox(QStringLiteral("Error report"), p);
        auto* b = new QVBoxLayout(box);
        b->addWidget(new QLabel(QStringLiteral("Which report types will be logged:"), box));
        chkErrorLog = new QCheckBox(QStringLiteral("Error"), box);
        chkErrorLog->setObjectName(QStringLiteral("chkErrorLog"));
        chkwarnings = new QCheckBox(QStringLiteral("Warnings"), box);
        chkwarnings->setObjectName(QStringLiteral("chkwarnings"));
        chkLogInformations = new QCheckBox(QStringLiteral("Information"), box);
        chkLogInformations->setObjectName(QStringLiteral("chkLogInformations"));
        for (QCheckBox* c : {chkErrorLog, chkwarnings, chkLogInformations}) b->addWidget(c);
        btnOpenLogFolder = new QPushButton(QStringLiteral("Open Logpath"), box);
        btnOpenLogFolder->setObjectName(QStringLiteral("btnOpenLogFolder"));
        b->addWidget(btnOpenLogFolder, 0, Qt::AlignLeft);
        l->addWidget(box);
        auto* freeze = new QGroupBox(QStringLiteral("Freeze detection"), p);
        auto* fl = new QVBoxLayout(freeze);
        chkFreezeDetectionCheckBox = new QCheckBox(QStringLiteral("Pause freeze detection"), freeze);
        chkFreezeDetectionCheckBox->setObjectName(QStringLiteral("chkFreezeDetectionCheckBox"));
        fl->addWidget(chkFreezeDetectionCheckBox);
        l->addWidget(freeze);
        l->addStretch(1);
        // Each switch is stored by the error handler at once.
        connect(chkErrorLog, &QCheckBox::clicked, this, [](bool on) { ErrorHandler().SetLogErrors(on); });
        connect(chkwarnings, &QCheckBox::clicked, this, [](bool on) { ErrorHandler().SetLogWarnings(on); });
        connect(chkLogInformations, &QCheckBox::clicked, this, [](bool on) { ErrorHandler().SetLogInformation(on); });
        connect(btnOpenLogFolder, &QPushButton::clicked, this, [] {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(ErrorHandler().GetLogFolder())));
        });
        connect(chkFreezeDetectionCheckBox, &QCheckBox::clicked, this,
                [](bool paused) { TFreezeWatchdog::PauseFreezeCheck(paused); });
    }

    connect(cmbAvg, qOverload<int>(&QComboBox::activated), this, [this] { changed(); });

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnApply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ApplyRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnOK->setDefault(true);
    layout->addWidget(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (ApplySettings()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, [this] { ApplySettings(); });
    resize(std::max(440, minimumSizeHint().width()), 636);
}

QWidget* TFrmKIVOptions::page(const char* caption) {
    auto* p = new QWidget(pages);
    p->setObjectName(QStringLiteral("ts") + QString::fromLatin1(caption));
    pages->addTab(p, QString::fromLatin1(caption));
    return p;
}

void TFrmKIVOptions::addSettingFields(QWidget* p, QFormLayout* form) {
    if (!form->parent()) p->setLayout(form);
    const QString caption = pages->tabText(pages->indexOf(p));
    for (const SettingField& f : kSettingFields) {
        if (caption != QLatin1String(f.page)) continue;
        const QString name = QString::fromLatin1(f.name);
        if (f.rule) {
            auto* edit = new QLineEdit(p);
            edit->setObjectName(name);
            form->addRow(QString::fromLatin1(f.label), edit);
            connect(edit, &QLineEdit::textChanged, this, [this] { changed(); });
        } else {
            auto* check = new QCheckBox(QString::fromLatin1(f.label), p);
            check->setObjectName(name);
            form->addRow(check);
            connect(check, &QCheckBox::clicked, this, [this] { changed(); });
        }
    }
    // The named controls of the table, for the code and tests that address them.
    if (!edtMovAveRange) edtMovAveRange = p->findChild<QLineEdit*>(QStringLiteral("edtMovAveRange"));
    if (!chkMovAve) chkMovAve = p->findChild<QCheckBox*>(QStringLiteral("chkMovAve"));
    if (!edtStdDevRange) edtStdDevRange = p->findChild<QLineEdit*>(QStringLiteral("edtStdDevRange"));
    if (!chkAlwaysDrawAllPoints) chkAlwaysDrawAllPoints = p->findChild<QCheckBox*>(QStringLiteral("chkAlwaysDrawAllPoints"));
    if (!chkShowLegend) chkShowLegend = p->findChild<QCheckBox*>(QStringLiteral("chkShowLegend"));
    if (!edtAutoSave) edtAutoSave = p->findChild<QLineEdit*>(QStringLiteral("edtAutoSave"));
    if (!edtEnergyTolerance) edtEnergyTolerance = p->findChild<QLineEdit*>(QStringLiteral("edtEnergyTolerance"));
    if (!chkOpenSaveDialogOnFinish)
        chkOpenSaveDialogOnFinish = p->findChild<QCheckBox*>(QStringLiteral("chkOpenSaveDialogOnFinish"));
}

void TFrmKIVOptions::changed() {
    if (!loading_) btnApply->setEnabled(true);
}

QString TFrmKIVOptions::ResolutionText(int quality) {
    return QStringLiteral("%1x%2").arg(std::lround(quality * 1024.0 / 100.0)).arg(std::lround(quality * 768.0 / 100.0));
}

int TFrmKIVOptions::Execute(TErgoluxModel* model) {
    model_ = model;
    tagPanel->SetModel(model);
    LoadControls();
    // The log switches as the error handler has them now (also when changed elsewhere).
    chkErrorLog->setChecked(ErrorHandler().LogErrors());
    chkwarnings->setChecked(ErrorHandler().LogWarnings());
    chkLogInformations->setChecked(ErrorHandler().LogInformationOn());
    chkFreezeDetectionCheckBox->setChecked(TFreezeWatchdog::IsPaused());
    btnApply->setEnabled(false);
    pages->setCurrentIndex(0);
    return exec();
}

void TFrmKIVOptions::LoadControls() {
    if (!model_) return;
    loading_ = true;
    const TSettingsStore& s = model_->Settings();
    tagPanel->RefreshFromDevice();
    cmbAvg->setCurrentIndex(s.AverageCountIndex);
    cmbToleranceMode->setCurrentIndex(s.EnergyToleranceAtLeast ? 1 : 0);
    for (const SettingField& f : kSettingFields) {
        const double value = f.load(*model_);
        if (f.rule)
            findChild<QLineEdit*>(QString::fromLatin1(f.name))->setText(QString::number(value, 'g', 15));
        else
            findChild<QCheckBox*>(QString::fromLatin1(f.name))->setChecked(value != 0);
    }
    for (std::size_t i = 0; i < 6; ++i) {
        edtNumCursorStart[i]->setText(QString::number(s.PredefinedCursorStart[i]));
        edtNumCursorEnd[i]->setText(QString::number(s.PredefinedCursorEnd[i]));
    }
    QPixmap logo;
    const auto& bytes = s.CompanyLogo();
    if (!bytes.empty())
        logo.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
    if (logo.isNull())
        imgCompanyLogo->setText(QStringLiteral("(no logo)"));
    else
        imgCompanyLogo->setPixmap(logo.scaled(imgCompanyLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    btnLogoDelete->setEnabled(!logo.isNull());
    sldExportSize->setValue(s.ExportQuality);
    lblResolution->setText(ResolutionText(s.ExportQuality));
    edtFilenameTemplate->setText(QString::fromStdString(model_->FileNameConstructor().Template));
    if (auto* help = findChild<QLabel*>(QStringLiteral("lblVariables")))
        help->setText(QString::fromStdString(model_->FileNameConstructor().VariablesHelpText())
                          .replace(QLatin1Char('\r'), QLatin1Char('\n')));
    refreshPreview();
    loading_ = false;
}

void TFrmKIVOptions::refreshPreview() {
    if (!model_) return;
    TErgoluxFileNameConstructor& c = model_->FileNameConstructor();
    const std::string kept = c.Template;
    c.Template = edtFilenameTemplate->text().toStdString();
    const std::string example = c.BuildFileName(model_->MainMeasurement());
    c.Template = kept;
    lblFilenamePreview->setText(QStringLiteral("Example: ") + QString::fromStdString(example));
}

bool TFrmKIVOptions::refuse(QLineEdit* edit, const std::string& sentence, bool report) {
    if (report) {
        ui_.ShowMessage("Options", sentence, DialogIcon::Error);
        for (QWidget* w = edit->parentWidget(); w; w = w->parentWidget())
            if (pages->indexOf(w) >= 0) pages->setCurrentWidget(w);
        edit->setFocus();
        edit->selectAll();
    }
    return false;
}

std::vector<std::pair<QLineEdit*, const TInputRule*>> TFrmKIVOptions::NumberFields() const {
    std::vector<std::pair<QLineEdit*, const TInputRule*>> fields;
    for (const SettingField& f : kSettingFields)
        if (f.rule) fields.emplace_back(findChild<QLineEdit*>(QString::fromLatin1(f.name)), f.rule);
    for (std::size_t i = 0; i < 6; ++i) {
        fields.emplace_back(edtNumCursorStart[i], &InputRules::PredefinedCursor);
        fields.emplace_back(edtNumCursorEnd[i], &InputRules::PredefinedCursor);
    }
    return fields;
}

bool TFrmKIVOptions::ApplySettings(bool report) {
    if (!model_ || loading_) return false;
    // Every field is read by its rule before anything is applied: one refused field applies
    // nothing, and says why (an average over no pulses divides by zero, a cursor before the first
    // pulse shows "First 0", an automatic save every 0 minutes would save without pause).
    std::map<QLineEdit*, double> value;
    for (const auto& [edit, rule] : NumberFields()) {
        const TInputRule::Reading r = rule->Read(edit->text().toStdString());
        if (!r.value) return refuse(edit, r.refusal, report);
        value[edit] = *r.value;
    }
    const std::string tag = tagPanel->edtKIVdevice->text().toStdString();
    if (model_->IsConnected() && tag != model_->ConnectedTag()) {
        const std::string refusal = InputRules::TagRefusal(tag);
        if (!refusal.empty()) return refuse(tagPanel->edtKIVdevice, refusal, report);
    }
    for (const auto& field : NumberFields()) Taken(field.first);

    TSettingsStore& s = model_->Settings();
    model_->SetAverageCountIndex(cmbAvg->currentIndex());
    for (const SettingField& f : kSettingFields) {
        if (f.rule)
            f.store(*model_, value[findChild<QLineEdit*>(QString::fromLatin1(f.name))]);
        else
            f.store(*model_, findChild<QCheckBox*>(QString::fromLatin1(f.name))->isChecked() ? 1.0 : 0.0);
    }
    s.EnergyToleranceAtLeast = cmbToleranceMode->currentIndex() == 1;
    if (model_->IsConnected() && tag != model_->ConnectedTag()) model_->SetTag(tag);
    for (std::size_t i = 0; i < 6; ++i) {
        s.PredefinedCursorStart[i] = static_cast<int>(value[edtNumCursorStart[i]]);
        s.PredefinedCursorEnd[i] = static_cast<int>(value[edtNumCursorEnd[i]]);
        if (s.PredefinedCursorEnd[i] < s.PredefinedCursorStart[i])
            std::swap(s.PredefinedCursorStart[i], s.PredefinedCursorEnd[i]);
    }
    s.ExportQuality = sldExportSize->value();
    model_->FileNameConstructor().Template = edtFilenameTemplate->text().toStdString();
    LoadControls();
    btnApply->setEnabled(false);
    if (OnSettingsApplied) OnSettingsApplied();
    return true;
}

bool TFrmKIVOptions::LoadLogo(const QString& fileName, QString& errorText) {
    QImageReader reader(fileName);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        errorText = fileName + QStringLiteral(": ") + reader.errorString();
        return false;
    }
    // Kept as a bitmap file, as the report and older versions read it.
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP")) {
        errorText = fileName + QStringLiteral(": the picture could not be converted to a bitmap");
        return false;
    }
    std::vector<std::byte> bytes(static_cast<std::size_t>(bmp.size()));
    std::memcpy(bytes.data(), bmp.constData(), bytes.size());
    model_->Settings().SetCompanyLogo(std::move(bytes));
    return true;
}

}  // namespace ergolux
