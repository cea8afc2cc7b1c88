#pragma once
// Observers of the model follow every pulse (current-value panel, analog display). They are
// called on the main thread, once per pulse, so an Update must be cheap: read what it needs
// and schedule any drawing for later.
//
// Observers of appended pulses (IAppendObserver) hear of every pulse that went into a
// measurement, with its place there and the negative flags the meter sent: a stream of the
// recorded pulses, a chart that appends without redrawing.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace ergolux {

class TEnergy;

// A list of observers to call in the order they were attached. Detaching from inside a call
// (itself or another observer) is allowed: the entry is blanked and the list compacted when the
// outermost round of calls ends. A call may run a nested event loop, so rounds can nest.
template <class Observer>
class TObserverList {
public:
    // Adds the observer unless it is already attached.
    void Attach(Observer* observer) {
        if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
            observers_.push_back(observer);
    }

    void Detach(Observer* observer) {
        auto it = std::find(observers_.begin(), observers_.end(), observer);
        if (it == observers_.end()) return;
        if (depth_ > 0) {
            *it = nullptr;
            compactPending_ = true;
        } else {
            observers_.erase(it);
        }
    }

    // call(observer) for each attached observer: no allocation, no copying.
    template <class Call>
    void ForEach(Call&& call) {
        if (observers_.empty()) return;
        struct Depth {
            TObserverList& list;
            explicit Depth(TObserverList& l) : list(l) { ++list.depth_; }
            ~Depth() {
                if (--list.depth_ == 0 && list.compactPending_) {
                    list.observers_.erase(std::remove(list.observers_.begin(), list.observers_.end(), nullptr),
                                          list.observers_.end());
                    list.compactPending_ = false;
                }
            }
        } depth(*this);
        for (std::size_t i = 0; i < observers_.size(); ++i) {
            if (observers_[i]) call(*observers_[i]);
        }
    }

    std::size_t Count() const {
        return static_cast<std::size_t>(
            std::count_if(observers_.begin(), observers_.end(), [](Observer* o) { return o != nullptr; }));
    }
    bool Empty() const { return Count() == 0; }
    void Clear() { observers_.clear(); }

private:
    std::vector<Observer*> observers_;
    int depth_ = 0;
    bool compactPending_ = false;
};

class ISubject;

class IObserver {
public:
    virtual ~IObserver() = default;
    virtual void Update(ISubject& subject) = 0;
};

class ISubject {
public:
    virtual ~ISubject() = default;

    // Order of attaching is order of calling; see TObserverList for detaching during a call.
    void Attach(IObserver* observer) { observers_.Attach(observer); }
    void Detach(IObserver* observer) { observers_.Detach(observer); }

    // Called once per pulse (or run of pulses). An Update may open a modal dialog whose event
    // loop delivers further pulses, so notifications can nest.
    void NotifyObservers() {
        observers_.ForEach([this](IObserver& o) { o.Update(*this); });
    }

    std::size_t ObserverCount() const { return observers_.Count(); }

protected:
    void ReleaseObservers() { observers_.Clear(); }

private:
    TObserverList<IObserver> observers_;
};

// Pulses appended to a measurement: `count` pulses from index `first` (0-based) on, and their
// negative flags, one per pulse (empty when they did not come from the meter). The measurement
// keeps no flags: whoever wants them takes them here. The spans are valid during the call only.
struct TAppendedPulses {
    TEnergy& measurement;
    std::int32_t first;
    std::int32_t count;
    std::span<const std::uint8_t> negatives;
};

class IAppendObserver {
public:
    virtual ~IAppendObserver() = default;
    // Called on the main thread once per run of appended pulses, before the model's observers
    // hear of the run. A measurement that was emptied (Count() below what was seen) must be
    // read again from its start.
    virtual void PulsesAppended(const TAppendedPulses& pulses) = 0;
};

}  // namespace ergolux
