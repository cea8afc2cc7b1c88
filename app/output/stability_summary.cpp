#include "output/stability_summary.h"

#include <cstdio>

#include "data/energy.h"
#include "output/report_parameters.h"

namespace ergolux {

namespace {

std::string figure(double v, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%.4g%s", v, unit);
    return text;
}

}  // namespace

TStabilitySummary TStabilitySummary::Make(const TEnergy& m, std::int32_t first, std::int32_t last,
                                          TEnergyTolerance tolerance) {
    TStabilitySummary s;
    s.Range = StatisticRange(first, last, m.Count());
    if (s.Range.Empty()) return s;
    const auto offset = static_cast<std::size_t>(s.Range.first - 1);
    s.Valid = s.Figures.Calculate(m.Energies().subspan(offset, s.Range.Size()), m.Times().subspan(offset, s.Range.Size()));
    if (!s.Valid) return s;
    s.Verdict = TVerdict::Judge(s.Figures.Mean, s.Figures.RelStdDev, m.Information().SpecifiedEnergy,
                                m.Information().SpecifiedDeviation, tolerance);
    return s;
}

std::vector<std::pair<std::string, std::string>> TStabilitySummary::Rows() const {
    if (!Valid) return {};
    const TStabilityFigures& f = Figures;
    const bool specified = Verdict.DeviationChecked || Verdict.EnergyChecked;
    // Energies in the unit the rest of the page chooses for data of this size (50 nJ pulses are
    // not "0.05 µJ" here and "50.0 nJ" beside it).
    const TReportParameters::EnergyUnit unit = TReportParameters::UnitFor(f.Mean);
    const std::string unitName = " " + unit.name;
    const auto energy = [&](double microjoule, const std::string& suffix) {
        return figure(microjoule * unit.factor, suffix.c_str());
    };
    std::vector<std::pair<std::string, std::string>> rows{
        {"Verdict", specified ? Verdict.Word() : "-"},
        {Verdict.Pass ? "Checked" : "Failed", Verdict.Pass ? Verdict.CheckedCriteria() : Verdict.FailingCriterion()},
        {"Energy Tolerance", ToleranceText(Verdict.Tolerance)},
        {"Peak-to-Peak", figure(f.PeakToPeak, " %")},
        {"Median", energy(f.Median, unitName)},
        {"0.135 % / 99.865 %", energy(f.Percentile0135, "") + " / " + energy(f.Percentile99865, unitName)},
        {"2.275 % / 97.725 %", energy(f.Percentile2275, "") + " / " + energy(f.Percentile97725, unitName)},
        {"95.45 % within", "\u00b1" + figure(f.Band9545, " %")},
        {"99.73 % within", "\u00b1" + figure(f.Band9973, " %")},
        {"Drift", figure(f.DriftPerHour, " %/h") + ", " + figure(f.DriftChange, " % in range")},
    };
    if (!f.Allan.empty())
        rows.push_back({"Allan Deviation",
                        "\u03c4 1: " + figure(f.Allan.front().deviation * 100.0, " %") + ", \u03c4 " +
                            std::to_string(f.Allan.back().tau) + ": " +
                            figure(f.Allan.back().deviation * 100.0, " %")});
    return rows;
}

void TStabilitySummary::AddTo(TReportParameters& p) const {
    if (!Valid) return;
    const std::vector<std::pair<std::string, std::string>> rows = Rows();
    p.Set("Verdict", rows[0].second);
    p.Set("VerdictDetail", rows[1].second);
    p.Set("StatPeakToPeak", rows[3].second);
    p.Set("StatMedian", rows[4].second);
    p.Set("StatBand9545", rows[7].second);
    p.Set("StatBand9973", rows[8].second);
    p.Set("StatDrift", rows[9].second);
    if (rows.size() > 10) p.Set("StatAllan", rows[10].second);
}

}  // namespace ergolux
