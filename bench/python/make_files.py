#!/usr/bin/env python3
"""Writes measurement files of PULSES pulses in three shapes for the benchmarks, through the program
(ergolux-cli convert) so that they are laid out as recordings are:
  even.kiv      pulses 1 ms apart, energies normally spread around 100 µJ (2 %)
  jittered.kiv  pulses 1 ms apart with up to 0.3 ms jitter, energies as above
  constant.kiv  pulses 1 ms apart, every energy 100 µJ
Usage: make_files.py CLI FOLDER [PULSES]"""

import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "python"))
import ergolux  # noqa: E402

cli, folder = sys.argv[1], sys.argv[2]
n = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000_000
rng = np.random.default_rng(1)
start = 46000.0
step = np.arange(n) / 86400e3
shapes = {
    "even": (rng.normal(100, 2, n), start + step),
    "jittered": (rng.normal(100, 2, n), start + step + rng.uniform(0, 0.3, n) / 86400e3),
    "constant": (np.full(n, 100.0), start + step),
}
for name, (energies, days) in shapes.items():
    target = os.path.join(folder, name + ".kiv")
    if os.path.exists(target):
        continue
    staged = ergolux.save(os.path.join(folder, name + "-python.kiv"),
                          ergolux.Measurement(np.round(energies, 2), day_numbers=days))
    subprocess.run([cli, "convert", staged, "-o", target, "--yes"], check=True)
    os.unlink(staged)
    print(target)
