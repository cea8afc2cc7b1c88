#!/usr/bin/env bash
# Sustained recording through the whole stack: simulated meter -> libsorvik -> binding -> model
# -> measurement. For each rate, records rate x SECONDS pulses with ergolux-cli and reports
# whether every pulse arrived (exactly that many recorded, none dropped by the library's queue)
# and how long the recording took. The meter's USB full-speed ceiling is 8,000 pulses/s.
#
# Usage: bench/cli/record_rates.sh [BIN_DIR] [SECONDS] [RATES...]
set -euo pipefail
bin=${1:-build/bin}
seconds=${2:-10}
shift $(( $# > 2 ? 2 : $# )) || true
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(8000 100000 250000 500000 1000000 1500000 2000000)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/xdg TMPDIR=$work

printf '%-10s %-10s %-12s %-10s %-9s %-12s %s\n' rate/s pulses recorded dropped seconds achieved/s all-arrived
best=0
for rate in "${rates[@]}"; do
  pulses=$(( rate * seconds ))
  out=$("$bin/ergolux-cli" record --simulate --rate "$rate" --pulses "$pulses" -o "$work/run.kiv")
  recorded=$(awk '/^recorded:/ {print $2}' <<<"$out")
  dropped=$(awk '/^dropped:/ {print $2}' <<<"$out")
  took=$(awk '/^seconds:/ {print $2}' <<<"$out")
  achieved=$(awk -v n="$recorded" -v s="$took" 'BEGIN {printf "%.0f", n / s}')
  ok=no
  if [ "$recorded" = "$pulses" ] && [ "$dropped" = 0 ]; then ok=yes; best=$rate; fi
  printf '%-10s %-10s %-12s %-10s %-9.2f %-12s %s\n' "$rate" "$pulses" "$recorded" "$dropped" "$took" "$achieved" "$ok"
  rm -f "$work/run.kiv"
done
echo "highest rate with every pulse arriving: $best/s (USB full-speed ceiling of the meter: 8000/s)"
