/*
 * Shows the model's running average on a gauge dial with a peak mark, scaled automatically from
 * the meter's range and scaling factor or manually from three edits. Update and TakeValue only
 * store the newest value and, in automatic mode, rescale; the 50 ms timer draws the needle and
 * caption when the value changed, and the 1000 ms timer lets the peak fall back. Setting
 * lastShown_ to -1 forces the next redraw after a rescale, a manual scale or a show. loading_
 * keeps LoadFromIni from saving, warning or applying twice while it fills the controls.
 */
#include "gui/dialogs/kiv_analog_display.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "data/format_settings.h"
#include "gui/dialogs/gauge_dial.h"
#include "gui/dialogs/input_rule.h"
#include "gui/dialogs/qor_num_edit.h"
#include "model/ergolux_model.h"
#include "port/user_interface.h"
#include "settings/settings_store.h"

namespace ergolux {

namespace {

constexpr const char* kCaption = "Analog Display";

// Main ticks and full scale (µJ at scaling factor 1) of each measuring range; the most sensitive
// range counts in nJ.
struct RangeScale {
    int ticks;
    double base;
    int unitIndex;
};
// Indexed by the meter's range index. For range 4 at factor 10 the full scale is 5000, which
// AutoScale reduces to 5 at unit index 2, with 10 main ticks.
constexpr RangeScale kRangeScales[] = {{10, 250, 0}, {3, 3, 1}, {5, 25, 1}, {10, 250, 1}, {10, 500, 1}};

}  // namespace

TKIVAnalogDisplay::TKIVAnalogDisplay(IUserInterface& ui, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), ui_(ui) {
    setObjectName(QStringLiteral("TKIVAnalogDisplay"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setMinimumSize(518, 350);
    resize(635, 459);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* gaugePanel = new QWidget(this);
    gaugePanel->setObjectName(QStringLiteral("GaugePanel"));
    auto* gaugeLayout = new QVBoxLayout(gaugePanel);
    gaugeLayout->setContentsMargins(0, 0, 0, 0);
    A3nalogGauge1 = new TGaugeDial(gaugePanel);
    A3nalogGauge1->setObjectName(QStringLiteral("A3nalogGauge1"));
    A3nalogGauge1->SetCaption(QString::fromUtf8("\xC2\xB5J"));
    A3nalogGauge1->SetScale(0, 150, 7);
    A3nalogGauge1->SetIndicator(20, 90);
    gaugeLayout->addWidget(A3nalogGauge1);
    layout->addWidget(gaugePanel, 1);

    ControlPanel = new QWidget(this);
    ControlPanel->setObjectName(QStringLiteral("ControlPanel"));
    ControlPanel->setFixedWidth(ControlPanelWidth);
    auto* controls = new QVBoxLayout(ControlPanel);
    AutoScaleCheckBox = new QCheckBox(QStringLiteral("AutoScale"), ControlPanel);
    AutoScaleCheckBox->setObjectName(QStringLiteral("AutoScaleCheckBox"));
    controls->addWidget(AutoScaleCheckBox);
    auto* form = new QFormLayout;
    // The labels above their edits: "Number of Ticks:" is wider than the panel leaves beside one.
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    auto edit = [this, form](const char* name, const char* label, int value) {
        auto* e = new TQor_NumEdit(ControlPanel);
        e->setObjectName(QString::fromLatin1(name));
        e->SetNumberFormat(TQor_NumEdit::nfInteger);
        e->SetKeepFocusAfterConfirm(true);
        e->SetAsInt(value);
        form->addRow(QString::fromLatin1(label), e);
        connect(e, &TQor_NumEdit::Confirmed, this, [this] { ApplyScaleSettings(); });
        return e;
    };
    MinNumEditL = edit("MinNumEditL", "Min:", 0);
    MaxNumEditL = edit("MaxNumEditL", "Max:", 250);
    NumberOfTicksNumEditL = edit("NumberOfTicksNumEditL", "Number of Ticks:", 10);
    controls->addLayout(form);
    controls->addStretch(1);
    auto* logo = new QLabel(ControlPanel);
    logo->setObjectName(QStringLiteral("QorLogoImage"));
    logo->setAlignment(Qt::AlignCenter);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) logo->setPixmap(icon.pixmap(64, 64));
    controls->addWidget(logo);
    layout->addWidget(ControlPanel);

    // Skipped while loading, since LoadFromIni calls ApplyScaleSettings itself after setting the
    // box.
    connect(AutoScaleCheckBox, &QCheckBox::toggled, this, [this] {
        if (!loading_) ApplyScaleSettings();
    });
    Timer1.setInterval(PeakReleaseMs);
    Timer2.setInterval(RefreshMs);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(&Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    peakClock_.start();
    // While AutoScale is unchecked this overwrites the edits' initial numbers with the gauge's
    // scale.
    ShowScaleInEdits();
}

TKIVAnalogDisplay::~TKIVAnalogDisplay() {
    // When the model is freed first it has let go of its observers already.
    if (model_) model_->Detach(this);
}

void TKIVAnalogDisplay::SetModel(TErgoluxModel* model) {
    model_ = model;
    LoadFromIni();
}

void TKIVAnalogDisplay::Update(ISubject& subject) {
    // Notifications from any other subject, or after the model is gone, are ignored.
    if (!model_ || &subject != static_cast<ISubject*>(model_.data())) return;
    const double value = model_->CurrentAverage();
    // A value of -1 is not taken; the last one stays shown.
    if (value == -1) return;
    bool automatic = false;
    int range = -1;
    model_->GetRange(automatic, range);
    TakeValue(range, model_->ScaleFactor(), value);
}

// Only stores: the drawing waits for Timer2Timer, so a burst of pulses costs no repaints. The
// range is kept for the caption's decimals.
void TKIVAnalogDisplay::TakeValue(int rangeIndex, double scalingFactor, double value) {
    if (AutoScaleCheckBox->isChecked()) AutoScale(rangeIndex, scalingFactor);
    rangeIndex_ = rangeIndex;
    currentValue_ = value;
}

void TKIVAnalogDisplay::AutoScale(int rangeIndex, double scalingFactor, bool force) {
    // With either at -1 nothing changes, not even the remembered pair.
    if (rangeIndex == -1 || scalingFactor == -1) return;
    if (!force && rangeIndex == lastRange_ && scalingFactor == lastScalingFactor_) return;
    int ticks = A3nalogGauge1->NumberMainTicks();
    double base = 0;
    unitIndex_ = 1;
    // An index outside the table keeps the gauge's ticks and gets base 0, so only the caption is
    // reset to unit index 1.
    if (rangeIndex >= 0 && rangeIndex < static_cast<int>(std::size(kRangeScales))) {
        const RangeScale& r = kRangeScales[rangeIndex];
        ticks = r.ticks;
        base = r.base;
        unitIndex_ = r.unitIndex;
    }
    double full = scalingFactor * base;
    // Each division by 1000 moves one unit up: factor 4 on range 3 gives 1000, shown as 1 at unit
    // index 2.
    while (full >= 1000) {
        full /= 1000;
        ++unitIndex_;
    }
    // A scale of no width (an unknown range, a factor of 0) keeps the one shown.
    const double maximum = std::round(full);
    if (maximum > 0) A3nalogGauge1->SetScale(0, maximum, ticks);
    // The caption shows only the unit until Timer2Timer writes the value beside it.
    A3nalogGauge1->SetCaption(QString::fromStdString(converter_.getUnitNameByIndex(unitIndex_)));
    lastRange_ = rangeIndex;
    lastScalingFactor_ = scalingFactor;
    lastShown_ = -1.0;  // the value is shown again in the new unit
    peak_ = 0.0;        // a peak of the old unit would stand anywhere on the new scale
    setMark();
}

double TKIVAnalogDisplay::InScaleUnit(double microjoule) const {
    // Unit index 1 is µJ; each step is a factor of 1000.
    return microjoule * std::pow(1000.0, 1 - unitIndex_);
}

// Reads the three edits by their rules, stopping at the first refusal, then checks Max against
// Min.
void TKIVAnalogDisplay::ApplyScaleSettings() {
    const bool automatic = AutoScaleCheckBox->isChecked();
    for (QWidget* e : {static_cast<QWidget*>(MinNumEditL), static_cast<QWidget*>(MaxNumEditL),
                       static_cast<QWidget*>(NumberOfTicksNumEditL)})
        e->setEnabled(!automatic);
    // The fields by their rules; the manual scale also stands before the first value of an
    // automatic one (no range known yet).
    std::string refused;
    double limits[3] = {};
    const std::pair<TQor_NumEdit*, const TInputRule*> fields[] = {{MinNumEditL, &InputRules::AnalogLimit},
                                                                  {MaxNumEditL, &InputRules::AnalogLimit},
                                                                  {NumberOfTicksNumEditL, &InputRules::AnalogTicks}};
    for (int i = 0; i < 3 && refused.empty(); ++i) {
        const TInputRule::Reading r = fields[i].second->Read(fields[i].first->text().toStdString());
        if (r.value)
            limits[i] = *r.value;
        else
            refused = r.refusal;
    }
    const int minimum = static_cast<int>(limits[0]);
    const int maximum = static_cast<int>(limits[1]);
    const int ticks = static_cast<int>(limits[2]);
    // Min 10 and Max 10 give "Max (10) must be greater than Min (10)."
    if (refused.empty() && maximum <= minimum)
        refused = "Max (" + std::to_string(maximum) + ") must be greater than Min (" + std::to_string(minimum) + ").";
    // In automatic mode a refusal is silent: a valid manual scale is shown only until a range is
    // known, and AutoScale does nothing while lastRange_ is still -1.
    if (automatic) {
        if (lastRange_ == -1 && refused.empty()) A3nalogGauge1->SetScale(minimum, maximum, ticks);
        AutoScale(lastRange_, lastScalingFactor_, true);
        SaveToIni();
        return;
    }
    // A refused manual scale puts the gauge's current numbers back into the edits; the warning is
    // left out during loading.
    if (!refused.empty()) {
        ShowScaleInEdits();  // the scale shown stays
        if (!loading_) ui_.ShowMessage(kCaption, refused, DialogIcon::Warning);
        return;
    }
    for (const auto& field : fields) field.first->AsText();  // taken
    A3nalogGauge1->SetScale(minimum, maximum, ticks);
    // Forces the caption to be redrawn; the peak mark gets the new scale's width.
    lastShown_ = -1.0;
    setMark();
    ShowScaleInEdits();
    SaveToIni();
}

// In automatic mode the edits keep the manual numbers, which SaveToIni then stores.
void TKIVAnalogDisplay::ShowScaleInEdits() {
    if (AutoScaleCheckBox->isChecked()) return;
    MinNumEditL->SetAsInt(static_cast<int>(std::lround(A3nalogGauge1->ScaleMin())));
    MaxNumEditL->SetAsInt(static_cast<int>(std::lround(A3nalogGauge1->ScaleMax())));
    NumberOfTicksNumEditL->SetAsInt(A3nalogGauge1->NumberMainTicks());
}

void TKIVAnalogDisplay::Timer2Timer() {
    // Called every 50 ms while shown; an unchanged value costs nothing.
    if (currentValue_ == lastShown_) return;
    lastShown_ = currentValue_;
    // Decimals by range index: 1 for range 0, 3 for range 1, 2 for any other, including -1.
    const int decimals = rangeIndex_ == 0 ? 1 : rangeIndex_ == 1 ? 3 : 2;
    A3nalogGauge1->SetCaption(QString::fromStdString(
        FormatFixed(InScaleUnit(currentValue_), 7, decimals, FormatSettings::DecimalSeparator()) + " " +
        converter_.getUnitNameByIndex(unitIndex_)));
    A3nalogGauge1->SetPosition(InScaleUnit(currentValue_));
    // Red while the model reports a value warning, black otherwise or without a model.
    A3nalogGauge1->SetCaptionColor(model_ && model_->ValueWarning() ? QColor(255, 0, 0) : QColor(0, 0, 0));
    UpdatePeak();
}

void TKIVAnalogDisplay::UpdatePeak() {
    const double scaled = InScaleUnit(currentValue_);
    if (scaled > peak_) {
        peak_ = scaled;
        peakTime_ = peakClock_.elapsed();
    }
    setMark();
}

// Runs every 1000 ms. A peak older than 500 ms is replaced by the current value, so the mark holds
// between 0.5 and 1.5 s: a peak set 400 ms before a tick survives it and falls at the next.
void TKIVAnalogDisplay::Timer1Timer() {
    if (currentValue_ < 0) return;
    const double scaled = InScaleUnit(currentValue_);
    if (peakClock_.elapsed() - peakTime_ > 500 && peak_ != scaled) {
        peak_ = scaled;
        peakTime_ = peakClock_.elapsed();
        setMark();
    }
}

void TKIVAnalogDisplay::setMark() {
    // A twentieth of the scale wide, starting at the peak.
    const double width = (A3nalogGauge1->ScaleMax() - A3nalogGauge1->ScaleMin()) / 20.0;
    // A scale from 0 to 250 gives a mark 12.5 wide.
    A3nalogGauge1->SetIndicator(peak_, peak_ + width);
}

void TKIVAnalogDisplay::LoadFromIni() {
    if (!model_) return;
    const TSettingsStore& s = model_->Settings();
    // loading_ stops the toggle handler, the save and the warning while the stored values go into
    // the controls.
    loading_ = true;
    AutoScaleCheckBox->setChecked(s.AnalogAutoScale);
    MinNumEditL->SetAsInt(s.AnalogMinValue);
    MaxNumEditL->SetAsInt(s.AnalogMaxValue);
    NumberOfTicksNumEditL->SetAsInt(s.AnalogNumberOfMainTicks);
    // The stored manual scale is the one shown (a stored scale that is no scale keeps the
    // design scale).
    ApplyScaleSettings();
    loading_ = false;
}

void TKIVAnalogDisplay::SaveToIni() {
    // Not during loading, which would write back what was just read; an edit that holds no integer
    // leaves its setting as it was.
    if (!model_ || loading_) return;
    TSettingsStore& s = model_->Settings();
    s.AnalogAutoScale = AutoScaleCheckBox->isChecked();
    int value = 0;
    if (MinNumEditL->TryInt(value)) s.AnalogMinValue = value;
    if (MaxNumEditL->TryInt(value)) s.AnalogMaxValue = value;
    if (NumberOfTicksNumEditL->TryInt(value)) s.AnalogNumberOfMainTicks = value;
}

void TKIVAnalogDisplay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first refresh after showing draws even an unchanged value; the timers run only while the
    // window is visible.
    lastShown_ = -1.0;
    Timer1.start();
    Timer2.start();
}

void TKIVAnalogDisplay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Timer1.stop();
    Timer2.stop();
}

}  // namespace ergolux
