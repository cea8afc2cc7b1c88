#!/usr/bin/env bash
# What a user waits for: `ergolux-cli chart FILE -o OUT.png` against `ergolux-cli stats FILE` of
# the same measurement file (both read and decompress the whole file; chart then draws and
# encodes the picture), for measurements of three shapes. Whole processes, in pairs (chart,
# stats, chart, stats, ...), with the median of each and of the pair ratios.
#
# Usage: bench/output/chart_vs_stats.sh [BIN_DIR] [PULSES] [PAIRS]
set -euo pipefail
bin=${1:-build/bin}
pulses=${2:-10000000}
pairs=${3:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/xdg TMPDIR=$work

seconds() { # wall seconds of one run of the command
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%-9s %-10s %-10s %-8s\n' shape chart-s stats-s ratio
for shape in even jittered constant; do
  "$bin/bench_make_measurement" "$work/$shape.kiv" "$pulses" "$shape"
  "$bin/ergolux-cli" stats "$work/$shape.kiv" > /dev/null  # warm the page cache
  : > "$work/c" ; : > "$work/s" ; : > "$work/r"
  for _ in $(seq "$pairs"); do
    c=$(seconds "$bin/ergolux-cli" chart "$work/$shape.kiv" -o "$work/chart.png" --yes)
    s=$(seconds "$bin/ergolux-cli" stats "$work/$shape.kiv")
    echo "$c" >> "$work/c"; echo "$s" >> "$work/s"
    awk -v c="$c" -v s="$s" 'BEGIN {printf "%.3f\n", c / s}' >> "$work/r"
  done
  printf '%-9s %-10s %-10s %-8s\n' "$shape" "$(median < "$work/c")" "$(median < "$work/s")" "$(median < "$work/r")"
done
