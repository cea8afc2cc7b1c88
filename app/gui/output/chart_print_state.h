#pragma once
// What printing changes on a chart, for as long as a print or a picture for the report needs it,
// and puts back when it ends, on every path (also when drawing or printing throws):
//   - the screen does not show any of it (updates of the chart are held back);
//   - a temporary "Specified Energy" line, with the left axis' ends on round values;
//   - a footer line;
//   - the left axis in another energy unit (nJ for nanojoule pulses).
//
//   {
//       TChartPrintState state(*plot);
//       state.AddSpecifiedEnergy(12.5);
//       state.Apply();
//       image = TChartExport::RenderImage(*plot, size);
//   }   // the chart is as it was
//
// Main thread.

#include <QString>

#include <qwt_text.h>

class QwtPlot;
class QwtPlotCurve;
class QwtPlotMarker;

namespace ergolux {

class TChartPrintState {
public:
    static constexpr const char* SpecifiedEnergyTitle = "Specified Energy";

    explicit TChartPrintState(QwtPlot& plot);
    ~TChartPrintState();
    TChartPrintState(const TChartPrintState&) = delete;
    TChartPrintState& operator=(const TChartPrintState&) = delete;

    // A yellow line, two pixels wide, at the energy across the x range of the chart's visible
    // curves (pulse numbers or times alike), labelled "Specified Energy" at its right end.
    // Nothing for an energy of 0 (none specified).
    void AddSpecifiedEnergy(double energy);
    void SetFooter(const QString& text);
    // The left axis' labels and title in the unit: values (µJ) times factor, "Energy [name]".
    // Nothing for a factor of 1. Put back as the window's charts have it: numbers with up to 4
    // decimals.
    void SetEnergyUnit(double factor, const QString& name);
    // Lays the axes out again for what was added (nothing is drawn on the screen).
    void Apply();

    // The temporary line, while there is one (for tests).
    const QwtPlotCurve* SpecifiedEnergyCurve() const { return specified_; }
    const QwtPlotMarker* SpecifiedEnergyLabel() const { return specifiedLabel_; }

private:
    QwtPlot& plot_;
    bool updatesEnabled_;
    bool autoReplot_;
    int leftAxisAttributes_;
    QwtText footer_;
    QwtText leftTitle_;
    bool unitChanged_ = false;
    QwtPlotCurve* specified_ = nullptr;
    QwtPlotMarker* specifiedLabel_ = nullptr;
    bool changed_ = false;
};

}  // namespace ergolux
