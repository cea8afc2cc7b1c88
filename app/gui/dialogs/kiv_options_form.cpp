/*
 * Builds the Options dialog: eight tab pages filled from a table of setting rows plus parts such
 * as the tag panel, logo box and export size box. Each table row says how its control is shown,
 * which rule reads it, and how its value is loaded from and stored into the model as a double;
 * fieldControls_ keeps the controls in the table's order, which LoadControls and ApplySettings
 * rely on. Execute binds the model and loads the controls before showing the dialog modally.
 * ApplySettings reads every field first, stores only when all pass, then reloads; loading_ keeps
 * reloads from enabling Apply.
 */
#include "gui/dialogs/kiv_options_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <type_traits>

#include "gui/dialogs/company_logo_box.h"
#include "gui/dialogs/error_log_frame.h"
#include "gui/dialogs/export_size_box.h"
#include "gui/dialogs/file_name_template_frame.h"
#include "gui/dialogs/input_rule.h"
#include "gui/dialogs/qor_num_edit.h"
#include "gui/dialogs/tag_scaling_factor_form.h"
#include "model/ergolux_model.h"
#include "port/user_interface.h"
#include "settings/settings_store.h"

namespace ergolux {

namespace {

// The tag panel's background, set in connectParts.
const QColor kPanelBackground(251, 251, 252);

// The pages in their order.
const char* const kPages[] = {"Device", "Statistic", "Display", "Measurement",
                              "Report", "Export",    "Save",    "Errorhandler"};

// How a row of the settings table is shown and read.
enum class Kind {
    Number,  // a text edit in the page's form, read by the row's rule
    Check,   // a check box in the page's form
    Choice,  // a drop-down list in the page's form; the setting is the chosen item's index
    Cell,    // a number edit in a grid group, read by the row's rule
};

// A grid group: its caption and the headings of its columns (each row is captioned by its label).
struct Grid {
    const char* caption;
    // Column headings go in row 0 from column 1; column 0 holds each row's label.
    QStringList headings;
};

// One control that edits one setting.
struct SettingField {
    // One of kPages; pageLayout finds the page by this text.
    const char* page;
    std::string name;   // the control's object name
    Kind kind;
    std::string label;  // the caption (Cell: the caption of its grid row)
    const TInputRule* rule = nullptr;
    // Every value passes through a double: a check box is 0 or 1, a drop-down its index.
    std::function<double(TErgoluxModel&)> load;
    std::function<void(TErgoluxModel&, double)> store;
    QStringList items = {};   // Choice: its items
    bool ownWidth = false;    // Choice: as wide as its items, not as the page's edits
    const Grid* grid = nullptr;  // Cell: its group, row and column (1-based, below the headings)
    int row = 0;
    int column = 0;
};

// The cursor rows' group: column 1 is a cursor's start, column 2 its end.
const Grid kCursorGrid{"Predefined cursors", {QStringLiteral("Left cursor:"), QStringLiteral("Right cursor:")}};
// The items of the averaging drop-down; the setting holds the index, so index 2 means 5.
constexpr int kAverageItems[] = {1, 2, 5, 10};
constexpr std::size_t kCursors = 6;

// Every control that edits one setting, in the order of its page: built, filled and applied from
// this table, so that a new setting is one row and its rule is declared in one place.
const std::vector<SettingField>& SettingFields() {
    // Built once, on the first call, and shared by every dialog.
    static const std::vector<SettingField> fields = [] {
        QStringList averages;
        for (int n : kAverageItems) averages << QString::number(n);
        // Designated initializers must follow the member order of SettingField; a member left out
        // keeps its default, so a Check row has no rule.
        std::vector<SettingField> f = {
            {.page = "Statistic", .name = "edtMovAveRange", .kind = Kind::Number, .label = "Average range",
             .rule = &InputRules::AverageRange,
             .load = [](TErgoluxModel& m) -> double { return m.Settings().AverageRange; },
             .store = [](TErgoluxModel& m, double v) { m.Settings().AverageRange = static_cast<int>(v); }},
            {.page = "Statistic", .name = "chkMovAve", .kind = Kind::Check, .label = "Moving average",
             .load = [](TErgoluxModel& m) -> double { return m.Settings().MovingAverage; },
             .store = [](TErgoluxModel& m, double v) { m.Settings().MovingAverage = v != 0; }},
            {.page = "Statistic", .name = "edtStdDevRange", .kind = Kind::Number, .label = "Standard deviation range",
             .rule = &InputRules::StdDevRange,
             .load = [](TErgoluxModel& m) -> double { return m.Settings().StdDevAverageRange(); },
             .store = [](TErgoluxModel& m, double v) { m.Settings().SetStdDevAverageRange(static_cast<int>(v)); }},
            {.page = "Display", .name = "chkAlwaysDrawAllPoints", .kind = Kind::Check,
             .label = "Always draw all points (slower but more detailed) ",
             .load = [](TErgoluxModel& m) -> double { return m.Settings().AlwaysDrawAllPoints; },
             .store = [](TErgoluxModel& m, double v) { m.Settings().AlwaysDrawAllPoints = v != 0; }},
            {.page = "Display", .name = "chkShowLegend", .kind = Kind::Check, .label = "Show legend",
             .load = [](TErgoluxModel& m) -> double { return m.Settings().ShowLegend; },
             .store = [](TErgoluxModel& m, double v) { m.Settings().ShowLegend = v != 0; }},
            {.page = "Display", .name = "cmbAvg", .kind = Kind::Choice, .label = "Averaging of current value",
             .load = [](TErgoluxModel& m) -> double { return m.Settings().AverageCountIndex; },
             .store = [](TErgoluxModel& m, double v) { m.SetAverageCountIndex(static_cast<int>(v)); },
             .items = averages, .ownWidth = true},
            {.page = "Measurement", .name = "edtAutoSave", .kind = Kind::Number, .label = "Auto save interval (minutes)",
             .rule = &InputRules::AutoSaveInterval,
             .load = [](TErgoluxModel& m) -> double { return m.Settings().AutoSaveInterval; },
             .store = [](TErgoluxModel& m, double v) { m.SetAutoSaveInterval(static_cast<int>(v)); }},
            {.page = "Measurement", .name = "edtEnergyTolerance", .kind = Kind::Number, .label = "Energy tolerance (%)",
             .rule = &InputRules::EnergyTolerance,
             .load = [](TErgoluxModel& m) -> double { return m.Settings().EnergyTolerance; },
             .store = [](TErgoluxModel& m, double v) { m.Settings().EnergyTolerance = v; }},
            {.page = "Measurement", .name = "chkOpenSaveDialogOnFinish", .kind = Kind::Check,
             .label = "Open save dialog when measurement is finished",
             .load = [](TErgoluxModel& m) -> double { return m.Settings().OpenSaveDialogOnFinish; },
             .store = [](TErgoluxModel& m, double v) { m.Settings().OpenSaveDialogOnFinish = v != 0; }},
            // How the verdict reads the energy tolerance around the specified energy.
            {.page = "Measurement", .name = "cmbToleranceMode", .kind = Kind::Choice, .label = "Energy tolerance applies",
             .load = [](TErgoluxModel& m) -> double { return m.Settings().EnergyToleranceAtLeast ? 1 : 0; },
             .store = [](TErgoluxModel& m, double v) { m.Settings().EnergyToleranceAtLeast = v == 1; },
             .items = {QStringLiteral("within \u00b1"), QStringLiteral("at least")}},
        };
        // The six predefined cursor ranges: a row each, the left and the right cursor.
        using Cursors = std::array<std::int32_t, kCursors> TSettingsStore::*;
        // Pointers to the two array members, so one pair of lambdas serves both sides.
        const std::pair<const char*, Cursors> sides[] = {{"Start", &TSettingsStore::PredefinedCursorStart},
                                                        {"End", &TSettingsStore::PredefinedCursorEnd}};
        for (std::size_t i = 0; i < kCursors; ++i) {
            const std::string n = std::to_string(i + 1);
            // The column counts 1 for Start and 2 for End; names run edtNumCursor1Start,
            // edtNumCursor1End up to edtNumCursor6End.
            for (int column = 1; const auto& [side, cursors] : sides) {
                f.push_back({.page = "Display", .name = "edtNumCursor" + n + side, .kind = Kind::Cell,
                             .label = "Cursor " + n, .rule = &InputRules::PredefinedCursor,
                             .load = [i, c = cursors](TErgoluxModel& m) -> double { return (m.Settings().*c)[i]; },
                             .store = [i, c = cursors](TErgoluxModel& m,
                                                       double v) { (m.Settings().*c)[i] = static_cast<std::int32_t>(v); },
                             .grid = &kCursorGrid, .row = static_cast<int>(i) + 1, .column = column++});
            }
        }
        return f;
    }();
    return fields;
}

QString QText(const std::string& s) { return QString::fromStdString(s); }

// Ends the "being typed" look of a number edit whose text was taken.
void Taken(QWidget* control) {
    if (auto* num = qobject_cast<TQor_NumEdit*>(control)) num->AsText();
}

}  // namespace

// Builds every page and control once; the model is bound later, by Execute.
TFrmKIVOptions::TFrmKIVOptions(IUserInterface& ui, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui_(ui) {
    setObjectName(QStringLiteral("TFrmKIVOptions"));
    setWindowTitle(QStringLiteral("Options"));
    auto* layout = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));
    pages->setUsesScrollButtons(false);  // every page's caption in sight: the dialog is as wide as they need
    layout->addWidget(pages, 1);
    // Each page gets a vertical layout; pageLayout later finds it by the tab's caption.
    for (const char* caption : kPages) {
        auto* p = new QWidget(pages);
        p->setObjectName(QStringLiteral("ts") + QString::fromLatin1(caption));
        new QVBoxLayout(p);
        pages->addTab(p, QString::fromLatin1(caption));
    }

