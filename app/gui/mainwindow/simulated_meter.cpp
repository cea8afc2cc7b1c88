/*
 * The constructor plugs a simulated meter and starts its stream; the destructor stops the stream
 * and then unplugs the meter.
 */
#include "gui/mainwindow/simulated_meter.h"

#include <unistd.h>

#include <stdexcept>

#include "binding/sorvik_device.h"

namespace ergolux {

TSimulatedMeter::TSimulatedMeter(TSorvikDevice& device, double rateHz, double energyMicroJ, double deviationPercent)
    : device_(device) {
    // Hardware version 2 (the larger model): all five measuring ranges can be tried.
    id_ = device_.SimPlug("SIM" + std::to_string(::getpid()), Tag, 2);
    // An id of 0 or less means nothing was plugged, so there is nothing to undo.
    if (id_ <= 0) throw std::runtime_error("the driver library could not plug a simulated meter");
    if (!device_.SimStartStream(id_, rateHz, energyMicroJ, deviationPercent)) {
        // The meter is unplugged here because the destructor never runs when a constructor throws.
        device_.SimUnplug(id_);
        throw std::runtime_error("the simulated meter cannot stream " + std::to_string(rateHz) + " pulses per second");
    }
}

TSimulatedMeter::~TSimulatedMeter() {
    device_.SimStopStream(id_);
    device_.SimUnplug(id_);
}

}  // namespace ergolux
