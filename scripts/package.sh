#!/usr/bin/env bash
# Builds the Debian packages from a clean build: libsorvik1, libsorvik-dev, ergolux and, when the
# Python package is part of the build, python3-ergolux (see cmake/ErgoluxPackaging.cmake), and
# the screenshots the AppStream data names. Checks them with lintian where it is installed.
# Usage: scripts/package.sh [BUILD_DIR]   (default build-package; it is emptied first)
# The packages land in BUILD_DIR/packages, the screenshots in BUILD_DIR/screenshots.
# Install them with: sudo apt-get install ./BUILD_DIR/packages/*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-package}"
scripts/install-deps.sh
rm -rf "$build"
scripts/configure.sh "$build" -DBUILD_TESTING=OFF
cmake --build "$build"
cmake --build "$build" --target ergolux_screenshots
# CPack's notes (the command-line tool's modules have no SONAME for the shlibs file) only on failure.
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
ls -1 "$build"/packages/*.deb
if command -v lintian >/dev/null; then
  # Errors fail the script; warnings are shown.
  lintian --no-tag-display-limit "$build"/packages/*.deb || { echo "package.sh: lintian found errors" >&2; exit 1; }
fi
