/*
 * Computes the stability figures and verdict of one pulse range and presents them in three forms.
 * Make clips the range to the series, calculates TStabilityFigures over the range's slices of
 * energies and times, and judges the verdict only when that calculation succeeds; Valid records
 * the outcome, and every presenter returns nothing while it is false. Table gives rows each
 * holding a text or a number with its unit, Rows gives finished texts in a chosen energy unit, and
 * AddTo copies part of Rows into report parameters under their names.
 */
#include "output/stability_summary.h"

#include <algorithm>
#include <cstdio>

#include "data/energy.h"
#include "output/report_parameters.h"

namespace ergolux {

namespace {

// %.4g keeps 4 significant digits and drops trailing zeros; the unit is appended exactly as given,
// so callers pass its leading space: 100.24 with " %" gives "100.2 %".
std::string figure(double v, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%.4g%s", v, unit);
    return text;
}

}  // namespace

TStabilitySummary TStabilitySummary::Make(const TEnergy& m, std::int32_t first, std::int32_t last,
                                          TEnergyTolerance tolerance) {
    TStabilitySummary s;
    // Clips first..last to the series; for an empty range it returns with no figures and no
    // verdict.
    s.Range = StatisticRange(first, last, m.Count());
    if (s.Range.Empty()) return s;
    // Range.first is 1-based; both subspans start at its 0-based index and take Range.Size()
    // values, so energies and times stay paired.
    const auto offset = static_cast<std::size_t>(s.Range.first - 1);
    s.Valid = s.Figures.Calculate(m.Energies().subspan(offset, s.Range.Size()), m.Times().subspan(offset, s.Range.Size()));
    if (!s.Valid) return s;
    // The verdict is judged only on valid figures, against the specification stored with the
    // measurement and the given tolerance.
    s.Verdict = TVerdict::Judge(s.Figures.Mean, s.Figures.RelStdDev, m.Information().SpecifiedEnergy,
                                m.Information().SpecifiedDeviation, tolerance);
    return s;
}

TStabilitySummary TStabilitySummary::Whole(const TEnergy& m, TEnergyTolerance tolerance) {
    // max keeps last at 1 even for an empty series, leaving StatisticRange to decide with a count
    // of 0.
    return Make(m, 1, std::max(m.Count(), 1), tolerance);
}

std::vector<TStabilitySummary::Figure> TStabilitySummary::Table() const {
    if (!Valid) return {};
    const TStabilityFigures& f = Figures;
    const std::string uJ = "\u00b5J", percent = "%";
    // Without any checked criterion the verdict row reads "-" instead of its word.
    const bool specified = Verdict.DeviationChecked || Verdict.EnergyChecked;
    // The second row's label tells which text it carries: the checked criteria on a pass, the
    // failing criterion otherwise. Every row here holds either a text or a number with its unit,
    // not both.
    std::vector<Figure> rows{
        {"Verdict", specified ? Verdict.Word() : "-", 0.0, {}},
        {Verdict.Pass ? "Checked" : "Failed", Verdict.Pass ? Verdict.CheckedCriteria() : Verdict.FailingCriterion(),
         0.0, {}},
        {"Energy Tolerance", ToleranceText(Verdict.Tolerance), 0.0, {}},
    };
    // Specified energy and deviation rows appear only for the criteria that were actually checked.
    if (Verdict.EnergyChecked) rows.push_back({"Specified Energy", {}, Verdict.SpecifiedEnergy, uJ});
    if (Verdict.DeviationChecked) rows.push_back({"Specified Deviation", {}, Verdict.SpecifiedDeviation, percent});
    const std::vector<Figure> figures{
        {"First Pulse", {}, static_cast<double>(Range.first), {}},
        {"Last Pulse", {}, static_cast<double>(Range.last), {}},
        {"Shots", {}, static_cast<double>(f.ValueCount), {}},
        {"Mean", {}, f.Mean, uJ},
        {"Standard Deviation", {}, f.RelStdDev, percent},
        {"Minimum", {}, f.Minimum, uJ},
        {"Maximum", {}, f.Maximum, uJ},
        {"Peak-to-Peak", {}, f.PeakToPeak, percent},
        {"Median", {}, f.Median, uJ},
        {"Percentile 0.135 %", {}, f.Percentile0135, uJ},
        {"Percentile 2.275 %", {}, f.Percentile2275, uJ},
        {"Percentile 97.725 %", {}, f.Percentile97725, uJ},
        {"Percentile 99.865 %", {}, f.Percentile99865, uJ},
        {"95.45 % within \u00b1", {}, f.Band9545, percent},
        {"99.73 % within \u00b1", {}, f.Band9973, percent},
        {"Drift", {}, f.DriftPerHour, "%/h"},
        {"Drift in Range", {}, f.DriftChange, percent},
    };
    rows.insert(rows.end(), figures.begin(), figures.end());
    for (const TAllanPoint& a : f.Allan)
        rows.push_back({"Allan Deviation \u03c4 " + std::to_string(a.tau), {}, a.deviation * 100.0, percent});
    return rows;
}

std::vector<std::pair<std::string, std::string>> TStabilitySummary::Rows(const TEnergyUnit& unit) const {
    if (!Valid) return {};
    const TStabilityFigures& f = Figures;
    const bool specified = Verdict.DeviationChecked || Verdict.EnergyChecked;
    // Energies in the unit the rest of the page chooses for data of this size (50 nJ pulses are
    // not "0.05 µJ" here and "50.0 nJ" beside it).
    const std::string unitName = " " + unit.name;
    // Converts µJ into the given unit before formatting: at factor 1000 a median of 0.05 µJ gives
    // "50 nJ".
    const auto energy = [&](double microjoule, const std::string& suffix) {
        return figure(microjoule * unit.factor, suffix.c_str());
    };
    // The percentile pairs print the unit only once, after the second number, as in "98.1 / 102.3
    // µJ".
    std::vector<std::pair<std::string, std::string>> rows{
        {"Verdict", specified ? Verdict.Word() : "-"},
        {Verdict.Pass ? "Checked" : "Failed",
         Verdict.Pass ? Verdict.CheckedCriteria(unit) : Verdict.FailingCriterion(unit)},
        {"Energy Tolerance", ToleranceText(Verdict.Tolerance)},
        {"Peak-to-Peak", figure(f.PeakToPeak, " %")},
        {"Median", energy(f.Median, unitName)},
        {"0.135 % / 99.865 %", energy(f.Percentile0135, "") + " / " + energy(f.Percentile99865, unitName)},
        {"2.275 % / 97.725 %", energy(f.Percentile2275, "") + " / " + energy(f.Percentile97725, unitName)},
        {"95.45 % within", "\u00b1" + figure(f.Band9545, " %")},
        {"99.73 % within", "\u00b1" + figure(f.Band9973, " %")},
        {"Drift", figure(f.DriftPerHour, " %/h")},
        {"Drift in Range", figure(f.DriftChange, " %")},
    };
    // Only the first and the last Allan point are shown, both in percent.
    if (!f.Allan.empty())
        rows.push_back({"Allan Deviation",
                        "\u03c4 1: " + figure(f.Allan.front().deviation * 100.0, " %") + ", \u03c4 " +
                            std::to_string(f.Allan.back().tau) + ": " +
                            figure(f.Allan.back().deviation * 100.0, " %")});
    return rows;
}

void TStabilitySummary::AddTo(TReportParameters& p) const {
    if (!Valid) return;
    // Maps labels of Rows to report names; "Checked" and "Failed" share one name because a summary
    // yields only one of them. Labels that are not listed, such as the percentile pairs, are not
    // copied.
    static const std::pair<const char*, const char*> kNames[] = {
        {"Verdict", "Verdict"},          {"Checked", "VerdictDetail"},     {"Failed", "VerdictDetail"},
        {"Peak-to-Peak", "StatPeakToPeak"}, {"Median", "StatMedian"},      {"95.45 % within", "StatBand9545"},
        {"99.73 % within", "StatBand9973"}, {"Drift", "StatDrift"},        {"Drift in Range", "StatDriftChange"},
        {"Allan Deviation", "StatAllan"},
    };
    // The page's unit, where the parameters were made for a page.
    const TEnergyUnit unit = p.Value("EnergyUnit").empty() ? TEnergyUnit::For(Figures.Mean) : p.Unit();
    for (const auto& [label, value] : Rows(unit))
        for (const auto& [row, name] : kNames)
            if (label == row) p.Set(name, value);
}

}  // namespace ergolux
