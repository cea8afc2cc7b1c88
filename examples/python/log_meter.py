#!/usr/bin/env python3
"""Logs a meter for N seconds into a measurement file; --simulate plugs a simulated meter.

Usage: log_meter.py SECONDS OUT.kiv [--simulate] [--meter SERIAL_OR_TAG] [--name TEXT]"""

import argparse

import ergolux

p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
p.add_argument("seconds", type=float)
p.add_argument("output")
p.add_argument("--simulate", action="store_true")
p.add_argument("--meter")
p.add_argument("--name", default="")
a = p.parse_args()

sim = ergolux.simulate(rate=1000) if a.simulate else None
try:
    with ergolux.Meter(sim.serial if sim else a.meter) as meter:
        m = meter.record(seconds=a.seconds, info={"NameOfMeasurement": a.name})
finally:
    if sim:
        sim.unplug()
path = ergolux.save(a.output, m)
print(f"{len(m)} pulses in {path}, {m.dropped} dropped")
raise SystemExit(1 if m.dropped else 0)
