#!/usr/bin/env bash
# Configures a build folder the one way the scripts build: run.sh, test.sh and package.sh share
# it, so that test.sh after run.sh goes on in run.sh's folder instead of building it anew.
# Usage: scripts/configure.sh BUILD_DIR [extra cmake arguments]
#   - warnings are errors (CI's rule; the same compiler flags in every script's build)
#   - installs under /usr, the prefix of the Debian packages made from the same folder
#   - the compiler cache, where ccache is installed
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1"
shift
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DERGOLUX_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" "$@" >/dev/null
