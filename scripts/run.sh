#!/usr/bin/env bash
# Builds the suite and runs its main job against a simulated meter when no real one is plugged in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build >/dev/null
# Until the application window exists: record five seconds from a simulated meter through the
# whole stack (library, binding, model, measurement file) and print the measurement's statistics.
run="${TMPDIR:-/tmp}/ergolux-demo-$$.kiv"
build/bin/ergolux-cli record --simulate --seconds 5 --rate 1000 --name "demo" -o "$run" "$@"
echo "measurement: $run"
exec build/bin/ergolux-cli stats "$run"
