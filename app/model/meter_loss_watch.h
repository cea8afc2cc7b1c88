#pragma once
// Notices that the meter went away while a measurement was running, and that it came back. The
// driver library reconnects a meter that is plugged in again and pulses then flow on into the
// same measurement; without a word, a recording with a gap of minutes looks like a whole one.
// So the loss is said (how many pulses were recorded, when) and stays said until measuring
// stops, and the return is said too.
//
// Main thread only; fed by the model at every change of the device list.

#include <cstdint>
#include <string>

namespace ergolux {

class TMeterLossWatch {
public:
    enum class Change { None, Lost, Back };

    // The device list changed: measuring and connected say the state now, pulses how many the
    // measurement holds, clock the time of day ("hh:mm:ss"). Lost when a meter that was there
    // while measuring is gone, Back when one is there again while still measuring. The text
    // stays after measuring stops, until Reset (the next start).
    Change Update(bool measuring, bool connected, std::int64_t pulses, const std::string& clock);
    void Reset();

    bool MeterLost() const { return lost_; }
    // "Meter lost after N pulses at hh:mm:ss" (while lost), or "Meter back at hh:mm:ss after it
    // was lost at hh:mm:ss; measuring continues" (after a return), else empty.
    const std::string& Text() const { return text_; }

private:
    bool lost_ = false;
    std::string text_;
    std::string lostAt_;
};

}  // namespace ergolux
