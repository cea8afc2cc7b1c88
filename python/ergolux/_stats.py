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


def range_statistics(measurement, first=None, last=None, stability=True):
    """The figures of ``ergolux-cli stats --json`` over pulses first..last, with those of
    ``stats --stability --json`` when stability is true (see Measurement.stats)."""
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
    if stability:
        days = np.asarray(measurement.day_numbers, dtype=np.float64)[first - 1:last]
        figures.update(stability_figures(values, days, mean))
    return figures


# --- stability ---------------------------------------------------------------------------------
#
# Every figure below repeats the program's additions in the program's order (numpy's cumulative
# sums add strictly one after the other, where its plain sums add in pairs), so that the numbers
# agree to the last bit, not merely to a tolerance.

HOURS_PER_DAY = 24.0
PERCENTS = (0.135, 2.275, 50.0, 97.725, 99.865)
# Values taken at a time by the sequential sums: bounds their temporary memory.
SLICE = 1 << 20


def _accumulate(part, start):
    """Turns part (an array of its own, changed in place) into the running totals of start +
    part[0] + part[1] + … added one after the other; returns the last."""
    part[0] += start
    np.cumsum(part, out=part)
    return float(part[-1])


def _sequential_sum(values, start=0.0):
    """start + values[0] + values[1] + … added one after the other, in slices."""
    total = start
    for i in range(0, len(values), SLICE):
        total = _accumulate(np.array(values[i:i + SLICE], dtype=np.float64), total)
    return total


def _drift(values, days, mean):
    """Least-squares slope of energy over time (per cent of the mean per hour) and the change it
    makes from the first to the last pulse (per cent of the mean)."""
    n = len(values)
    t0, x0 = float(days[0]), float(values[0])
    st = sx = stt = stx = 0.0
    for i in range(0, n, SLICE):
        t = (days[i:i + SLICE] - t0) * HOURS_PER_DAY
        x = values[i:i + SLICE].astype(np.float64) - x0
        stt = _accumulate(t * t, stt)
        stx = _accumulate(t * x, stx)
        st = _accumulate(t, st)
        sx = _accumulate(x, sx)
    slope = 0.0
    if n >= 2:
        sxx = stt - st * st / n
        if sxx > 0.0:
            slope = (stx - st * sx / n) / sxx
    span = (float(days[-1]) - t0) * HOURS_PER_DAY
    return slope / mean * 100.0, slope * span / mean * 100.0


def _allan_chain(x, t, begin, end):
    """Sum of the squared differences D_j of one chain: D at step index begin from its tau values,
    then moved on by the steps begin..end-1."""
    a = _sequential_sum(x[begin:begin + t])
    b = _sequential_sum(x[begin + t:begin + 2 * t])
    d = b - a
    s = d * d
    for i in range(begin, end, SLICE):
        j = min(end, i + SLICE)
        # (x[j] - 2 x[j + tau]) + x[j + 2 tau]: adding -2 x[j + tau] is the same subtraction.
        steps = x[i + t:j + t] * -2.0
        steps += x[i:j]
        steps += x[i + 2 * t:j + 2 * t]
        d = _accumulate(steps, d)  # steps now holds D at each step
        np.multiply(steps, steps, out=steps)
        s = _accumulate(steps, s)
    return s


def allan_deviation(values, tau):
    """The overlapping Allan deviation of values (in their unit) at tau pulses averaged; 0 when
    there are fewer than 2 tau values."""
    x = np.asarray(values, dtype=np.float32).astype(np.float64)
    return _allan_deviation(x, int(tau))


def _allan_deviation(x, t):
    n = len(x)
    if t < 1 or n < 2 * t:
        return 0.0
    terms = n - 2 * t + 1
    # The program runs four chains side by side over equal parts where the range is long enough
    # for starting them to cost little; each chain adds in its own order.
    if 4 * 2 * t <= terms // 2:
        length = terms // 4
        chains = [(c * length, c * length + length - 1) for c in range(3)] + [(3 * length, terms - 1)]
    else:
        chains = [(0, terms - 1)]
    total = 0.0
    for begin, end in chains:
        total += _allan_chain(x, t, begin, end)
    return math.sqrt(total / (2.0 * t * t * terms))


def stability_figures(values, days, mean):
    """The figures of ``ergolux-cli stats --stability --json`` beyond the range's moments, for
    float32 energies, their day numbers and the range's mean (as moments() gives it)."""
    x32 = np.asarray(values, dtype=np.float32)
    n = len(x32)
    minimum, maximum = float(x32.min()), float(x32.max())
    drift_per_hour, drift_change = _drift(x32, np.asarray(days, dtype=np.float64), mean)

    # Percentile p: linear interpolation between the order statistics around (n - 1) p / 100.
    places = []
    for p in PERCENTS:
        h = (n - 1) * (p / 100.0)
        low = math.floor(h)
        places.append((int(low), h - low))
    ranks = sorted({r for low, f in places for r in ((low, low + 1) if f > 0.0 and low + 1 < n else (low,))})
    ordered = np.partition(x32, ranks)
    percentiles = []
    for low, f in places:
        a = float(ordered[low])
        percentiles.append(a + f * (float(ordered[low + 1]) - a) if f > 0.0 and low + 1 < n else a)
    del ordered

    # The narrowest band around the mean holding a share of the pulses: the k-th smallest distance.
    def band_rank(share):
        return min(max(math.ceil(share * n), 1), n) - 1

    distance = np.abs(x32.astype(np.float64) - mean)
    k9545, k9973 = band_rank(0.9545), band_rank(0.9973)
    near = np.partition(distance, sorted({k9545, k9973}))
    band9545, band9973 = float(near[k9545]) / mean * 100.0, float(near[k9973]) / mean * 100.0
    del near, distance

    x = x32.astype(np.float64)
    allan = []
    tau = 1
    while 4 * tau <= n:
        allan.append({"tau": tau, "adev": _allan_deviation(x, tau) / mean})
        tau *= 2
    return {
        "peak_to_peak": (maximum - minimum) / mean * 100.0,
        "median": percentiles[2],
        "p0_135": percentiles[0],
        "p2_275": percentiles[1],
        "p97_725": percentiles[3],
        "p99_865": percentiles[4],
        "band_95_45": band9545,
        "band_99_73": band9973,
        "drift_per_hour": drift_per_hour,
        "drift_change": drift_change,
        "allan": allan,
    }
