"""Range statistics with the same arithmetic as the program's, so that every figure equals the
one ergolux-cli prints, to the last digit."""

import math

import numpy as np

# The program sums in eight independent lanes, each value shifted by the range's first value,
# the remainder into lane 0, then the lanes in order.
LANES = 8


def moments(values):
    """Minimum, maximum, mean and sample standard deviation of float32 values, as the program
    computes them."""
    x = np.asarray(values, dtype=np.float32)
    n = len(x)
    shift = float(x[0])
    d = x.astype(np.float64) - shift
    whole = n // LANES * LANES
    block = d[:whole].reshape(-1, LANES)
    # A reduction over the outer axis adds row after row: the lanes' sums in the program's order.
    sums = block.sum(axis=0) if whole else np.zeros(LANES)
    squares = (block * block).sum(axis=0) if whole else np.zeros(LANES)
    s0, q0 = float(sums[0]), float(squares[0])
    for v in d[whole:].tolist():
        s0 += v
        q0 += v * v
    s = q = 0.0
    for j in range(LANES):
        s += s0 if j == 0 else float(sums[j])
        q += q0 if j == 0 else float(squares[j])
    count = float(n)
    mean = shift + s / count
    std = math.sqrt(max(0.0, (q - s * s / count) / (count - 1.0))) if n > 1 else 0.0
    return float(x.min()), float(x.max()), mean, std


def range_statistics(measurement, first=None, last=None):
    """The figures of ``ergolux-cli stats --json`` over pulses first..last (see Measurement.stats)."""
    energies = np.asarray(measurement.energies, dtype=np.float32)
    count = len(energies)
    where = measurement.path or "the measurement"
    if count == 0:
        raise ValueError(f"{where} holds no pulses")
    first = 1 if first is None else int(first)
    last = count if last is None else int(last)
    if first < 1 or last < 1:
        raise ValueError("pulse numbers start at 1")
    if first > count and last > count:
        raise ValueError(f"the range {first}..{last} lies beyond the {count} pulses of {where}")
    first, last = min(first, count), min(last, count)
    if last < first:
        first, last = last, first
    if last == first:
        last = first + 5
    last = min(last, count)
    values = energies[first - 1:last]
    minimum, maximum, mean, std = moments(values)
    rel = std / mean * 100.0 if mean != 0 else math.nan
    if not math.isfinite(rel):
        raise ValueError(f"no statistics for pulses {first}..{last} of {where}")
    figures = {
        "count": last - first + 1,
        "first": first,
        "last": last,
        "min": minimum,
        "min_pulse": first + int(np.argmax(values == np.float32(minimum))),
        "max": maximum,
        "max_pulse": first + int(np.argmax(values == np.float32(maximum))),
        "mean": mean,
        "rel_std_dev": rel,
    }
    # Further figures (stability over the range) join this dict under their own keys.
    return figures
