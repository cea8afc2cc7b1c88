/*
 * Builds the whole left panel in the constructor: a tab control with a scrolling "Values" page and
 * a "Settings" page. The Values page holds the current-value panel, the auto-stop and statistic
 * groups, and a hidden frequency-analysis button; the Settings page holds the range group. Value
 * labels are drawn in blue and start at "...". The statistic labels reserve the width of their
 * widest text, so later figures neither clip nor resize the page. The panel's width is fixed once,
 * from the larger of PanelWidth and what the pages' contents need. TakePanels and ReturnPanels
 * move pnlCurrValue and pnlRange between an outside layout and the tops of their own pages.
 */
#include "gui/mainwindow/values_panel.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>

#include <algorithm>

#include "gui/dialogs/ergolux_curr_value_form.h"
#include "gui/mainwindow/verdict_line.h"

namespace ergolux {

namespace {

// Upper limit of every shot field (edtAutoStop, edtFirst, edtLast).
constexpr int kMaxShots = 100000000;
const QColor kValueColour(0, 78, 152);

QLabel* ValueLabel(QWidget* parent, const char* name, const QString& text = QStringLiteral("...")) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kValueColour);
    label->setPalette(p);
    return label;
}

// The widest texts the statistic labels show (shot counts up to 2^31, energies of four digits with
// their unit, the deviation in per cent). The page is made wide enough for them from the start:
// a longer value must neither be cut nor widen the page under its scroll bar.
constexpr const char* kWidestCount = "8888888888";
constexpr const char* kWidestEnergy = "-8888.8 \xC2\xB5J";
constexpr const char* kWidestPercent = "888.88 %";

void ReserveWidth(QLabel* label, const char* widest) {
    // The pixel width of the widest text in the label's own font, plus 2, becomes a minimum width
    // that the form layout cannot shrink.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString::fromUtf8(widest)) + 2);
}

QSpinBox* ShotField(QWidget* parent, const char* name) {
    auto* field = new QSpinBox(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setRange(0, kMaxShots);
    field->setGroupSeparatorShown(false);
    // Without keyboard tracking, the value changes only on Enter or when the field loses focus,
    // not with each digit typed.
    field->setKeyboardTracking(false);
    // Nine digits fit; the panel is narrow.
    field->setMinimumWidth(60);
    // The Ignored horizontal policy makes the field take the width the form gives it, not its size
    // hint.
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return field;
}

}  // namespace

