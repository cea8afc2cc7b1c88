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

from ._measurement import (Measurement, day_numbers_to_times, default_info, load, save,
                           times_to_day_numbers)
from ._meter import (LibraryError, Meter, MeterError, Pulses, SimulatedMeter, library_version, meters,
                     simulate)
from ._sevenzip import ArchiveError as FileError

__version__ = "1.3.0"

__all__ = ["FileError", "LibraryError", "Measurement", "Meter", "MeterError", "Pulses", "SimulatedMeter",
           "day_numbers_to_times", "default_info", "library_version", "load", "meters", "save", "simulate",
           "times_to_day_numbers"]
