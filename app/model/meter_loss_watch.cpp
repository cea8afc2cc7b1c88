/*
 * Tracks, over successive device-list updates, whether the meter vanished during measuring, and
 * builds the line that says so. Update is a two-state switch on lost_: a loss stores its clock in
 * lostAt_ for the later "back" text, and Reset clears all three fields before a new start.
 */
#include "model/meter_loss_watch.h"

namespace ergolux {

void TMeterLossWatch::Reset() {
    lost_ = false;
    text_.clear();
    lostAt_.clear();
}

TMeterLossWatch::Change TMeterLossWatch::Update(bool measuring, bool connected, std::int64_t pulses,
                                                const std::string& clock) {
    if (!measuring) {
        // What was said stays until the next start: the recording keeps its gap.
        lost_ = false;
        return Change::None;
    }
    // Only the change from present to absent reports Lost; further updates while still
    // disconnected return None.
    if (!lost_ && !connected) {
        lost_ = true;
        lostAt_ = clock;
        text_ = "Meter lost after " + std::to_string(pulses) + (pulses == 1 ? " pulse" : " pulses") + " at " + clock;
        return Change::Lost;
    }
    if (lost_ && connected) {
        lost_ = false;
        text_ = "Meter back at " + clock + " after it was lost at " + lostAt_ + "; measuring continues";
        return Change::Back;
    }
    return Change::None;
}

}  // namespace ergolux
