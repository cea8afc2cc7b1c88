#!/usr/bin/env bash
# Builds the suite and runs its main job against a simulated meter when no real one is plugged in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build >/dev/null
# Until the application window exists: watch a simulated meter for a few seconds.
exec build/bin/sorvik-monitor --simulate --seconds 5 "$@"
