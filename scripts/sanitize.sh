#!/usr/bin/env bash
# Builds everything instrumented by sanitizers, in a build folder of its own, and runs the tests
# under them. Usage: scripts/sanitize.sh [address|thread] [extra ctest arguments]
#   address (default)  AddressSanitizer with its leak checker, and UndefinedBehaviorSanitizer:
#                      the whole suite (build folder build-asan)
#   thread             ThreadSanitizer: the subsystems that run threads of their own, the driver,
#                      the binding and the model (build folder build-tsan)
# A finding fails the test that met it; the sanitizer's report is in the test's output.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-address}"
[ $# -gt 0 ] && shift
case "$kind" in
  address) sanitizers=address,undefined; build=build-asan; labels=() ;;
  thread) sanitizers=thread; build=build-tsan; labels=(-L '^(driver|binding|model)$') ;;
  *) echo "usage: scripts/sanitize.sh [address|thread] [ctest arguments]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DERGOLUX_SANITIZE="$sanitizers" \
  "${launcher[@]}" >/dev/null
cmake --build "$build"

# Suppressions cover third-party code only; each entry carries its reason.
supp="$PWD/scripts/sanitizers"
export ASAN_OPTIONS="detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:suppressions=$supp/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
# Instrumented programs run several times slower: a longer limit a test than the plain suite's.
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --timeout 1200 "${labels[@]}" "$@"
