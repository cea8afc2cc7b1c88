#include "model/progress_pump.h"

#include <QCoreApplication>

#include "data/energy.h"

namespace ergolux {

bool TProgressPump::Save(TEnergy& measurement, const std::string& path, std::string& errorText, bool pump) {
    // A save started from an event handled while another one pumps (a question at the end of
    // measuring) leaves the other one pumping when it ends.
    const bool outer = pumping_;
    pumping_ = pump;
    const bool saved = measurement.Save(path, errorText);
    pumping_ = outer;
    return saved;
}

void TProgressPump::Progress() const {
    if (pumping_) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace ergolux
