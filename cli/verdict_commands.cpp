// The stability figures (stats --stability) and the pass/fail verdict (check, record --check).

#include <iostream>
#include <string>

#include "cli_commands.h"
#include "cli_output.h"
#include "data/energy.h"
#include "data/range_moments.h"
#include "data/stability_figures.h"
#include "data/verdict.h"

namespace ergolux::cli {

namespace {

// The range of --first/--last within the series (the whole series by default), as the
// statistics take it.
TPulseRange RangeOf(const TEnergy& series, const CommandLine& cl, const std::string& path) {
    // An empty series is refused first, so the default last pulse, series.Count(), is at least 1.
    if (series.Count() <= 0) throw Failure(path + " holds no pulses");
    const auto first = cl.Integer("first", 1, INT32_MAX).value_or(1);
    const auto last = cl.Integer("last", 1, INT32_MAX).value_or(series.Count());
    // Only a range lying wholly beyond the series is refused. With 100 pulses, --first 50 --last
    // 200 passes on to CursorStatisticRange, while --first 150 --last 200 throws. A first above
    // last is not checked here.
    if (first > series.Count() && last > series.Count())
        throw Failure("the range " + std::to_string(first) + ".." + std::to_string(last) + " lies beyond the " +
                      std::to_string(series.Count()) + " pulses of " + path);
    // Both ends are bounded by INT32_MAX, so the casts to int32 keep their values.
    return CursorStatisticRange(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last), series.Count());
}

TStabilityFigures FiguresOf(const TEnergy& series, TPulseRange range, const std::string& path) {
    // Pulse numbers are 1-based and the spans 0-based. Pulses 1000..5000 start at offset 999, and
    // energies and times are cut to the same window.
    const auto offset = static_cast<std::size_t>(range.first - 1);
    TStabilityFigures f;
    if (!f.Calculate(series.Energies().subspan(offset, range.Size()), series.Times().subspan(offset, range.Size())))
        throw Failure("no stability figures for pulses " + std::to_string(range.first) + ".." +
                      std::to_string(range.last) + " of " + path);
    return f;
}

}  // namespace

void PrintStability(const TEnergy& series, const CommandLine& cl, const std::string& path) {
    const TPulseRange range = RangeOf(series, cl, path);
    const TStabilityFigures f = FiguresOf(series, range, path);
    if (cl.Has("json")) {
        // The Allan list is built as text and inserted with Raw. The separator comes before every
        // element except the first, giving "[a, b]", or "[]" when there are no points.
        std::string allan = "[";
        for (std::size_t i = 0; i < f.Allan.size(); ++i)
            allan += (i ? ", " : "") + JsonObject().Integer("tau", f.Allan[i].tau).Number("adev", f.Allan[i].deviation).Text();
        allan += "]";
        JsonObject o;
        o.Integer("count", f.ValueCount)
            .Integer("first", range.first)
            .Integer("last", range.last)
            .Number("min", f.Minimum)
            .Number("max", f.Maximum)
            .Number("mean", f.Mean)
            .Number("rel_std_dev", f.RelStdDev)
            .Number("peak_to_peak", f.PeakToPeak)
            .Number("median", f.Median)
            .Number("p0_135", f.Percentile0135)
            .Number("p2_275", f.Percentile2275)
            .Number("p97_725", f.Percentile97725)
            .Number("p99_865", f.Percentile99865)
            .Number("band_95_45", f.Band9545)
            .Number("band_99_73", f.Band9973)
            .Number("drift_per_hour", f.DriftPerHour)
            .Number("drift_change", f.DriftChange)
            .Raw("allan", allan);
        std::cout << o.Text() << "\n";
        return;
    }
    std::cout << "shots:          " << f.ValueCount << "\n"
              << "first pulse:    " << range.first << "\n"
              << "last pulse:     " << range.last << "\n"
              << "min:            " << ReadableNumber(f.Minimum) << " uJ\n"
              << "max:            " << ReadableNumber(f.Maximum) << " uJ\n"
              << "mean:           " << ReadableNumber(f.Mean) << " uJ\n"
              << "rel. std dev:   " << ReadableNumber(f.RelStdDev) << " %\n"
              << "peak-to-peak:   " << ReadableNumber(f.PeakToPeak) << " %\n"
              << "median:         " << ReadableNumber(f.Median) << " uJ\n"
              << "0.135 %:        " << ReadableNumber(f.Percentile0135) << " uJ\n"
              << "2.275 %:        " << ReadableNumber(f.Percentile2275) << " uJ\n"
              << "97.725 %:       " << ReadableNumber(f.Percentile97725) << " uJ\n"
              << "99.865 %:       " << ReadableNumber(f.Percentile99865) << " uJ\n"
              << "95.45 % within: +-" << ReadableNumber(f.Band9545) << " %\n"
              << "99.73 % within: +-" << ReadableNumber(f.Band9973) << " %\n"
              << "drift:          " << ReadableNumber(f.DriftPerHour) << " %/h (" << ReadableNumber(f.DriftChange)
              << " % over the range)\n";
    // The text output multiplies each Allan deviation by 100 to print it in percent. The JSON
    // "adev" keeps the unscaled value.
    for (const TAllanPoint& p : f.Allan)
        std::cout << "Allan dev. tau " << p.tau << ": " << ReadableNumber(p.deviation * 100.0) << " %\n";
}

