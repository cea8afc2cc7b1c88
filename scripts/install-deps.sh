#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  # driver library: HID access and hot-plug monitoring
  libhidapi-dev libudev-dev
  # measurement files, exports
  libarchive-dev liblzma-dev libxlsxwriter-dev 7zip
  # application, its fonts and desktop integration (menu entry, file type, icon caches)
  # (libqt5svg5-dev: the SVG icon engine that draws the program's own command icons, and the
  # chart images and report logo drawn as SVG)
  qtbase5-dev qtmultimedia5-dev libqwt-qt5-dev libqt5svg5 libqt5svg5-dev fonts-liberation fonts-dejavu-core
  shared-mime-info desktop-file-utils
  # the user manual (groff's PDF device) and the manual pages
  groff man-db
  # Debian packages (CPack: dpkg-shlibdeps, file) and their checks: lintian, the software
  # centre's validator
  dpkg-dev file lintian appstream
  # tests and benchmarks that read back or compare output
  python3 python3-numpy python3-xlrd python3-openpyxl gawk
  # the Python package: its tests, installing it with pip, and its pandas view (to_pandas)
  python3-pytest python3-setuptools python3-pip python3-venv python3-pandas
  # headless GUI runs and tests, screenshots, looking at rendered output
  xvfb xauth xdotool imagemagick poppler-utils
  # fuzzing: clang with libFuzzer and its sanitizer runtimes
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
