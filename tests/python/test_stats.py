"""Statistics: the package's figures, stability figures included, equal ergolux-cli's to the last
digit on data of many shapes, and the pandas view of a measurement."""

import numpy as np
import pytest

import ergolux
from ergolux import _stats
from conftest import assert_same_stats

START = 46000.0
MS = 1 / 86400e3


def shape(name, n):
    """Energies (µJ) and day numbers of a measurement of n pulses of the named shape."""
    rng = np.random.default_rng(7)
    step = START + np.arange(n) * MS
    if name == "even":
        return rng.normal(100, 2, n), step
    if name == "jittered":
        return rng.normal(100, 2, n), step + rng.uniform(0, 0.3, n) * MS
    if name == "constant":
        return np.full(n, 100.0), step
    if name == "drifting":  # a ramp over hours, one pulse a second
        return np.linspace(90, 110, n) + rng.normal(0, 0.5, n), START + np.arange(n) / 86400.0
    if name == "one time stamp":
        return rng.normal(50e-3, 1e-3, n), np.full(n, START + 0.25)
    if name == "nine decades":
        return 10 ** rng.uniform(-3, 6, n), step
    if name == "two levels":  # many equal values: ties in every order statistic
        return np.where(rng.random(n) < 0.3, 80.0, 120.0), step
    raise ValueError(name)


# Counts: too few for an Allan point, one point, the least count with four chains side by side,
# and one that leaves a remainder after the chains' equal parts.
CASES = [(name, 1003) for name in ("even", "jittered", "constant", "drifting", "one time stamp",
                                   "nine decades", "two levels")]
CASES += [("even", 3), ("even", 4), ("jittered", 17), ("drifting", 18)]


@pytest.fixture(params=[None, 5], ids=["whole-slices", "slices-of-5"])
def slices(request, monkeypatch):
    """The sums run in slices of a million values; slices of 5 make every sum cross slices."""
    if request.param:
        monkeypatch.setattr(_stats, "SLICE", request.param)


@pytest.mark.parametrize("name, n", CASES)
def test_stability_figures_equal_the_programs(cli, tmp_path, slices, name, n):
    energies, days = shape(name, n)
    path = ergolux.save(tmp_path / "shape.kiv", ergolux.Measurement(energies, day_numbers=days))
    m = ergolux.load(path)
    ranges = [(None, None)] + ([(n - 3, 9), (n, n)] if n > 12 else [])
    for first, last in ranges:
        args = [] if first is None else ["--first", first, "--last", last]
        ours = m.stats(first, last)
        assert_same_stats(ours, cli.stats(path, *args))
        assert [p["tau"] for p in ours["allan"]] == [2 ** k for k in range(len(ours["allan"]))]
        assert 4 * len(ours["allan"]) <= ours["count"] or not ours["allan"]


def test_stability_can_be_left_out(cli, tmp_path):
    energies, days = shape("even", 40)
    m = ergolux.Measurement(energies, day_numbers=days)
    brief = m.stats(stability=False)
    assert brief == cli.json("stats", ergolux.save(tmp_path / "even.kiv", m), "--json")
    assert set(m.stats()) - set(brief) >= {"median", "band_95_45", "drift_per_hour", "allan"}


def test_allan_deviation_of_white_noise_falls_as_the_root_of_tau():
    x = np.random.default_rng(2).normal(100, 1, 1 << 16).astype(np.float32)
    for tau in (1, 16, 256):
        assert _stats.allan_deviation(x, tau) == pytest.approx(1 / np.sqrt(tau), rel=0.1)
    assert _stats.allan_deviation(x[:5], 3) == 0.0


def test_to_pandas_gives_energies_and_utc_times_by_pulse_number(tmp_path):
    pd = pytest.importorskip("pandas")
    times = np.datetime64("2026-03-29T00:59:59.250000") + np.arange(4) * np.timedelta64(500_000, "us")
    m = ergolux.load(ergolux.save(tmp_path / "four.kiv",
                                  ergolux.Measurement([1.5, 2.25, 3.0, 450.0], times=times)))
    frame = m.to_pandas()
    assert list(frame.columns) == ["energy", "time", "day_number"]
    assert frame.index.name == "pulse" and list(frame.index) == [1, 2, 3, 4]
    assert list(frame["energy"]) == [1.5, 2.25, 3.0, 450.0]
    assert str(frame["time"].dt.tz) == "UTC"
    assert (frame["time"] == pd.to_datetime(m.times).tz_localize("UTC")).all()
    np.testing.assert_array_equal(frame["day_number"].to_numpy(), m.day_numbers)
    assert frame.loc[3, "time"] == pd.Timestamp(str(m.times[2]), tz="UTC")
    assert ergolux.Measurement().to_pandas().empty
