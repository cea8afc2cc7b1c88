#!/usr/bin/env bash
# What a user waits for: `ergolux-cli report FILE -o OUT.pdf` against `ergolux-cli chart FILE -o
# OUT.png` of the same measurement file (both read the file and draw the chart; the report draws
# it at 300 dots per inch and lays out the page), for measurements of three shapes. Whole
# processes, in pairs (report, chart, report, chart, ...), with the median processor seconds
# (user + system) of each and of the pair ratios. The goal: a report costs at most twice a chart.
#
# Usage: bench/output/report_vs_chart.sh [BIN_DIR] [PULSES] [PAIRS]
set -euo pipefail
bin=${1:-build/bin}
pulses=${2:-5000}
pairs=${3:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/xdg TMPDIR=$work
export QT_QPA_PLATFORM=offscreen

cpu() { # processor seconds of one run of the command (the machine is shared: wall time says little)
  local TIMEFORMAT='%U %S'
  { time "$@" > /dev/null 2>&1; } 2> "$work/t"
  awk '{printf "%.3f\n", $1 + $2}' "$work/t"
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%-9s %-10s %-10s %-8s\n' shape report-s chart-s ratio
for shape in even jittered constant; do
  "$bin/bench_make_measurement" "$work/$shape.kiv" "$pulses" "$shape"
  : > "$work/r" ; : > "$work/c" ; : > "$work/q"
  for _ in $(seq "$pairs"); do
    r=$(cpu "$bin/ergolux-cli" report "$work/$shape.kiv" -o "$work/report.pdf" --yes)
    c=$(cpu "$bin/ergolux-cli" chart "$work/$shape.kiv" -o "$work/chart.png" --yes)
    echo "$r" >> "$work/r"; echo "$c" >> "$work/c"
    awk -v r="$r" -v c="$c" 'BEGIN {printf "%.3f\n", (c > 0 ? r / c : 0)}' >> "$work/q"
  done
  printf '%-9s %-10s %-10s %-8s\n' "$shape" "$(median < "$work/r")" "$(median < "$work/c")" "$(median < "$work/q")"
done
