#pragma once
// The open measurements, in the order they were added, with the main measurement (the one live
// pulses go into and the commands act on) and the measurements selected for comparison. The list
// owns its measurements: removing one destroys it. The main measurement is always a listed one,
// or none.
//
// Main thread only.

#include <memory>
#include <vector>

namespace ergolux {

class TEnergy;

class TMeasurementList {
public:
    TMeasurementList();
    ~TMeasurementList();
    TMeasurementList(const TMeasurementList&) = delete;
    TMeasurementList& operator=(const TMeasurementList&) = delete;

    int Count() const { return static_cast<int>(measurements_.size()); }
    // Null for an index outside the list.
    TEnergy* At(int index) const;
    TEnergy* Main() const { return main_; }
    // The measurements as they stand now, for walking the list while it may change.
    std::vector<TEnergy*> Snapshot() const;

    // Takes ownership; becomes the main measurement when there is none (without being selected).
    TEnergy& Add(std::unique_ptr<TEnergy> measurement);
    // Null, or a listed measurement, which is then selected; an unlisted one is refused.
    void SetMain(TEnergy* measurement);
    bool IsListed(const TEnergy* measurement) const;

    bool IsSelected(const TEnergy* measurement) const;
    void SetSelected(const TEnergy* measurement, bool selected);

    // Destroys a listed measurement; when it was the main measurement, the first remaining one
    // (in list order) becomes main. False when it is not listed.
    bool Remove(const TEnergy* measurement);
    // Destroys every measurement; there is no main measurement afterwards.
    void Clear();

private:
    std::vector<std::unique_ptr<TEnergy>> measurements_;
    std::vector<const TEnergy*> selected_;
    TEnergy* main_ = nullptr;
};

}  // namespace ergolux
