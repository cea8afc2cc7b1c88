#pragma once
// The histogram window ("Histogram"): how the pulse energies of the statistic range are
// distributed, as bars over the energy. An always-on-top tool window beside the main window,
// created once and shown or hidden by the command "Histogram"; while shown it follows every
// refresh of the statistics (the cursors and the live data).
//
// The selector chooses the bin rule (THistogramBins): "Variante 1" as many bins of Scott's width as
// the track bar says (10 to 100, 25 at first), centred on the mean, the end bins holding everything
// beyond them: those outer bins are drawn apart (hatched, another colour, labelled "≤ a" and
// "≥ b"); "Variante 2" bins of the width typed in its field from the smallest to the largest
// energy; "Automatic" bins over the same span, as many as the Freedman-Diaconis rule gives. The
// bin width, the span and the count are shown below the chart, the mean and ±1σ are marked.
// Changing the rule, the slider or the width redraws at once from the values the statistics
// already hold (no new calculation of the range).
//
// Main thread only.

#include <QWidget>

#include <cstdint>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QSlider;
class QwtPlot;
class QwtPlotHistogram;
class QwtPlotMarker;
class QLabel;

namespace ergolux {

class TErgoluxModel;
struct THistogramBins;

class THistoWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinimumBins = 10;
    static constexpr int MaximumBins = 100;
    static constexpr int DefaultBins = 25;

    explicit THistoWindow(QWidget* parent = nullptr);

    // FormCreate: the model whose main measurement the histogram shows (not owned).
    void SetModel(TErgoluxModel* model) { model_ = model; }

    // Computes the histogram of pulses first..last of the main measurement with the track bar's
    // bin count and shows it. False (the chart keeps what it showed) without a main measurement.
    bool RefreshHistogram(std::int32_t first, std::int32_t last);

    QComboBox* ComboBox1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QSlider* KlassenAnzahlTrackbar = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QwtPlot* Chart1 = nullptr;
    QwtPlotHistogram* HistoSeries = nullptr;   // the bins (and the empty point before them)
    QwtPlotHistogram* OuterSeries = nullptr;   // the outer bins, drawn apart
    QwtPlotMarker* OuterLabels[2] = {};        // "≤ a" over the first outer bin, "≥ b" over the last
    QwtPlotMarker* MeanMarkers[3] = {};        // mean - 1σ, mean, mean + 1σ
    QLabel* lblBins = nullptr;                 // "Bin width …, range … to …, N bins"
    QLabel* lblWidthProblem = nullptr;         // why the typed width is refused

    // Draws the histogram again from the statistics the main measurement holds (its last range),
    // by the rule the controls choose. False without a main measurement.
    bool Redraw();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ComboBox1Change();
    void ShowBins(const THistogramBins& bins, double mean, double stdDev);

    TErgoluxModel* model_ = nullptr;
};

}  // namespace ergolux
