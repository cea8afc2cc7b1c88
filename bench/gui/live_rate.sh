#!/usr/bin/env bash
# The window measuring a fast meter into a long measurement, as a user runs it: ergolux opens a
# file of BASE pulses, plugs the simulated meter at RATE pulses/s and records for SECONDS into that
# measurement (--record naming the opened file continues it). Every run is one whole process on a
# virtual display. Per run it prints, from the line "MeasuringEnded" that the window logs when
# measuring ends (information lines are switched on in the run's own log settings):
#   - the pulses recorded and dropped;
#   - the display cycles of the run: how many, the median and the worst time of one, and the
#     longest drawing interval;
#   - the machine's load average at the start of the run.
# Then the window saves the measurement (BASE + RATE x SECONDS pulses, minutes of compression) and
# ends by itself (--screenshot ends it once the recording is saved). The save is not what is
# measured here: the run is ended as soon as the line is written, unless LIVE_RATE_WAIT_END=1,
# which waits for the process to end by itself (up to LIVE_RATE_LIMIT s, default 1200) and says
# whether it did.
# Rates alternate within each repeat (the lower one first), so that a machine busy with other work
# shows in both: a loss at the high rate only is a limit of the program, a loss at both is load.
#
# LIVE_RATE_BUSY=N runs N busy loops (one shell each) beside every run, started before the window
# and stopped after it, as the other programs of a loaded machine.
#
# Usage: bench/gui/live_rate.sh [BIN_DIR] [SECONDS] [REPEATS] [BASE] [RATES...]
#        (defaults: build/bin 60 2 50000000 300000 1000000; goal: 0 dropped, longest interval
#        at most 1000 ms at 1,000,000 pulses/s, also with LIVE_RATE_BUSY=2)
set -euo pipefail
bin=$(realpath "${1:-build/bin}")
seconds=${2:-60}
repeats=${3:-2}
base=${4:-50000000}
shift $(($# > 4 ? 4 : $#)) || true
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(300000 1000000)
limit=${LIVE_RATE_LIMIT:-1200}
wait_end=${LIVE_RATE_WAIT_END:-0}
busy=${LIVE_RATE_BUSY:-0}
busy_pids=()
stop_busy() {
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  busy_pids=()
}

# shellcheck source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh"
trap 'stop_busy; cleanup' EXIT
logdir="$XDG_DATA_HOME/Qor Taviron/Ergolux/ErrorHandler"
mkdir -p "$logdir"
printf '[LogInformation]\r\nLogError=1\r\nLogWarnings=1\r\nLogInformation=1\r\n' >"$logdir/ErrorHandler.ini"

# LIVE_RATE_BASE_FILE: a measurement file of BASE pulses made before (saves minutes per call).
if [ -n "${LIVE_RATE_BASE_FILE:-}" ]; then
  cp "$LIVE_RATE_BASE_FILE" "$work/base.kiv"
else
  echo "making the measurement of $base pulses ..."
  "$bin/bench_make_measurement" "$work/base.kiv" "$base" even >/dev/null
fi

start_display

field() { # name line: the number after "name=" in the log line
  sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$2"
}

printf '%-8s %-4s %-6s %-10s %-8s %-7s %-10s %-10s %-12s %s\n' rate/s run load recorded dropped cycles \
  median_ms worst_ms interval_ms ended
for run in $(seq 1 "$repeats"); do
  for rate in "${rates[@]}"; do
    cp "$work/base.kiv" "$work/run.kiv"
    : >"$logdir/Errorlog.log"
    load=$(cut -d' ' -f1 /proc/loadavg)
    for ((b = 0; b < busy; b++)); do
      sh -c 'while :; do :; done' &
      busy_pids+=($!)
    done
    "$bin/ergolux" "$work/run.kiv" --simulate="$rate" --record="$work/run.kiv" --seconds="$seconds" \
      --screenshot="$work/shot.png" >/dev/null 2>&1 &
    pid=$!
    line=
    for ((t = 0; t < 10 * (seconds + limit); t++)); do
      line=$(grep -a 'MeasuringEnded' "$logdir/Errorlog.log" | tail -n 1 || true)
      [ -n "$line" ] || ! kill -0 "$pid" 2>/dev/null && break
      sleep 0.1
    done
    ended="killed after the line"
    if [ "$wait_end" = 1 ]; then
      ended="no"
      for ((t = 0; t < 10 * limit; t++)); do
        kill -0 "$pid" 2>/dev/null || { ended="yes"; break; }
        sleep 0.1
      done
    fi
    kill "$pid" 2>/dev/null && sleep 1 && kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    stop_busy
    printf '%-8s %-4s %-6s %-10s %-8s %-7s %-10s %-10s %-12s %s\n' "$rate" "$run" "$load" \
      "$(field recorded "$line")" "$(field dropped "$line")" "$(field cycles "$line")" "$(field median "$line")" \
      "$(field worst "$line")" "$(field interval "$line")" "$ended"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
