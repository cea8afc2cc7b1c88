/*
 * On each QTimer timeout, appends a batch of random-walk values to whatever measurement the target
 * callback returns. A failure is caught within the tick and reported through OnFailure, and the
 * timer keeps running.
 */
#include "model/synthetic_source.h"

#include <stdexcept>

#include "data/energy.h"
#include "model/time_utils.h"

namespace ergolux {

namespace {
constexpr int kSynthValuesPerTick = 5001;
}

TSyntheticSource::TSyntheticSource(std::function<TEnergy*()> target) : target_(std::move(target)) {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { NewSynthValue(); });
}

void TSyntheticSource::NewSynthValue() {
    std::uniform_int_distribution<int> zeroToTen(0, 10);
    try {
        TEnergy* m = target_();
        if (!m) throw std::runtime_error("no measurement to add synthetic values to");
        const double now = NowAsDateTime();
        // Taken before appending, so OnAppended receives exactly this tick's range.
        const std::int32_t first = m->Count();
        for (int i = 0; i < kSynthValuesPerTick; ++i) {
            // Each value steps from the last stored one, so the walk continues across ticks: a
            // last value of 7.0 and a draw of 2 give 4.0.
            const double value = m->Count() == 0 ? 1.0 : zeroToTen(random_) + m->Energies()[m->Count() - 1] - 5.0;
            m->AddValue(static_cast<float>(value), now);
        }
        if (OnAppended) OnAppended(*m, first, m->Count() - first);
    } catch (const std::exception& e) {
        if (OnFailure) OnFailure(e.what());
    }
}

}  // namespace ergolux
