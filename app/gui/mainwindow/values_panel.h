#pragma once
// The left side of the main window below the tree (pnlLeft, 185 pixels): a page control with
//   "Values":   the current-value panel pnlCurrValue (current value, averaging, frequency,
//               start/stop button) and pnlStat with the groups "Auto stop" and "Statistic";
//   "Settings": the range panel pnlRange (AutoRange and the five measuring ranges).
// In the compact mode the window shows pnlCurrValue and pnlRange side by side on their own;
// TakePanels and ReturnPanels move them out and back.
//
// Only the controls live here; the window and the live display fill and handle them.

#include <QWidget>

#include <array>

class QBoxLayout;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;

namespace ergolux {

class TErgoluxCurrValueForm;
class TVerdictLine;

class TValuesPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 185;

    // currValueForm: the window's current-value form, embedded at the top of pnlCurrValue.
    TValuesPanel(TErgoluxCurrValueForm* currValueForm, QWidget* parent = nullptr);

    // Puts pnlCurrValue and pnlRange into the layout given (compact mode) ...
    void TakePanels(QBoxLayout* layout);
    // ... and back to the tops of their pages.
    void ReturnPanels();

    QTabWidget* fPageControl = nullptr;
    QScrollArea* tsValues = nullptr;
    QWidget* tsSettings = nullptr;

    QWidget* pnlCurrValue = nullptr;
    QLabel* lblAverageCaption = nullptr;
    QLabel* lblAverage = nullptr;
    QLabel* lblFreqCaption = nullptr;
    QLabel* lblFreq = nullptr;
    QPushButton* btnStartStop = nullptr;

    QWidget* pnlStat = nullptr;
    QGroupBox* grpAutoStop = nullptr;
    QRadioButton* rbAutoStopOff = nullptr;
    QRadioButton* rbStop = nullptr;
    QRadioButton* rbPause = nullptr;
    QSpinBox* edtAutoStop = nullptr;  // the shot limit with its spinner
    QGroupBox* grpStatistic = nullptr;
    QSpinBox* edtFirst = nullptr;
    QSpinBox* edtLast = nullptr;
    QLabel* lblNumber = nullptr;
    QLabel* lblMin = nullptr;
    QLabel* lblMax = nullptr;
    QLabel* lblAvgEnergy = nullptr;
    QLabel* lblStdDev = nullptr;
    TVerdictLine* lblVerdict = nullptr;  // the range against the specified values
    QPushButton* btnFrequencyAnalysis = nullptr;

    QWidget* pnlRange = nullptr;
    QGroupBox* grpRange = nullptr;
    QCheckBox* cbAutoRange = nullptr;
    std::array<QRadioButton*, 5> rbRange{};

private:
    QBoxLayout* valuesLayout_ = nullptr;
    QBoxLayout* settingsLayout_ = nullptr;
};

}  // namespace ergolux
