"""Meters through the driver library: a simulated meter's pulses, the commands, a missing library."""

import os
import subprocess
import sys

import numpy as np
import pytest

import ergolux
from conftest import assert_same_stats


@pytest.fixture
def sim():
    try:
        ergolux.library_version()
    except ergolux.LibraryError as e:
        pytest.skip(str(e))
    with ergolux.simulate(rate=1000, energy=50.0, deviation=1.0) as s:
        yield s


def test_simulated_pulses_arrive_complete_and_in_order(sim):
    with ergolux.Meter(sim.serial) as meter:
        batches = list(meter.pulses(timeout=1.5))
        sim.stop()
        batches += list(meter.pulses(idle=0.3))
        assert meter.dropped == 0
    times = np.concatenate([b.times for b in batches])
    energies = np.concatenate([b.energies for b in batches])
    assert len(times) >= 1000
    # The simulated meter stamps its pulses 1 ms apart: a lost or repeated pulse is a gap or a 0.
    steps = np.diff(times)
    assert steps.min() >= np.timedelta64(500, "us") and steps.max() <= np.timedelta64(1500, "us")
    assert 45 < energies.mean() < 55 and not np.concatenate([b.negatives for b in batches]).any()
    assert abs(times[-1] - np.datetime64("now", "us")) < np.timedelta64(60, "s")


def test_recorded_measurement_saves_for_the_program(sim, cli, tmp_path):
    with ergolux.Meter(sim.serial) as meter:
        m = meter.record(pulses=500)
    assert len(m) == 500 and m.info["UsedKivSerialNumber"] == sim.serial and m.dropped == 0
    path = ergolux.save(tmp_path / "logged.kiv", m)
    assert_same_stats(m.stats(), cli.stats(path))


def test_meter_is_listed_and_obeys_commands(sim):
    assert sim.serial in [d["serial"] for d in ergolux.meters(wait=5)]
    with ergolux.Meter(sim.serial) as meter:
        assert meter.device["serial"] == sim.serial and meter.connected
        meter.set_range(2)
        meter.set_tag("bench 7")
        deadline = 50
        while deadline and ((meter.status() or {}).get("range") != 2 or meter.device["tag"] != "bench 7"):
            deadline -= 1
            list(meter.pulses(timeout=0.1))
        assert meter.status()["range"] == 2 and not meter.status()["auto_range"]
        assert meter.device["tag"] == "bench 7"
        with pytest.raises(ValueError):
            meter.set_range(7)
    assert not meter.connected
    with pytest.raises(ergolux.MeterError, match="NOSUCHMETER not found"):
        ergolux.Meter("NOSUCHMETER", wait=0.3)


def test_missing_library_is_one_clear_error(tmp_path):
    code = "import ergolux\ntry:\n    ergolux.meters()\nexcept ergolux.LibraryError as e:\n    print(e)\n"
    env = dict(os.environ, ERGOLUX_LIBSORVIK=str(tmp_path / "libsorvik.so.1"))
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True,
                         cwd=os.path.dirname(ergolux.__file__) + "/..").stdout
    assert out.startswith("cannot load the driver library") and "ERGOLUX_LIBSORVIK" in out
    assert out.count("\n") == 1
