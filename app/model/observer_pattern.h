#pragma once
// Observers of the model follow every pulse (current-value panel, analog display). They are
// called on the main thread, once per pulse, so an Update must be cheap: read what it needs
// and schedule any drawing for later.

#include <algorithm>
#include <vector>

namespace ergolux {

class ISubject;

class IObserver {
public:
    virtual ~IObserver() = default;
    virtual void Update(ISubject& subject) = 0;
};

class ISubject {
public:
    virtual ~ISubject() = default;

    // Adds the observer unless it is already attached; order of attaching is order of calling.
    void Attach(IObserver* observer) {
        if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
            observers_.push_back(observer);
    }

    // Detaching from inside Update (itself or another observer) is allowed: the entry is blanked
    // and the list compacted when the notification ends.
    void Detach(IObserver* observer) {
        auto it = std::find(observers_.begin(), observers_.end(), observer);
        if (it == observers_.end()) return;
        if (notifyDepth_ > 0) {
            *it = nullptr;
            compactPending_ = true;
        } else {
            observers_.erase(it);
        }
    }

    // Called once per pulse: no allocation, no copying. An Update may open a modal dialog whose
    // event loop delivers further pulses, so notifications can nest.
    void NotifyObservers() {
        if (observers_.empty()) return;
        struct Depth {
            ISubject& s;
            explicit Depth(ISubject& subject) : s(subject) { ++s.notifyDepth_; }
            ~Depth() {
                if (--s.notifyDepth_ == 0 && s.compactPending_) {
                    s.observers_.erase(std::remove(s.observers_.begin(), s.observers_.end(), nullptr),
                                       s.observers_.end());
                    s.compactPending_ = false;
                }
            }
        } depth(*this);
        for (std::size_t i = 0; i < observers_.size(); ++i) {
            if (observers_[i]) observers_[i]->Update(*this);
        }
    }

    std::size_t ObserverCount() const {
        return static_cast<std::size_t>(
            std::count_if(observers_.begin(), observers_.end(), [](IObserver* o) { return o != nullptr; }));
    }

protected:
    void ReleaseObservers() { observers_.clear(); }

private:
    std::vector<IObserver*> observers_;
    int notifyDepth_ = 0;
    bool compactPending_ = false;
};

}  // namespace ergolux