    // The order of these calls is the order on each page: on the Measurement page the button
    // follows the table's rows.
    tagPanel = addPart("Device", new TTagScalingFactorForm);
    addSettingFields();
    btnDefaultMeasInformation =
        addPart("Measurement", new QPushButton(QStringLiteral("Set default measurement information")), Qt::AlignLeft);
    btnDefaultMeasInformation->setObjectName(QStringLiteral("btnDefaultMeasInformation"));
    logoBox = addPart("Report", new TCompanyLogoBox(ui_));
    exportSizeBox = addPart("Export", new TExportSizeBox);
    templateFrame = addPart("Save", new TFileNameTemplateFrame);
    errorLogFrame = addPart("Errorhandler", new TErrorLogFrame);
    // A stretch last on every page keeps its controls at the top.
    for (const char* caption : kPages) pageLayout(caption)->addStretch(1);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnApply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ApplyRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnOK->setDefault(true);
    layout->addWidget(buttons);
    // After the buttons exist, since connectParts wires them.
    connectParts();
    // At least 440 wide, wider when the tab captions need it, because the tabs have no scroll
    // buttons.
    resize(std::max(440, minimumSizeHint().width()), 636);
}

// A linear search by tab text; nullptr for a caption that is no tab.
QVBoxLayout* TFrmKIVOptions::pageLayout(const char* caption) const {
    for (int i = 0; i < pages->count(); ++i)
        if (pages->tabText(i) == QLatin1String(caption)) return static_cast<QVBoxLayout*>(pages->widget(i)->layout());
    return nullptr;
}

