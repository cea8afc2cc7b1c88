/*
 * Keeps the open measurements as owning pointers, beside two non-owning views: main_ and
 * selected_. Add and SetMain set the main measurement. Remove and Clear update both views before
 * the owned object is destroyed, so neither view is left pointing at a freed measurement.
 */
#include "model/measurement_list.h"

#include <algorithm>

#include "data/energy.h"

namespace ergolux {

TMeasurementList::TMeasurementList() = default;
TMeasurementList::~TMeasurementList() = default;

TEnergy* TMeasurementList::At(int index) const {
    // Both bounds are checked: -1 and Count() give null.
    if (index < 0 || index >= Count()) return nullptr;
    return measurements_[static_cast<std::size_t>(index)].get();
}

std::vector<TEnergy*> TMeasurementList::Snapshot() const {
    std::vector<TEnergy*> snapshot;
    // Raw pointers only: an entry dangles once the list removes that measurement.
    for (const auto& m : measurements_) snapshot.push_back(m.get());
    return snapshot;
}

TEnergy& TMeasurementList::Add(std::unique_ptr<TEnergy> measurement) {
    TEnergy& added = *measurement;
    measurements_.push_back(std::move(measurement));
    // The first measurement added becomes main without being selected, unlike a measurement passed
    // to SetMain.
    if (!main_) main_ = &added;
    return added;
}

void TMeasurementList::SetMain(TEnergy* measurement) {
    if (measurement && !IsListed(measurement)) return;
    main_ = measurement;
    if (measurement) SetSelected(measurement, true);
}

bool TMeasurementList::IsListed(const TEnergy* measurement) const {
    return std::any_of(measurements_.begin(), measurements_.end(),
                       [measurement](const auto& m) { return m.get() == measurement; });
}

bool TMeasurementList::IsSelected(const TEnergy* measurement) const {
    return std::find(selected_.begin(), selected_.end(), measurement) != selected_.end();
}

void TMeasurementList::SetSelected(const TEnergy* measurement, bool selected) {
    auto it = std::find(selected_.begin(), selected_.end(), measurement);
    // Only listed measurements enter selected_, and none enters twice.
    if (selected && it == selected_.end() && IsListed(measurement)) selected_.push_back(measurement);
    if (!selected && it != selected_.end()) selected_.erase(it);
}

bool TMeasurementList::Remove(const TEnergy* measurement) {
    auto it = std::find_if(measurements_.begin(), measurements_.end(),
                           [measurement](const auto& m) { return m.get() == measurement; });
    if (it == measurements_.end()) return false;
    const bool wasMain = measurement == main_;
    // The selection is dropped before the measurement is destroyed.
    SetSelected(measurement, false);
    measurements_.erase(it);
    // Going through SetMain selects the new main measurement too; an emptied list leaves no main
    // measurement.
    if (wasMain) SetMain(measurements_.empty() ? nullptr : measurements_.front().get());
    return true;
}

void TMeasurementList::Clear() {
    main_ = nullptr;
    selected_.clear();
    measurements_.clear();
}

}  // namespace ergolux
