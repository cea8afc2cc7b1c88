#pragma once
// The histogram window ("Histogram"): how the pulse energies of the statistic range are
// distributed, as bars over the energy. An always-on-top tool window beside the main window,
// created once and shown or hidden by the command "Histogram"; while shown it follows every
// refresh of the statistics (the cursors and the live data).
//
// The selector "Variante 1" / "Variante 2" / "Automatic" only chooses which group of controls is
// shown; the bins are always as many as the track bar says (10 to 100, 25 at first), taken at the
// next refresh. The bins come from the main measurement's statistics (TKivStats::CalcHistogram:
// every energy's bin found directly, one pass).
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

namespace ergolux {

class TErgoluxModel;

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
    QwtPlotHistogram* HistoSeries = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ComboBox1Change();

    TErgoluxModel* model_ = nullptr;
};

}  // namespace ergolux