// Reparents the part to the page's widget, adds it below what the page holds, and returns it typed
// for the members.
template <class Part>
Part* TFrmKIVOptions::addPart(const char* pageCaption, Part* part, Qt::Alignment alignment) {
    QVBoxLayout* l = pageLayout(pageCaption);
    part->setParent(l->parentWidget());
    l->addWidget(part, 0, alignment);
    return part;
}

void TFrmKIVOptions::addSettingFields() {
    // Layouts are made on first use: one form per page at its first row that is not a Cell, one
    // group per Grid at its first Cell; their order on the page follows the table.
    std::map<QVBoxLayout*, QFormLayout*> forms;
    std::map<const Grid*, QGridLayout*> grids;
    for (const SettingField& f : SettingFields()) {
        QVBoxLayout* l = pageLayout(f.page);
        QWidget* p = l->parentWidget();
        QFormLayout*& form = forms[l];
        if (!form && f.kind != Kind::Cell) {
            form = new QFormLayout;
            l->addLayout(form);
        }
        QWidget* control = nullptr;
        switch (f.kind) {
            case Kind::Number: {
                auto* edit = new QLineEdit(p);
                form->addRow(QText(f.label), edit);
                // textChanged also fires on setText in LoadControls; changed() ignores it while
                // loading.
                connect(edit, &QLineEdit::textChanged, this, [this] { changed(); });
                control = edit;
                break;
            }
            case Kind::Check: {
                auto* check = new QCheckBox(QText(f.label), p);
                form->addRow(check);
                // clicked and activated fire only for the user, not for setChecked or
                // setCurrentIndex.
                connect(check, &QCheckBox::clicked, this, [this] { changed(); });
                control = check;
                break;
            }
            case Kind::Choice: {
                auto* list = new QComboBox(p);
                list->addItems(f.items);
                // A stretch beside the list keeps it as narrow as its items.
                if (f.ownWidth) {
                    auto* row = new QHBoxLayout;
                    row->addWidget(list);
                    row->addStretch(1);
                    form->addRow(QText(f.label), row);
                } else {
                    form->addRow(QText(f.label), list);
                }
                // qOverload picks the activated(int) signal.
                connect(list, qOverload<int>(&QComboBox::activated), this, [this] { changed(); });
                control = list;
                break;
            }
            case Kind::Cell: {
                QGridLayout*& grid = grids[f.grid];
                if (!grid) {
                    auto* box = new QGroupBox(QString::fromLatin1(f.grid->caption), p);
                    grid = new QGridLayout(box);
                    for (int c = 0; c < f.grid->headings.size(); ++c)
                        grid->addWidget(new QLabel(f.grid->headings[c], box), 0, c + 1);
                    l->addWidget(box);
                }
                QWidget* box = grid->parentWidget();
                // The row's label only once, for the Start cell; the End cell finds column 0
                // taken.
                if (!grid->itemAtPosition(f.row, 0)) grid->addWidget(new QLabel(QText(f.label), box), f.row, 0);
                auto* edit = new TQor_NumEdit(box);
                edit->SetNumberFormat(TQor_NumEdit::nfInteger);
                grid->addWidget(edit, f.row, f.column);
                connect(edit, &QLineEdit::textChanged, this, [this] { changed(); });
                control = edit;
                break;
            }
        }
        // fieldControls_[i] is the control of table row i; LoadControls and ApplySettings index
        // both by the same i.
        control->setObjectName(QText(f.name));
        fieldControls_.push_back(control);
    }
    // The table's controls by name, for the code and tests that address them.
    const auto named = [this](auto*& member, const char* name) {
        // findChild searches all descendants for the member's type and name; a name that matches
        // nothing leaves the member null.
        member = findChild<std::remove_reference_t<decltype(*member)>*>(QString::fromLatin1(name));
    };
    named(edtMovAveRange, "edtMovAveRange");
    named(chkMovAve, "chkMovAve");
    named(edtStdDevRange, "edtStdDevRange");
    named(chkAlwaysDrawAllPoints, "chkAlwaysDrawAllPoints");
    named(chkShowLegend, "chkShowLegend");
    named(cmbAvg, "cmbAvg");
    named(edtAutoSave, "edtAutoSave");
    named(edtEnergyTolerance, "edtEnergyTolerance");
    named(chkOpenSaveDialogOnFinish, "chkOpenSaveDialogOnFinish");
    named(cmbToleranceMode, "cmbToleranceMode");
    for (std::size_t i = 0; i < kCursors; ++i) {
        // For i 0 this looks up edtNumCursor1Start.
        named(edtNumCursorStart[i], QStringLiteral("edtNumCursor%1Start").arg(i + 1).toLatin1().constData());
        named(edtNumCursorEnd[i], QStringLiteral("edtNumCursor%1End").arg(i + 1).toLatin1().constData());
    }
}

