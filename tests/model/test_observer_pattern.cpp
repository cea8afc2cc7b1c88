// Observers of the model: order, no duplicates, and detaching from inside a notification.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/observer_pattern.h"

namespace ergolux {
namespace {

class Subject final : public ISubject {};

class Recorder final : public IObserver {
public:
    Recorder(std::string name, std::string& log) : name_(std::move(name)), log_(log) {}
    std::function<void(ISubject&)> onUpdate;
    void Update(ISubject& s) override {
        log_ += name_;
        if (onUpdate) onUpdate(s);
    }

private:
    std::string name_;
    std::string& log_;
};

TEST(ObserverPattern, NotifiesInAttachOrderOnceEach) {
    std::string log;
    Subject s;
    Recorder a("a", log), b("b", log);
    s.Attach(&a);
    s.Attach(&b);
    s.Attach(&a);  // already attached
    s.NotifyObservers();
    EXPECT_EQ(log, "ab");
    s.Detach(&a);
    s.NotifyObservers();
    EXPECT_EQ(log, "abb");
}

TEST(ObserverPattern, DetachingDuringNotificationIsSafe) {
    std::string log;
    Subject s;
    Recorder a("a", log), b("b", log), c("c", log);
    a.onUpdate = [&](ISubject& subject) {
        subject.Detach(&a);  // itself
        subject.Detach(&b);  // one not yet called: it is skipped
    };
    s.Attach(&a);
    s.Attach(&b);
    s.Attach(&c);
    s.NotifyObservers();
    EXPECT_EQ(log, "ac");
    EXPECT_EQ(s.ObserverCount(), 1u);
    s.NotifyObservers();
    EXPECT_EQ(log, "acc");
}

TEST(ObserverPattern, NestedNotificationReachesEveryObserver) {
    // An observer's modal dialog may let the next pulse in before the first round ends.
    std::string log;
    Subject s;
    Recorder a("a", log), b("b", log);
    bool nested = false;
    a.onUpdate = [&](ISubject& subject) {
        if (nested) return;
        nested = true;
        subject.NotifyObservers();
    };
    s.Attach(&a);
    s.Attach(&b);
    s.NotifyObservers();
    EXPECT_EQ(log, "aabb");
}

}  // namespace
}  // namespace ergolux
