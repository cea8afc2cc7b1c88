#pragma once
// The program's command line:
//   ergolux [OPTIONS] [FILE...]
//     FILE                   measurement files (.kiv) or energy lists (.txt) to open
//     --simulate[=RATE]      plug a simulated meter streaming RATE pulses/s (default 1000)
//     --record=FILE          start measuring at once; save the measurement to FILE when it stops
//                            (a FILE also opened is continued)
//     --seconds=N            stop measuring after N seconds (with --record)
//     --screenshot=FILE      save a picture of the window once it is ready, then end
//     --help, --version
// Qt's own options (-platform, -style ...) are taken by Qt before this sees the arguments.

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace ergolux {

struct TCommandLine {
    static constexpr double DefaultSimulationRate = 1000.0;
    static constexpr double SimulatedEnergy = 100.0;   // µJ
    static constexpr double SimulatedDeviation = 2.0;  // per cent
    static constexpr double MaxSimulationRate = 10000000.0;

    bool help = false;
    bool version = false;
    QStringList files;  // as given (relative paths are made absolute by the caller)
    std::optional<double> simulateRate;
    QString recordTo;
    std::optional<double> recordSeconds;
    QString screenshotTo;

    // Throws TCommandLineError for an unknown option or a bad value.
    static TCommandLine Parse(const QStringList& arguments);
    static QString UsageText();
    static QString VersionText();
};

class TCommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ergolux
