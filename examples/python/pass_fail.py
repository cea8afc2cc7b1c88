#!/usr/bin/env python3
"""Pass/fail check of measurement files against their specified energy and deviation (or the ones
given): passes when the mean lies within the deviation of the specified energy and the relative
standard deviation does not exceed it. Exit code 0 when every file passes, 1 otherwise.

Usage: pass_fail.py FILE.kiv... [--energy MICROJOULE] [--deviation PERCENT]"""

import argparse

import ergolux

p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
p.add_argument("files", nargs="+")
p.add_argument("--energy", type=float)
p.add_argument("--deviation", type=float)
a = p.parse_args()

failed = 0
for f in a.files:
    m = ergolux.load(f)
    energy = a.energy or m.info["SpecifiedEnergy"]
    deviation = a.deviation or m.info["SpecifiedDeviation"]
    if not energy or not deviation:
        print(f"{f}: no specified energy and deviation (give --energy and --deviation)")
        failed += 1
        continue
    s = m.stats()
    off = abs(s["mean"] - energy) / energy * 100
    ok = off <= deviation and s["rel_std_dev"] <= deviation and m.dropped == 0
    failed += not ok
    print(f"{'PASS' if ok else 'FAIL'} {f}: mean {s['mean']:.4g} µJ ({off:.2f} % off {energy:g}), "
          f"rel. std dev {s['rel_std_dev']:.2f} % (limit {deviation:g} %), {m.dropped} dropped")
raise SystemExit(1 if failed else 0)
