#!/usr/bin/env bash
# Builds everything and runs every test, then gives each fuzz target a short run (12 s each, in
# its own build folder). Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The build folder and flags of scripts/run.sh (a warning fails the build): after it, only what
# run.sh left out is built.
scripts/configure.sh build
cmake --build build
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure --timeout 300 "$@"
# A fixed seed: the short runs check the seed inputs and their near neighbours the same way every
# time (a red build must be reproducible); long runs without a seed explore.
ERGOLUX_FUZZ_SEED=1 scripts/fuzz.sh 12
