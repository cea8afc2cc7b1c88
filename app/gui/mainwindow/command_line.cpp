/*
 * Turns the program's argument list into a TCommandLine and supplies the usage and version texts.
 * Parse walks the arguments once and sorts each into a file or an option. An option that needs a
 * value takes it after "=" or from the next argument. Numeric values pass through Number, which
 * throws a TCommandLineError for text that does not parse or lies outside its range. Rules that
 * link two options are checked only after the loop, so the order of the options does not matter
 * for them.
 */
#include "gui/mainwindow/command_line.h"

#include <cmath>
#include <string>

#include "platform/system_info.h"

namespace ergolux {

namespace {

// Returns the parsed number only if it is finite and within [min, max]. For example, "0.5" with
// min 0.001 passes, while "abc" or "0" throws an error that names the option and the allowed
// range.
double Number(const QString& option, const QString& text, double min, double max) {
    bool ok = false;
    const double v = text.toDouble(&ok);  // always with the decimal point, whatever the locale
    if (!ok || !std::isfinite(v) || v < min || v > max)
        throw TCommandLineError(QStringLiteral("%1 needs a number from %2 to %3, not \"%4\"")
                                    .arg(option)
                                    .arg(min)
                                    .arg(max, 0, 'g', 10)
                                    .arg(text)
                                    .toStdString());
    return v;
}

}  // namespace

TCommandLine TCommandLine::Parse(const QStringList& arguments) {
    TCommandLine cl;
    bool onlyFiles = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // A bare "-", anything not starting with "-", and every argument after "--" count as files
        // and keep their order.
        if (onlyFiles || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            cl.files << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            // "--" itself is dropped; from here on even "--help" is taken as a file name.
            onlyFiles = true;
            continue;
        }
        // For "--seconds=2.5" the name is "--seconds" and the inline value is "2.5"; without "="
        // the whole argument is the name and there is no inline value.
        const int eq = static_cast<int>(arg.indexOf(QLatin1Char('=')));
        const QString name = eq < 0 ? arg : arg.left(eq);
        std::optional<QString> inlineValue;
        if (eq >= 0) inlineValue = arg.mid(eq + 1);
        // Options that need a value take it after "=" or as the next argument.
        auto value = [&]() -> QString {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= arguments.size())
                throw TCommandLineError((name + QStringLiteral(" needs a value")).toStdString());
            // Advancing i here consumes the next argument, so "--seconds 7" does not also list "7"
            // as a file. The next argument is taken even when it starts with "-".
            return arguments[++i];
        };
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            cl.help = true;
        } else if (name == QLatin1String("--version") || name == QLatin1String("-v")) {
            cl.version = true;
        } else if (name == QLatin1String("--simulate")) {
            // The rate is optional, so it is only ever taken after "=".
            cl.simulateRate =
                inlineValue ? Number(name, *inlineValue, 0.001, MaxSimulationRate) : DefaultSimulationRate;
        } else if (name == QLatin1String("--record")) {
            cl.recordTo = value();
            // An empty name, as from "--record=", is refused.
            if (cl.recordTo.isEmpty()) throw TCommandLineError("--record needs a file name");
        } else if (name == QLatin1String("--seconds")) {
            // The duration must lie between 0.001 and 1e7 seconds.
            cl.recordSeconds = Number(name, value(), 0.001, 1e7);
        } else if (name == QLatin1String("--screenshot")) {
            cl.screenshotTo = value();
            if (cl.screenshotTo.isEmpty()) throw TCommandLineError("--screenshot needs a file name");
        } else {
            // The whole argument, inline value included, is quoted in the message.
            throw TCommandLineError(("unknown option " + arg).toStdString());
        }
    }
    // Checked after the loop, so "--seconds=5 --record=a.kiv" is accepted in either order, but
    // "--seconds" without "--record" throws.
    if (cl.recordSeconds && cl.recordTo.isEmpty()) throw TCommandLineError("--seconds needs --record");
    return cl;
}

QString TCommandLine::UsageText() {
    return QStringLiteral(
        "Usage: ergolux [OPTIONS] [FILE...]\n"
        "Records and analyses laser pulse energies from Kiv meters.\n"
        "\n"
        "  FILE                 measurement files (.kiv) or energy lists (.txt) to open; when\n"
        "                       Ergolux runs already, they open in the running window\n"
        "  --simulate[=RATE]    plug a simulated meter that streams RATE pulses per second\n"
        "                       (default 1000; 100 µJ, 2 % deviation)\n"
        "  --record=FILE        start measuring into a new measurement at once and save it\n"
        "                       to FILE when measuring stops; when FILE is also opened,\n"
        "                       its measurement is continued\n"
        "  --seconds=N          stop that measuring after N seconds\n"
        "  --screenshot=FILE    save a picture of the window (PNG, BMP, JPEG by the name)\n"
        "                       once it is ready, then end\n"
        "  --help               show this text\n"
        "  --version            show the version\n");
}

QString TCommandLine::VersionText() {
    // The version comes from SystemInfo and ends with a newline, like the usage text.
    return QStringLiteral("ergolux ") + QString::fromStdString(SystemInfo().GetVersion()) + QLatin1Char('\n');
}

}  // namespace ergolux
