#!/usr/bin/env bash
# The stability figures against the plain statistics, whole process as a user runs them:
# `ergolux-cli stats FILE --stability` against `ergolux-cli stats FILE`, on measurements of
# PULSES pulses in three shapes (the goal: at most twice the time, peak memory within 16 bytes a
# pulse):
#   even      1 ms apart, gaussian energies (a simulated meter)
#   constant  1 ms apart, one energy throughout
#   jittered  1..5 ms apart at random, gaussian energies with a slow drift
# Each pair runs RUNS times in turn (A B A B ...) under /usr/bin/time; the medians are printed
# with the machine's load, which other programs share.
#
# Usage: bench/cli/stability_vs_stats.sh [BIN_DIR] [PULSES] [RUNS]
set -euo pipefail
bin=${1:-build/bin}
pulses=${2:-10000000}
runs=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
# The even and constant shapes come from the simulated meter; the jittered one is an energy list.
"$bin/ergolux-cli" record --simulate --rate 4000000 --pulses "$pulses" --energy 100 --deviation 2 --yes \
  -o "$work/even.kiv" >/dev/null
"$bin/ergolux-cli" record --simulate --rate 4000000 --pulses "$pulses" --energy 100 --deviation 0 --yes \
  -o "$work/constant.kiv" >/dev/null
awk -v n="$pulses" 'BEGIN { srand(7); print "jittered"; print "pulses"; t = 0;
  for (i = 0; i < n; i++) { t += (1 + 4 * rand()) / 86400000;
    e = 100 + 3 * i / n + 2 * sqrt(-2 * log(1 - rand())) * cos(6.2831853 * rand());
    printf "46000.%010d,%.4f\n", int(t * 1e10), e } }' >"$work/jittered.txt"
"$bin/ergolux-cli" convert "$work/jittered.txt" -o "$work/jittered.kiv" >/dev/null
rm -f "$work/jittered.txt"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
printf '%-10s %12s %12s %8s %14s %14s %10s\n' shape "stats s" "stability s" ratio "stats MB" "stability MB" "B/pulse"
for shape in even constant jittered; do
  plain=() stab=() plainMem=() stabMem=()
  for (( i = 0; i < runs; i++ )); do
    /usr/bin/time -f '%e %M' -o "$work/t" "$bin/ergolux-cli" stats "$work/$shape.kiv" >/dev/null
    read -r s m <"$work/t"; plain+=("$s"); plainMem+=("$m")
    /usr/bin/time -f '%e %M' -o "$work/t" "$bin/ergolux-cli" stats "$work/$shape.kiv" --stability >/dev/null
    read -r s m <"$work/t"; stab+=("$s"); stabMem+=("$m")
  done
  a=$(printf '%s\n' "${plain[@]}" | median); b=$(printf '%s\n' "${stab[@]}" | median)
  am=$(printf '%s\n' "${plainMem[@]}" | median); bm=$(printf '%s\n' "${stabMem[@]}" | median)
  awk -v s="$shape" -v a="$a" -v b="$b" -v am="$am" -v bm="$bm" -v n="$pulses" 'BEGIN {
    printf "%-10s %12.2f %12.2f %8.2f %14.0f %14.0f %10.1f\n", s, a, b, b / a, am / 1024, bm / 1024, bm * 1024 / n }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