void TFrmKIVOptions::connectParts() {
    tagPanel->setAutoFillBackground(true);
    QPalette pal = tagPanel->palette();
    pal.setColor(QPalette::Window, kPanelBackground);
    tagPanel->setPalette(pal);
    // textEdited fires only for typing, so filling the panel from the device does not enable
    // Apply.
    connect(tagPanel->edtKIVdevice, &QLineEdit::textEdited, this, [this] { changed(); });
    tagPanel->OnRefused = [this](const std::string& sentence) {
        ui_.ShowMessage("Options", sentence, DialogIcon::Error);
    };
    connect(btnDefaultMeasInformation, &QPushButton::clicked, this, [this] {
        // Passes the model's default information to the callback; nothing happens without a model
        // or a callback.
        if (model_ && EditDefaultInformation) EditDefaultInformation(model_->Settings().DefaultInformation);
    });
    // A new logo reloads every control from the model.
    connect(logoBox, &TCompanyLogoBox::LogoChanged, this, [this] { LoadControls(); });
    // The size shown follows the slider: each step is applied at once.
    connect(exportSizeBox, &TExportSizeBox::SizeChanged, this, [this] {
        // With report false a refused field applies nothing and shows no message; loading_ skips
        // the call while the controls are filled.
        if (!loading_) ApplySettings(false);
    });
    connect(templateFrame, &TFileNameTemplateFrame::TemplateEdited, this, [this] { changed(); });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // The dialog closes only when everything was applied.
        if (ApplySettings()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, [this] { ApplySettings(); });
}

void TFrmKIVOptions::changed() {
    // Apply turns on only for the user's changes, not for the dialog's own filling.
    if (!loading_) btnApply->setEnabled(true);
}

// The parts get the model before LoadControls, which reads through them; Apply starts disabled and
// the first page is shown. Returns exec()'s result.
int TFrmKIVOptions::Execute(TErgoluxModel* model) {
    model_ = model;
    tagPanel->SetModel(model);
    logoBox->SetModel(model);
    templateFrame->SetModel(model);
    LoadControls();
    errorLogFrame->ShowSwitches();
    btnApply->setEnabled(false);
    pages->setCurrentIndex(0);
    return exec();
}

