"""Fixtures of the Python package's tests: the command-line tool of the build, and measurement
files written by it, by 7-Zip and by the package."""

import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "python"))
import ergolux  # noqa: E402

CLI = os.environ.get("ERGOLUX_CLI") or shutil.which("ergolux-cli")


class Cli:
    """ergolux-cli in a home of its own (settings and automatic saves stay in the test's folder)."""

    def __init__(self, home):
        self.env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "data"),
                        XDG_CONFIG_HOME=str(home / "config"), QT_QPA_PLATFORM="offscreen")

    def run(self, *args, check=True, **kw):
        r = subprocess.run([CLI, *map(str, args)], env=self.env, capture_output=True, timeout=120, **kw)
        if check and r.returncode != 0:
            raise AssertionError(f"ergolux-cli {' '.join(map(str, args))}: exit {r.returncode}: {r.stderr.decode()}")
        return r

    def popen(self, *args, **kw):
        return subprocess.Popen([CLI, *map(str, args)], env=self.env, **kw)

    def json(self, *args):
        return json.loads(self.run(*args).stdout)

    def stats(self, path, *args):
        """The figures of ``stats --json`` joined with those of ``stats --stability --json``; the
        figures both print must agree."""
        figures = self.json("stats", path, "--json", *args)
        stability = self.json("stats", path, "--stability", "--json", *args)
        shared = set(figures) & set(stability)
        assert {key: figures[key] for key in shared} == {key: stability[key] for key in shared}
        figures.update(stability)
        return figures

    def lines(self, path, fmt="csv"):
        return self.run("export", path, "-o", "-", "--format", fmt).stdout.decode().splitlines()


@pytest.fixture(scope="session")
def cli(tmp_path_factory):
    if not CLI:
        pytest.skip("ergolux-cli not found (set ERGOLUX_CLI)")
    return Cli(tmp_path_factory.mktemp("home"))


@pytest.fixture(scope="session")
def recorded(cli, tmp_path_factory):
    """A measurement file the program wrote: 3000 simulated pulses and a filled record."""
    path = tmp_path_factory.mktemp("rec") / "run1.kiv"
    cli.run("record", "-o", path, "--simulate", "--rate", "20000", "--pulses", "3000", "--name", "Burn-in",
            "--engineer", "Åsa", "--spec-energy", "100.5", "--spec-deviation", "2.5")
    return path


def parse_csv(lines):
    """Stream or export lines as arrays: pulse numbers, times (datetime64[us]), energies, negatives."""
    cols = [line.split(",") for line in lines]
    numbers = np.array([int(c[0]) for c in cols], dtype=np.int64)
    times = np.array([c[1].rstrip("Z") for c in cols], dtype="datetime64[us]")
    energies = np.array([np.float32(c[2]) for c in cols], dtype=np.float32).astype(np.float64)
    negatives = np.array([c[3] == "1" for c in cols])
    return numbers, times, energies, negatives


def parse_jsonl(lines):
    rows = [json.loads(line) for line in lines]
    return (np.array([r["pulse"] for r in rows], dtype=np.int64),
            np.array([r["time"].rstrip("Z") for r in rows], dtype="datetime64[us]"),
            np.array([np.float32(r["energy"]) for r in rows], dtype=np.float32).astype(np.float64),
            np.array([r["negative"] for r in rows]))


def assert_same_pulses(parsed, m):
    numbers, times, energies, negatives = parsed
    np.testing.assert_array_equal(numbers, m.pulse_numbers)
    np.testing.assert_array_equal(times, m.times)
    np.testing.assert_array_equal(energies, m.energies)
    assert not negatives.any()


def assert_same_stats(ours, printed):
    """Every figure ergolux-cli printed (cli.stats) the package gives too, equal to the last digit,
    and no other."""
    assert ours == printed
