#!/usr/bin/env bash
# Sustained recording through the whole stack: simulated meter -> libsorvik -> binding -> model
# -> measurement, with ergolux-cli as a user runs it.
#
# 1. For each rate, REPEATS recordings of rate x SECONDS pulses (stopped by the count): a rate
#    holds when every run recorded exactly that many pulses with none dropped. Reports the highest
#    rate that holds (the meter's USB full-speed ceiling is 8,000 pulses/s; the goal for the
#    software is 3,000,000/s).
# 2. REPEATS recordings of SECONDS at 2,000,000 pulses/s with a 10 ms timer on the main thread:
#    how late it fires (the goal: worst case under 20 ms), the median run's median and the worst.
# The machine's load is printed before and after: other programs share its cores.
#
# Usage: bench/cli/record_rates.sh [BIN_DIR] [SECONDS] [REPEATS] [RATES...]
set -euo pipefail
bin=${1:-build/bin}
seconds=${2:-10}
repeats=${3:-3}
shift $(( $# > 3 ? 3 : $# )) || true
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(1000000 2000000 3000000 4000000 5000000 6000000 8000000 10000000)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/xdg TMPDIR=$work

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
worst() { sort -g | tail -n 1; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
echo
echo "1. rates, $repeats runs of $seconds s each"
printf '%-10s %-11s %-34s %-26s %s\n' rate/s pulses "recorded (each run)" "dropped (each run)" holds
best=0
for rate in "${rates[@]}"; do
  pulses=$(( rate * seconds ))
  recorded=() dropped=() holds=yes
  for (( i = 0; i < repeats; i++ )); do
    # A run that dropped pulses exits 1 after saving: its figures count all the same.
    out=$("$bin/ergolux-cli" record --simulate --rate "$rate" --pulses "$pulses" --yes -o "$work/run.kiv" 2>/dev/null || true)
    r=$(awk '/^recorded:/ {print $2}' <<<"$out"); d=$(awk '/^dropped:/ {print $2}' <<<"$out")
    recorded+=("${r:-?}"); dropped+=("${d:-?}")
    [ "$r" = "$pulses" ] && [ "$d" = 0 ] || holds=no
    rm -f "$work/run.kiv"
  done
  [ $holds = yes ] && best=$rate
  printf '%-10s %-11s %-34s %-26s %s\n' "$rate" "$pulses" "${recorded[*]}" "${dropped[*]}" "$holds"
done
echo "highest rate with every pulse recorded and none dropped in all runs: $best/s (goal: 3000000/s)"

# Runs REPEATS recordings at a rate with the 10 ms timer and prints how late it fired.
timer_runs() {
  local rate=$1 medians=() worsts=() out line
  for (( i = 0; i < repeats; i++ )); do
    out=$("$bin/ergolux-cli" record --simulate --rate "$rate" --seconds "$seconds" --diagnostic-timer --yes \
            -o "$work/run.kiv" 2>/dev/null || true)
    line=$(grep '^timer lateness:' <<<"$out" || echo "timer lateness: none")
    echo "  run $((i + 1)): $line; $(grep '^dropped:' <<<"$out" || echo 'dropped: ?')"
    medians+=("$(sed -n 's/.*median \([0-9.]*\) ms.*/\1/p' <<<"$line")")
    worsts+=("$(sed -n 's/.*worst \([0-9.]*\) ms.*/\1/p' <<<"$line")")
    rm -f "$work/run.kiv"
  done
  echo "  over the runs: median of the medians $(printf '%s\n' "${medians[@]}" | median) ms," \
       "median of the worst cases $(printf '%s\n' "${worsts[@]}" | median) ms," \
       "worst $(printf '%s\n' "${worsts[@]}" | worst) ms"
}

echo
echo "2. a 10 ms timer on the main thread while recording 2000000 pulses/s, $repeats runs of $seconds s" \
     "(goal: worst under 20 ms)"
timer_runs 2000000
echo "   the same at 1000 pulses/s: how late the machine itself lets the timer fire"
timer_runs 1000
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
