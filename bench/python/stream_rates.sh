#!/usr/bin/env bash
# The highest rate at which `ergolux-cli record --simulate --rate R --stream csv | cat >/dev/null`
# holds for SECONDS: every pulse recorded, none dropped, no line skipped (goal: 2,000,000/s).
#
# Usage: bench/python/stream_rates.sh [BIN_DIR] [SECONDS] [RATES...]
set -euo pipefail
bin=${1:-build/bin}
seconds=${2:-10}
shift $(( $# > 2 ? 2 : $# )) || true
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(500000 1000000 2000000 3000000 4000000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
best=0
for rate in "${rates[@]}"; do
  pulses=$(( rate * seconds ))
  "$bin/ergolux-cli" record --simulate --rate "$rate" --pulses "$pulses" --stream csv -o "$work/s.kiv" --yes \
    2>"$work/err" | cat >/dev/null || true
  r=$(awk '/^recorded:/ {print $2}' "$work/err"); d=$(awk '/^dropped:/ {print $2}' "$work/err")
  s=$(awk '/^lines skipped:/ {print $3}' "$work/err")
  holds=no
  [ "$r" = "$pulses" ] && [ "$d" = 0 ] && [ "$s" = 0 ] && holds=yes && best=$rate
  echo "rate $rate/s: recorded ${r:-?} of $pulses, dropped ${d:-?}, lines skipped ${s:-?}: $holds"
  rm -f "$work/s.kiv"
done
echo "highest rate held for $seconds s: $best/s (goal: 2000000/s)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