void TFrmKIVOptions::LoadControls() {
    if (!model_) return;
    // Restores loading_'s earlier value on every return, so a call made while already loading
    // leaves it set.
    const QScopedValueRollback<bool> loading(loading_, true);
    tagPanel->RefreshFromDevice();
    const std::vector<SettingField>& fields = SettingFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const double value = fields[i].load(*model_);
        QWidget* control = fieldControls_[i];
        // Number and Cell controls are both QLineEdits; 15 significant digits show 12.5 as 12.5
        // and 100000 as 100000.
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->setText(QString::number(value, 'g', 15));
        else if (auto* check = qobject_cast<QCheckBox*>(control))
            check->setChecked(value != 0);
        else if (auto* list = qobject_cast<QComboBox*>(control))
            list->setCurrentIndex(static_cast<int>(value));
    }
    logoBox->ShowLogo();
    exportSizeBox->ShowQuality(model_->Settings().ExportQuality);
    templateFrame->LoadTemplate();
}

// Always returns false, so ApplySettings can return its result. With report, shows the sentence,
// switches to the tab whose page holds the edit, then focuses it and selects its text.
bool TFrmKIVOptions::refuse(QLineEdit* edit, const std::string& sentence, bool report) {
    if (report) {
        ui_.ShowMessage("Options", sentence, DialogIcon::Error);
        // Walks up the parents until one is a tab page; indexOf is -1 for any other widget.
        for (QWidget* w = edit->parentWidget(); w; w = w->parentWidget())
            if (pages->indexOf(w) >= 0) pages->setCurrentWidget(w);
        edit->setFocus();
        edit->selectAll();
    }
    return false;
}

bool TFrmKIVOptions::ApplySettings(bool report) {
    if (!model_ || loading_) return false;
    // Every field is read by its rule before anything is applied: one refused field applies
    // nothing, and says why (an average over no pulses divides by zero, a cursor before the first
    // pulse shows "First 0", an automatic save every 0 minutes would save without pause).
    const std::vector<SettingField>& fields = SettingFields();
    std::vector<double> value(fields.size());
    // First pass: reads every control into value[i]; the first refusal returns before anything is
    // stored.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        QWidget* control = fieldControls_[i];
        if (fields[i].rule) {
            // Only Number and Cell rows have a rule, and both are QLineEdits.
            auto* edit = static_cast<QLineEdit*>(control);
            const TInputRule::Reading r = fields[i].rule->Read(edit->text().toStdString());
            // With report false the refusal returns silently, leaving every setting as it was.
            if (!r.value) return refuse(edit, r.refusal, report);
            value[i] = *r.value;
        } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
            value[i] = check->isChecked() ? 1 : 0;
        } else if (auto* list = qobject_cast<QComboBox*>(control)) {
            // A Choice row keeps the index: "at least" in cmbToleranceMode is 1, which its store
            // turns into true.
            value[i] = list->currentIndex();
        }
    }
    const std::string tag = tagPanel->edtKIVdevice->text().toStdString();
    // The tag is checked only when a meter is connected and its text differs from the connected
    // tag.
    const bool newTag = model_->IsConnected() && tag != model_->ConnectedTag();
    if (newTag) {
        const std::string refusal = InputRules::TagRefusal(tag);
        if (!refusal.empty()) return refuse(tagPanel->edtKIVdevice, refusal, report);
    }

    // Second pass: every field stores, so the model gets all the values or none.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        Taken(fieldControls_[i]);
        fields[i].store(*model_, value[i]);
    }
    TSettingsStore& s = model_->Settings();
    // A range typed the wrong way round is kept the right way round.
    for (std::size_t i = 0; i < kCursors; ++i)
        if (s.PredefinedCursorEnd[i] < s.PredefinedCursorStart[i])
            std::swap(s.PredefinedCursorStart[i], s.PredefinedCursorEnd[i]);
    // The tag goes to the model only after every field was stored.
    if (newTag) model_->SetTag(tag);
    // The export quality and file name template are no table rows and are applied from their
    // parts.
    s.ExportQuality = exportSizeBox->Quality();
    templateFrame->ApplyTemplate();
    // Reloading shows what was stored: "12,5" comes back as 12.5, and a cursor row typed as 50 and
    // 20 as 20 and 50.
    LoadControls();
    btnApply->setEnabled(false);
    // The callback runs last, after the controls show the new settings.
    if (OnSettingsApplied) OnSettingsApplied();
    return true;
}

}  // namespace ergolux
