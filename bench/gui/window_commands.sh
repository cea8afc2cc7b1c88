#!/bin/sh
# The window's commands on long measurements against one `ergolux-cli stats` pass over each file:
#   window_commands.sh BIN_FOLDER FILE.kiv...
# For each file: the yardstick's whole process (best of two), then bench_window_commands' table of
# each command's main-thread time and longest 10 ms timer lateness, and the ratio of each command's
# time to the yardstick (goal: at most 0.05; lateness goal: under 100 ms).
set -eu
bin=$1
shift
. "$(dirname "$0")/sandbox.sh"
for file in "$@"; do
  echo "== $file ($(uptime))"
  best=""
  for _ in 1 2; do
    start=$(date +%s%N)
    "$bin/ergolux-cli" stats "$file" >/dev/null
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "ergolux-cli stats: $best ms"
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bin/bench_window_commands" "$file" |
    awk -v cli="$best" '/^#|^command|^idle/ { print; next } { printf "%s  ratio %.3f\n", $0, $(NF-1) / cli }'
done