// This starts from the TEnergyTolerance defaults. --tolerance (0..100) replaces only the percent,
// and --at-least switches the mode. Without them both defaults stand.
TEnergyTolerance ToleranceOf(const CommandLine& cl) {
    TEnergyTolerance tolerance;
    tolerance.percent = cl.Number("tolerance", 0.0, 100.0).value_or(tolerance.percent);
    if (cl.Has("at-least")) tolerance.mode = TToleranceMode::AtLeast;
    return tolerance;
}

// CalcStatistics stores its result in series, so the series is taken non-const.
// specifiedValueOptions decides whether --energy and --deviation may override the file's specified
// values. RunCheck passes true.
int PrintVerdict(TEnergy& series, const CommandLine& cl, const std::string& path, bool specifiedValueOptions) {
    const TPulseRange range = RangeOf(series, cl, path);
    // An empty range is refused before statistics are calculated. Failed statistics give the same
    // Failure.
    if (range.Empty() || !series.CalcStatistics(range.first, range.last))
        throw Failure("no statistics for pulses " + std::to_string(range.first) + ".." + std::to_string(range.last) +
                      " of " + path);
    // The reference stays valid only as long as series is not recalculated. It is read after
    // CalcStatistics succeeded.
    const TKivStats& s = series.Stats();
    double energy = series.Information().SpecifiedEnergy;
    double deviation = series.Information().SpecifiedDeviation;
    if (specifiedValueOptions) {
        energy = cl.Number("energy", 0.0, 1e12).value_or(energy);
        deviation = cl.Number("deviation", 0.0, 1e6).value_or(deviation);
    }
    const TEnergyTolerance tolerance = ToleranceOf(cl);
    const TVerdict v = TVerdict::Judge(s.Mean, s.RelStdDev, energy, deviation, tolerance);
    if (cl.Has("json")) {
        JsonObject o;
        o.String("verdict", v.Word())
            .String("failing", v.FailingCriterion())
            .Integer("first", s.FirstPulse)
            .Integer("last", s.LastPulse)
            .Integer("count", s.ValueCount)
            .Number("mean", s.Mean)
            .Number("rel_std_dev", s.RelStdDev)
            .Number("specified_energy", energy)
            .Number("specified_deviation", deviation)
            .Number("tolerance", tolerance.percent)
            .String("tolerance_mode", tolerance.mode == TToleranceMode::AtLeast ? "at least" : "within");
        std::cout << o.Text() << "\n";
    } else {
        // A pass prints the criteria that were checked, and a fail prints the criterion that
        // failed. Both are followed by the range, the figures and the specification they were
        // judged against.
        std::cout << v.Word() << ": " << (v.Pass ? v.CheckedCriteria() : v.FailingCriterion()) << " (pulses "
                  << s.FirstPulse << ".." << s.LastPulse << ", mean " << ReadableNumber(s.Mean) << " uJ, rel. std dev "
                  << ReadableNumber(s.RelStdDev) << " %, specified " << ReadableNumber(energy) << " uJ "
                  << ToleranceText(tolerance) << ", deviation " << ReadableNumber(deviation) << " %)\n";
    }
    // The exit code carries the verdict: 0 for pass and kExitFail for fail. A script can branch on
    // it without parsing the output.
    return v.Pass ? 0 : kExitFail;
}

// RunCheck does not check for emptiness itself. RangeOf, called within PrintVerdict, refuses an
// empty series.
int RunCheck(const CommandLine& cl) {
    const std::string path = cl.positional.at(0);
    auto series = LoadFile(path);
    return PrintVerdict(*series, cl, path, true);
}

}  // namespace ergolux::cli
