"""ergolux: measurement files and meters of the Ergolux suite from Python.

    import ergolux
    m = ergolux.load("run1.kiv")          # also plain-text energy lists (.txt)
    m.energies, m.times, m.info, m.stats()
    ergolux.save("copy.kiv", m)

    with ergolux.simulate(rate=1000) as sim, ergolux.Meter(sim.serial) as meter:
        for batch in meter.pulses(timeout=5):
            print(len(batch.energies), batch.energies.mean())

Files need numpy only; meters need the driver library libsorvik.so.1.
"""

from ._loading import load
from ._sevenzip import ArchiveError as FileError

# The rest is imported when first used: numpy (measurements) so that a load imports it while the
# file's pulses decode, and ctypes with the driver library (meters) so that a script that only
# reads files starts without them.
_MEASUREMENT_NAMES = ("Measurement", "day_numbers_to_times", "default_info", "save", "times_to_day_numbers")
_METER_NAMES = ("LibraryError", "Meter", "MeterError", "Pulses", "SimulatedMeter", "library_version", "meters",
                "simulate")


def __getattr__(name):
    if name in _MEASUREMENT_NAMES:
        from . import _measurement
        return getattr(_measurement, name)
    if name in _METER_NAMES:
        from . import _meter
        return getattr(_meter, name)
    raise AttributeError(f"module 'ergolux' has no attribute {name!r}")


def __dir__():
    return sorted(list(globals()) + list(_MEASUREMENT_NAMES) + list(_METER_NAMES))

__version__ = "1.3.0"

__all__ = ["FileError", "LibraryError", "Measurement", "Meter", "MeterError", "Pulses", "SimulatedMeter",
           "day_numbers_to_times", "default_info", "library_version", "load", "meters", "save", "simulate",
           "times_to_day_numbers"]
