#!/usr/bin/env bash
# What a user waits for when a measurement file is double-clicked: the start of ergolux with a
# 1,000,000-pulse file to its first painted window (the window shown with the measurement in the
# tree and the chart; --screenshot takes the window from the screen once it is ready, then ends),
# against the time `ergolux-cli info` takes for the same file. Three files of different shape
# (even, jittered, constant energies), each timed RUNS times in rounds (window, tool, empty window,
# window, tool, ...) on a virtual display; prints every round and the medians. The empty window
# (bench_empty_window: a main window of the same size with a menu bar and an empty plot, shown,
# taken from the screen and closed, nothing of ergolux's own) is the toolkit's own start: the
# column empty/tool is what the toolkit alone costs, measured against the same tool.
#
# Usage: bench/gui/startup.sh [BIN_DIR] [RUNS] [PULSES]     (goal: window at most 1.5 x tool)
set -euo pipefail
bin=$(realpath "${1:-build/bin}")
runs=${2:-7}
pulses=${3:-1000000}

# shellcheck source=sandbox.sh
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh"

# The files: plain-text energy lists converted by the tool (day number; energy, decimal comma).
make_file() { # shape
  awk -v n="$pulses" -v shape="$1" 'BEGIN {
    print "energies"; print "generated"; srand(11)
    for (i = 0; i < n; i++) {
      if (shape == "even") e = 100 + (i % 50) / 10
      else if (shape == "jittered") e = 100 + 4 * (rand() - 0.5)
      else e = 100
      t = sprintf("%.10f", 46000.5 + i / 86400000); sub(/\./, ",", t)
      s = sprintf("%.4f", e); sub(/\./, ",", s)
      print t ";" s
    }
  }' >"$work/$1.txt"
  "$bin/ergolux-cli" convert "$work/$1.txt" -o "$work/$1.kiv" >/dev/null
  rm "$work/$1.txt"
}

start_display

seconds_of() { # command...: wall seconds of one run
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-9s %-4s %-10s %-10s %-10s %-12s %s\n' shape run window_s tool_s empty_s window/tool empty/tool
for shape in even jittered constant; do
  make_file "$shape"
  file="$work/$shape.kiv"
  : >"$work/w" && : >"$work/t" && : >"$work/e" && : >"$work/r" && : >"$work/q"
  # One warm-up pair, not counted: the files and libraries come into the page cache.
  seconds_of "$bin/ergolux" --screenshot="$work/shot.bmp" "$file" >/dev/null
  seconds_of "$bin/ergolux-cli" info "$file" >/dev/null
  seconds_of "$bin/bench_empty_window" "$work/empty.bmp" >/dev/null
  for run in $(seq 1 "$runs"); do
    w=$(seconds_of "$bin/ergolux" --screenshot="$work/shot.bmp" "$file")
    t=$(seconds_of "$bin/ergolux-cli" info "$file")
    e=$(seconds_of "$bin/bench_empty_window" "$work/empty.bmp")
    r=$(awk -v w="$w" -v t="$t" 'BEGIN { printf "%.2f", w / t }')
    q=$(awk -v e="$e" -v t="$t" 'BEGIN { printf "%.2f", e / t }')
    echo "$w" >>"$work/w" && echo "$t" >>"$work/t" && echo "$e" >>"$work/e" && echo "$r" >>"$work/r" &&
      echo "$q" >>"$work/q"
    printf '%-9s %-4s %-10s %-10s %-10s %-12s %s\n' "$shape" "$run" "$w" "$t" "$e" "$r" "$q"
  done
  printf '%-9s %-4s %-10s %-10s %-10s %-12s %s   (medians)\n' "$shape" "all" "$(median <"$work/w")" \
    "$(median <"$work/t")" "$(median <"$work/e")" "$(median <"$work/r")" "$(median <"$work/q")"
done
