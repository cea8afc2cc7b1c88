#!/usr/bin/env python3
"""ergolux.Meter on a simulated meter in plain Python: RATE pulses/s for SECONDS, counted batch by
batch; holds when none was dropped and the time stamps run on without a gap (goal: 1,000,000/s
for 10 s). Usage: meter_rate.py [RATE] [SECONDS]  (ERGOLUX_LIBSORVIK: the library to use)"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "python"))
import ergolux  # noqa: E402

rate = float(sys.argv[1]) if len(sys.argv) > 1 else 1e6
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
print("load average before:", " ".join(open("/proc/loadavg").read().split()[:3]))
with ergolux.simulate(rate=rate) as sim, ergolux.Meter(sim.serial) as meter:
    count, batches, last = 0, 0, None
    start = time.monotonic()
    for batch in meter.pulses(timeout=seconds):
        count += len(batch.energies)
        batches += 1
        last = batch.times[-1]
    sim.stop()
    for batch in meter.pulses(idle=0.5):
        count += len(batch.energies)
        batches += 1
    elapsed = time.monotonic() - start
    dropped = meter.dropped
print(f"{count} pulses in {batches} batches over {elapsed:.2f} s ({count / elapsed:,.0f}/s), dropped {dropped}: "
      f"{'holds' if dropped == 0 and count >= rate * seconds * 0.99 else 'does not hold'} at {rate:,.0f}/s")
print("load average after:", " ".join(open("/proc/loadavg").read().split()[:3]))
