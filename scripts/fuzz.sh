#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, build folder build-fuzz) and runs them one after another,
# each for SECONDS (default 60). Usage: scripts/fuzz.sh [SECONDS] [target...]
# Each target starts from its seed inputs in fuzz/corpus/<target> and keeps the inputs it finds in
# build-fuzz/corpus/<target>; an input that crashes is saved in build-fuzz/artifacts/<target>/ and
# fails the run. The output of each run is in build-fuzz/logs/<target>.log.
# ERGOLUX_FUZZ_SEED=N fixes the random seed (the CI run does, so that its result repeats).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
[ $# -gt 0 ] && shift
case "$seconds" in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] [target...]" >&2; exit 2 ;; esac
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_meter_report fuzz_measurement_file fuzz_text_import fuzz_ini_document fuzz_hand_over)
fi

scripts/install-deps.sh
build=build-fuzz
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DERGOLUX_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" >/dev/null
cmake --build "$build" --target "${targets[@]}"

# The targets' scratch files live in a temporary folder of this run, in memory where possible.
TMPDIR="$(mktemp -d /dev/shm/ergolux-fuzz.XXXXXX 2>/dev/null || mktemp -d)"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
# A foreign archive's header sizes some buffers before anything checks it: a few hundred damaged
# bytes make libarchive calloc gigabytes and liblzma malloc a dictionary of up to 4 GiB, untouched
# in a normal build. Under AddressSanitizer every such block, once freed, marks 1/8 of its size in
# shadow memory while it waits in quarantine, and a few of them pass the 2 GB resident limit
# without the program using that memory. So a C allocation above 512 MiB fails, as it does on a
# machine without the memory, and the libraries must report it; a C++ allocation of that size is
# still a finding (ours would be one that trusted a header).
export ASAN_OPTIONS="detect_stack_use_after_return=1:max_allocation_size_mb=512:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

failed=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$build/logs"
  log="$build/logs/$target.log"
  status=0
  "$build/bin/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    ${ERGOLUX_FUZZ_SEED:+-seed="$ERGOLUX_FUZZ_SEED"} \
    -artifact_prefix="$build/artifacts/$target/" "$build/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1 ||
    status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  corpus="$(find "$build/corpus/$target" -type f | wc -l)"
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $target: ${runs:-?} runs in ${seconds} s, corpus $corpus inputs, no findings"
  else
    echo "fuzz: $target: FAILED after ${runs:-?} runs (exit $status); see $log and $build/artifacts/$target/" >&2
    grep -m 3 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" >&2 || true
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: findings in ${failed[*]}" >&2; exit 1; }
