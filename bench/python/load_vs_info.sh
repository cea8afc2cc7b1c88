#!/usr/bin/env bash
# Whole-process time of loading a measurement into numpy against ergolux-cli reading it:
#   python3 -c "import ergolux; ergolux.load(F)"   against   ergolux-cli info F
# on 10 million pulses in three shapes (even, jittered, constant energy), the two in turn, RUNS
# times each; prints each run's wall and CPU seconds and the median ratio (goal: at most 1.3).
# The machine's load is printed too: other programs share its cores.
#
# Usage: bench/python/load_vs_info.sh [BIN_DIR] [RUNS] [PULSES]
# PYTHON: the interpreter that has numpy (default python3 from PATH; Debian's is /usr/bin/python3).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-build/bin}" && pwd)
runs=${2:-5}
pulses=${3:-10000000}
py=${PYTHON:-python3}
work=${ERGOLUX_BENCH_DIR:-/tmp/ergolux-bench-$pulses}
mkdir -p "$work"
"$py" "$here/make_files.py" "$bin/ergolux-cli" "$work" "$pulses" >/dev/null
export PYTHONPATH="$here/../../python${PYTHONPATH:+:$PYTHONPATH}"

measure() {  # prints "wall cpu" of one run
  /usr/bin/time -f "%e %U %S" "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for shape in even jittered constant; do
  f=$work/$shape.kiv
  measure "$py" -c "import ergolux; ergolux.load('$f')" >/dev/null  # warm the cache
  ratios=()
  for (( i = 0; i < runs; i++ )); do
    read -r pw pc < <(measure "$py" -c "import ergolux; ergolux.load('$f')")
    read -r cw cc < <(measure "$bin/ergolux-cli" info "$f")
    ratios+=("$(awk -v a="$pw" -v b="$cw" 'BEGIN { printf "%.3f", a / b }')")
    echo "$shape: python ${pw}s wall ${pc}s cpu, ergolux-cli ${cw}s wall ${cc}s cpu"
  done
  echo "$shape: median wall ratio $(printf '%s\n' "${ratios[@]}" | median) (goal: at most 1.3)"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
