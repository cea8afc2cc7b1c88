#!/usr/bin/env bash
# How many pulses a kill -9 loses: `ergolux-cli record` and the window (`ergolux --record`, on the
# offscreen platform) record a simulated meter at each RATE with the automatic save every minute,
# and are killed with SIGKILL KILL_AT seconds after recording began (the automatic-save marker
# appears). What the recovery would get back is the journal's whole blocks; per run it prints
#   - the pulses in the journal and how old its last pulse was at the kill (seconds);
#   - the pulses lost: that age times the rate (the pulses the meter sent after the last one kept);
#   - whether the loss is within the goal: one automatic-save interval (60 s) plus one second.
# Then the load average, since the machine is shared.
#
# Usage: bench/model/kill_loss.sh [BIN_DIR] [RATES...]
#        KILL_AT="115" (seconds after recording began; several values make several runs)
#        PROGRAMS="cli window"
set -euo pipefail
bin=$(realpath "${1:-build/bin}")
shift $(($# > 1 ? 1 : $#)) || true
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(1000 1000000)
read -r -a kill_at <<<"${KILL_AT:-115}"
read -r -a programs <<<"${PROGRAMS:-cli window}"
interval=60

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The pulses' day numbers are local time: UTC makes them plain Unix seconds.
export TZ=UTC QT_QPA_PLATFORM=offscreen
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/xdg TMPDIR=$work
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
data="$XDG_DATA_HOME/Qor Taviron/Ergolux"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
printf '%-7s %-8s %-8s %-12s %-10s %-12s %-10s %s\n' program rate/s kill_s journal age_s lost goal_lost within
for program in "${programs[@]}"; do
  for rate in "${rates[@]}"; do
    for at in "${kill_at[@]}"; do
      rm -rf "$data" "$work/run.kiv"
      mkdir -p "$data"
      printf '[General]\r\nAutoSaveInterval=1\r\n' >"$data/kivSettings.ini"
      if [ "$program" = cli ]; then
        "$bin/ergolux-cli" record --simulate --rate "$rate" -o "$work/run.kiv" >/dev/null 2>&1 &
        pid=$!
        prefix=AutoSaveCli
      else
        "$bin/ergolux" --simulate="$rate" --record="$work/run.kiv" >/dev/null 2>&1 &
        pid=$!
        prefix=AutoSave
      fi
      marker="$data/$prefix-$pid.measuring"
      for _ in $(seq 1 600); do [ -e "$marker" ] && break; sleep 0.1; done
      if [ ! -e "$marker" ]; then
        echo "$program $rate: recording did not begin" >&2
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=
        continue
      fi
      sleep "$at"
      kill -9 "$pid"
      killed=$(date +%s.%N)
      wait "$pid" 2>/dev/null || true
      pid=
      read -r pulses last < <("$bin/bench_journal_tail" "$data/$prefix-"*.journal 2>/dev/null || echo "0 0")
      if [ "$pulses" = 0 ]; then
        age=$at  # nothing kept: everything since the start is lost
      else
        age=$(awk -v k="$killed" -v l="$last" 'BEGIN { printf "%.1f", k - l }')
      fi
      lost=$(awk -v a="$age" -v r="$rate" 'BEGIN { printf "%d", a * r }')
      goal=$(( (interval + 1) * rate ))
      within=$(awk -v l="$lost" -v g="$goal" 'BEGIN { print (l <= g ? "yes" : "NO") }')
      printf '%-7s %-8s %-8s %-12s %-10s %-12s %-10s %s\n' "$program" "$rate" "$at" "$pulses" "$age" "$lost" "$goal" \
        "$within"
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