TValuesPanel::TValuesPanel(TErgoluxCurrValueForm* currValueForm, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlLeft"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    fPageControl = new QTabWidget(this);
    fPageControl->setObjectName(QStringLiteral("fPageControl"));
    outer->addWidget(fPageControl);

    // --- page "Values" -------------------------------------------------------------------
    // The page scrolls when the window is too low for all of it.
    tsValues = new QScrollArea;
    tsValues->setObjectName(QStringLiteral("tsValues"));
    tsValues->setFrameShape(QFrame::NoFrame);
    // With a resizable widget and no horizontal bar, the content follows the viewport's width and
    // scrolls only vertically.
    tsValues->setWidgetResizable(true);
    tsValues->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget at the end of this page hands it to the scroll area.
    auto* valuesContent = new QWidget;
    valuesContent->setObjectName(QStringLiteral("tsValuesContent"));
    valuesLayout_ = new QVBoxLayout(valuesContent);
    valuesLayout_->setContentsMargins(2, 2, 2, 2);
    valuesLayout_->setSpacing(4);

    pnlCurrValue = new QWidget(valuesContent);
    pnlCurrValue->setObjectName(QStringLiteral("pnlCurrValue"));
    pnlCurrValue->setAutoFillBackground(true);
    pnlCurrValue->setFocusPolicy(Qt::StrongFocus);  // takes the focus from the shot fields
    auto* curr = new QGridLayout(pnlCurrValue);
    curr->setContentsMargins(2, 2, 2, 2);
    curr->setVerticalSpacing(2);
    // The form spans both columns; the caption and value rows below use columns 0 and 1.
    curr->addWidget(currValueForm, 0, 0, 1, 2);
    lblAverageCaption = new QLabel(QStringLiteral("Averaging"), pnlCurrValue);
    lblAverage = ValueLabel(pnlCurrValue, "lblAverage", QStringLiteral("10"));
    lblAverage->setToolTip(QStringLiteral("Averaging (change by pressing + or - on keyboard)"));
    curr->addWidget(lblAverageCaption, 1, 0);
    curr->addWidget(lblAverage, 1, 1);
    lblFreqCaption = new QLabel(QStringLiteral("Frequency"), pnlCurrValue);
    lblFreq = new QLabel(QStringLiteral("Frq:..."), pnlCurrValue);
    lblFreq->setObjectName(QStringLiteral("lblFreq"));
    lblFreq->setVisible(false);  // until the first status of a meter
    curr->addWidget(lblFreqCaption, 2, 0);
    curr->addWidget(lblFreq, 2, 1);
    btnStartStop = new QPushButton(QStringLiteral("Start"), pnlCurrValue);
    btnStartStop->setObjectName(QStringLiteral("btnStartStop"));
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setBold(true);
    big.setPointSize(20);
    btnStartStop->setFont(big);
    curr->addWidget(btnStartStop, 3, 0, 1, 2);
    // Row 4 stays empty and takes any spare height, keeping the rows above at the top.
    curr->setRowStretch(4, 1);
    valuesLayout_->addWidget(pnlCurrValue);

    pnlStat = new QWidget(valuesContent);
    pnlStat->setObjectName(QStringLiteral("pnlStat"));
    auto* stat = new QVBoxLayout(pnlStat);
    stat->setContentsMargins(0, 0, 0, 0);

    grpAutoStop = new QGroupBox(QStringLiteral("Auto stop"), pnlStat);
    grpAutoStop->setObjectName(QStringLiteral("grpAutoStop"));
    auto* autoStop = new QGridLayout(grpAutoStop);
    rbAutoStopOff = new QRadioButton(QStringLiteral("Off"), grpAutoStop);
    rbStop = new QRadioButton(QStringLiteral("Stop"), grpAutoStop);
    rbPause = new QRadioButton(QStringLiteral("Pause"), grpAutoStop);
    autoStop->addWidget(rbAutoStopOff, 0, 0);
    autoStop->addWidget(rbStop, 0, 1);
    autoStop->addWidget(rbPause, 1, 0);
    autoStop->addWidget(new QLabel(QStringLiteral("Shot limit:"), grpAutoStop), 2, 0);
    edtAutoStop = ShotField(grpAutoStop, "edtAutoStop");
    autoStop->addWidget(edtAutoStop, 2, 1);
    autoStop->setColumnStretch(1, 1);
    stat->addWidget(grpAutoStop);

    grpStatistic = new QGroupBox(QStringLiteral("Statistic"), pnlStat);
    grpStatistic->setObjectName(QStringLiteral("grpStatistic"));
    auto* statistic = new QFormLayout(grpStatistic);
    statistic->setVerticalSpacing(3);
    edtFirst = ShotField(grpStatistic, "edtFirst");
    edtLast = ShotField(grpStatistic, "edtLast");
    lblNumber = ValueLabel(grpStatistic, "lblNumber");
    lblMin = ValueLabel(grpStatistic, "lblMin");
    lblMax = ValueLabel(grpStatistic, "lblMax");
    lblAvgEnergy = ValueLabel(grpStatistic, "lblAvgEnergy");
    lblStdDev = ValueLabel(grpStatistic, "lblStdDev");
    ReserveWidth(lblNumber, kWidestCount);
    for (QLabel* energy : {lblMin, lblMax, lblAvgEnergy}) ReserveWidth(energy, kWidestEnergy);
    ReserveWidth(lblStdDev, kWidestPercent);
    statistic->addRow(QStringLiteral("First"), edtFirst);
    statistic->addRow(QStringLiteral("Last"), edtLast);
    statistic->addRow(QStringLiteral("Shots"), lblNumber);
    statistic->addRow(QStringLiteral("Min"), lblMin);
    statistic->addRow(QStringLiteral("Max"), lblMax);
    statistic->addRow(QStringLiteral("Mean Energy"), lblAvgEnergy);
    statistic->addRow(QStringLiteral("Deviation"), lblStdDev);
    lblVerdict = new TVerdictLine(grpStatistic);
    // A row without a caption, so the verdict line spans the form's full width.
    statistic->addRow(lblVerdict);
    stat->addWidget(grpStatistic);

    btnFrequencyAnalysis = new QPushButton(QStringLiteral("Frequency Analysis"), pnlStat);
    btnFrequencyAnalysis->setVisible(false);
    stat->addWidget(btnFrequencyAnalysis);
    valuesLayout_->addWidget(pnlStat);
    // The stretch keeps the groups at the top when the page is taller than they are.
    valuesLayout_->addStretch(1);
    tsValues->setWidget(valuesContent);
    fPageControl->addTab(tsValues, QStringLiteral("Values"));

    // --- page "Settings" -----------------------------------------------------------------
    tsSettings = new QWidget;
    tsSettings->setObjectName(QStringLiteral("tsSettings"));
    settingsLayout_ = new QVBoxLayout(tsSettings);
    settingsLayout_->setContentsMargins(2, 2, 2, 2);
    pnlRange = new QWidget(tsSettings);
    pnlRange->setObjectName(QStringLiteral("pnlRange"));
    pnlRange->setAutoFillBackground(true);
    auto* rangeOuter = new QVBoxLayout(pnlRange);
    rangeOuter->setContentsMargins(0, 0, 0, 0);
    grpRange = new QGroupBox(QStringLiteral("Range"), pnlRange);
    grpRange->setObjectName(QStringLiteral("grpRange"));
    auto* range = new QVBoxLayout(grpRange);
    // Tight: in the compact window the group has the height of the window without its bars.
    range->setSpacing(0);
    range->setContentsMargins(4, 2, 4, 2);
    cbAutoRange = new QCheckBox(QStringLiteral("AutoRange"), grpRange);
    cbAutoRange->setObjectName(QStringLiteral("cbAutoRange"));
    range->addWidget(cbAutoRange);
    // One caption per rbRange button; the count 5 matches the size of rbRange.
    static const char* const kRanges[5] = {"0..250 nJ", "250 nJ..2,5 µJ", "2.5 µJ..25 µJ", "25 µJ..250 µJ",
                                           "250 µJ..500µJ"};
    for (int i = 0; i < 5; ++i) {
        auto* rb = new QRadioButton(QString::fromUtf8(kRanges[i]), grpRange);
        rb->setObjectName(QStringLiteral("rbRange%1").arg(i + 1));
        range->addWidget(rb);
        rbRange[static_cast<std::size_t>(i)] = rb;
    }
    rangeOuter->addWidget(grpRange);
    settingsLayout_->addWidget(pnlRange);
    settingsLayout_->addStretch(1);
    fPageControl->addTab(tsSettings, QStringLiteral("Settings"));

    // As wide as designed, or as the pages' texts need (the values page scrolls only upright).
    const int scrollBar = tsValues->verticalScrollBar()->sizeHint().width();
    // Example: content 160 plus a 15-pixel bar gives 175; the settings page needs 120; a frame of
    // 1 adds 2 and then 4 more, giving 181. PanelWidth 185 is larger and wins.
    const int need =
        std::max(valuesContent->minimumSizeHint().width() + scrollBar, tsSettings->minimumSizeHint().width()) +
        2 * fPageControl->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;
    // Fixed, so the panel neither grows nor shrinks with the window.
    setFixedWidth(std::max(PanelWidth, need));
}

void TValuesPanel::TakePanels(QBoxLayout* layout) {
    // addWidget moves each panel into the layout's widget, out of its page; pnlRange gets stretch
    // 1 and takes the spare room.
    layout->addWidget(pnlCurrValue);
    layout->addWidget(pnlRange, 1);
}

void TValuesPanel::ReturnPanels() {
    // Inserting at index 0 puts each panel back above what its page still holds: pnlStat and the
    // stretch, or only the stretch.
    valuesLayout_->insertWidget(0, pnlCurrValue);
    settingsLayout_->insertWidget(0, pnlRange);
}

}  // namespace ergolux
