#!/usr/bin/env python3
"""Loads a measurement file and plots its energies over time with the mean and the 2 % band
(matplotlib, Debian: python3-matplotlib), or prints its statistics when matplotlib is missing.

Usage: load_and_plot.py FILE.kiv [OUT.png]"""

import sys

import ergolux

m = ergolux.load(sys.argv[1])
s = m.stats()
print(f"{m.info['NameOfMeasurement'] or sys.argv[1]}: {s['count']} pulses, mean {s['mean']:.4g} µJ, "
      f"rel. std dev {s['rel_std_dev']:.3g} %, min {s['min']:.4g} (pulse {s['min_pulse']}), "
      f"max {s['max']:.4g} (pulse {s['max_pulse']})")
try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.dates as mdates
    import matplotlib.pyplot as plt
except ImportError:
    sys.exit(0)
fig, ax = plt.subplots(figsize=(10, 4))
ax.plot(m.times, m.energies, ".", markersize=1, label="pulses")
ax.xaxis.set_major_formatter(mdates.ConciseDateFormatter(ax.xaxis.get_major_locator()))
ax.axhline(s["mean"], color="k", label="mean")
for f in (0.98, 1.02):
    ax.axhline(s["mean"] * f, color="k", linestyle=":")
ax.set_xlabel("time (UTC)")
ax.set_ylabel("energy (µJ)")
ax.legend(loc="upper right")
fig.tight_layout()
fig.savefig(sys.argv[2] if len(sys.argv) > 2 else "energies.png", dpi=120)
