#include "gui/chart/measurement_series_data.h"

#include <algorithm>
#include <tuple>

#include "data/energy.h"

namespace ergolux {

TMeasurementSeriesData::TMeasurementSeriesData(const TEnergy& measurement, bool timeBased)
    : m_(measurement), timeBased_(timeBased), envelope_(std::make_shared<Envelope>()) {
    d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
    Refresh();
}

TMeasurementSeriesData::TMeasurementSeriesData(const TMeasurementSeriesData& other, bool timeBased)
    : m_(other.m_), timeBased_(timeBased), envelope_(other.envelope_) {
    d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
    Refresh();
}

size_t TMeasurementSeriesData::size() const {
    const auto times = m_.Times();
    const std::size_t n = std::min({taken_, m_.Energies().size(), times.size()});
    // Emptied and filled anew since the last Refresh: none of the points taken is there any more.
    if (n > 0 && times[0] != firstTime_) return 0;
    return n;
}

double TMeasurementSeriesData::XAt(std::size_t i) const {
    if (!timeBased_) return TEnergy::PulseNumber(i);
    const double* t = m_.Times().data();
    return t[i] - t[0];
}

double TMeasurementSeriesData::YAt(std::size_t i) const { return m_.Energies()[i]; }

void TMeasurementSeriesData::YValues(std::size_t from, std::size_t n, double* out) const {
    const float* e = m_.Energies().data() + from;
    for (std::size_t k = 0; k < n; ++k) out[k] = e[k];
}

void TMeasurementSeriesData::YRange(std::size_t from, std::size_t to, double& low, double& high) const {
    const float* e = m_.Energies().data();
    auto raw = [e](std::size_t a, std::size_t b) { return MinMaxOf(e + a, b - a); };
    const auto [lo, hi] = to <= envelope_->values.Count() ? envelope_->values.Range(from, to, raw) : raw(from, to);
    low = lo;
    high = hi;
}

void TMeasurementSeriesData::restart() {
    taken_ = 0;
    ascending_ = true;
    d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
    ++generation_;
}

TChartSeriesData::Change TMeasurementSeriesData::Refresh() {
    const auto energies = m_.Energies();
    const auto times = m_.Times();
    const std::size_t n = std::min(energies.size(), times.size());
    Change change = Change::None;
    if (n < taken_ || (taken_ > 0 && n > 0 && times[0] != firstTime_)) {
        restart();
        change = Change::Reset;
    }
    if (n == taken_) return change;
    if (n == 0) return change;

    const std::size_t from = taken_;
    // The shared envelope is extended by the first of its series to see new pulses, and started
    // again by the first to see the measurement emptied.
    TMinMaxEnvelope<float>& envelope = envelope_->values;
    if (envelope.Count() > n || (envelope.Count() > 0 && envelope_->firstTime != times[0])) envelope.Clear();
    if (envelope.Count() == 0) envelope_->firstTime = times[0];
    if (envelope.Count() < n) envelope.Append(energies.data() + envelope.Count(), n - envelope.Count());
    // The new pulses' extremes from the envelope (not a second pass over them).
    const float* e = energies.data();
    const auto [lo, hi] = envelope.Range(from, n, [e](std::size_t a, std::size_t b) { return MinMaxOf(e + a, b - a); });
    if (from == 0) {
        firstTime_ = times[0];
        lowY_ = lo;
        highY_ = hi;
        lowX_ = highX_ = XAt(0);
    } else {
        lowY_ = std::min<double>(lowY_, lo);
        highY_ = std::max<double>(highY_, hi);
    }
    if (timeBased_) {
        const double t0 = times[0];
        // The measurement knows whether its stamps ascend: then the new ones span from the first
        // to the last, without reading the ones between (a switch to the time axis of a long
        // measurement read every stamp twice).
        double tLo = times[from], tHi = times[n - 1];
        if (m_.TimesAscending()) {
            if (from > 0) ascending_ &= times[from - 1] <= times[from];
        } else {
            for (std::size_t i = std::max<std::size_t>(from, 1); i < n; ++i) ascending_ &= times[i - 1] <= times[i];
            std::tie(tLo, tHi) = MinMaxOf(times.data() + from, n - from);
        }
        lowX_ = std::min(lowX_, tLo - t0);
        highX_ = std::max(highX_, tHi - t0);
    } else {
        lowX_ = TEnergy::PulseNumber(0);
        highX_ = TEnergy::PulseNumber(n - 1);
    }
    taken_ = n;
    d_boundingRect = QRectF(QPointF(lowX_, lowY_), QPointF(highX_, highY_));
    return change == Change::Reset ? Change::Reset : Change::Appended;
}

}  // namespace ergolux
