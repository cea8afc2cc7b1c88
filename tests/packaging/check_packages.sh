#!/usr/bin/env bash
# Makes the Debian packages of a finished build folder (no second build), installs them with
# apt-get, checks what a user and a programmer find, and removes them with --purge, checking
# that none of their files stays behind. Whatever happens, the packages are removed at the end.
# Usage: check_packages.sh BUILD_DIR VERSION INSTALL_PREFIX. Exit 77: skipped (the reason is
# printed).
set -euo pipefail
build="$1" version="$2" prefix="$3"
skip() { echo "packages_install: SKIPPED: $*"; exit 77; }
fail() { echo "packages_install: $*" >&2; exit 1; }

command -v dpkg >/dev/null && command -v apt-get >/dev/null || skip "no dpkg/apt-get: Debian packages cannot be installed here"
[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
[ "$prefix" = /usr ] || skip "the build installs under $prefix; packages are made from a build for /usr"
packages=(libsorvik1 libsorvik-dev ergolux python3-ergolux)
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q ' installed$'; then
    skip "$p is installed on this machine already; the test would replace it"
  fi
done

work="$(mktemp -d)"
installed=()
cleanup() {
  local status=$?
  if [ ${#installed[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq -o DPkg::Lock::Timeout=600 "${installed[@]}" \
      >"$work/cleanup.log" 2>&1 || { cat "$work/cleanup.log" >&2; status=1; }
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive

# The packages, written into this test's own folder (the build's own packages folder is left alone).
(cd "$build" && cpack -G DEB -B "$work/packages") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/packages/*.deb)
made=()
for deb in "${debs[@]}"; do made+=("$(dpkg-deb -f "$deb" Package)"); done
echo "packages_install: made ${made[*]}"
for p in libsorvik1 libsorvik-dev ergolux; do
  [[ " ${made[*]} " == *" $p "* ]] || fail "no package $p"
done

# lintian: no errors (its warnings are printed).
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 || true
  grep -v 'root privileges' "$work/lintian.log" || true
  ! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
fi

# Once apt-get has started, every package it may have installed is removed at the end.
installed=("${made[@]}")
apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${debs[@]}" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "apt-get install failed"; }
for p in "${made[@]}"; do dpkg -L "$p" >>"$work/files"; done

# What the packages installed is what is checked, never a /usr/local installation: full paths,
# and search paths limited to the system's.
[ "$(/usr/bin/ergolux --version)" = "ergolux $version" ] || fail "ergolux --version: $(/usr/bin/ergolux --version)"
[ "$(/usr/bin/ergolux-cli --version)" = "ergolux $version" ] || fail "ergolux-cli --version"
for page in ergolux ergolux-cli sorvik; do
  where="$(MANPATH=/usr/share/man man -w "$page")" || fail "man -w $page found nothing"
  [[ $where == /usr/share/man/* ]] || fail "man -w $page: $where"
done
/usr/bin/ergolux-cli help stats | grep -q -- '--first A' || fail "ergolux-cli help stats"
export PKG_CONFIG_LIBDIR=/usr/lib/x86_64-linux-gnu/pkgconfig:/usr/lib/pkgconfig:/usr/share/pkgconfig
[ "$(pkg-config --modversion sorvik)" = "$version" ] || fail "pkg-config --modversion sorvik: $(pkg-config --modversion sorvik)"

# A program built against the installed header and library, with /usr/include alone (a header in
# /usr/local/include would come first otherwise).
cat >"$work/version.c" <<'C'
#include <sorvik.h>
#include <stdio.h>
int main(void) {
    uint16_t major, minor, release, build;
    DLLGetVersion(&major, &minor, &release, &build);
    printf("%d.%d.%d %u.%u.%u\n", SORVIK_VERSION_MAJOR, SORVIK_VERSION_MINOR, SORVIK_VERSION_RELEASE,
           major, minor, release);
    return 0;
}
C
cc -nostdinc -isystem "$(cc -print-file-name=include)" -isystem /usr/include/x86_64-linux-gnu -isystem /usr/include \
  -o "$work/version" "$work/version.c" $(pkg-config --libs sorvik) || fail "a program does not build against sorvik.h"
[ "$(LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu "$work/version")" = "$version $version" ] || fail "the program's versions: $("$work/version")"
# ... and with CMake's find_package.
mkdir -p "$work/cmake"
cat >"$work/cmake/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(uses_sorvik C)
find_package(sorvik REQUIRED)
add_executable(version version.c)
target_link_libraries(version PRIVATE sorvik::sorvik)
CMAKE
cp "$work/version.c" "$work/cmake/"
cmake -S "$work/cmake" -B "$work/cmake/build" -DCMAKE_PREFIX_PATH=/usr -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF \
  >"$work/cmake.log" 2>&1 && cmake --build "$work/cmake/build" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; fail "find_package(sorvik) does not build"; }

# The desktop: the menu entry, the file type known to the MIME database, the icon, the
# software-centre data, the udev rule and the completion.
entry=/usr/share/applications/ergolux.desktop
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -q '^application/x-kiv-measurement=.*ergolux.desktop' /usr/share/applications/mimeinfo.cache ||
  fail "the desktop database does not open .kiv files with ergolux"
grep -qx 'application/x-kiv-measurement:\*.kiv' /usr/share/mime/globs || fail "the MIME database does not know *.kiv"
[ -f /usr/share/icons/hicolor/scalable/apps/ergolux.svg ] || fail "no scalable icon"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net /usr/share/metainfo/com.qortaviron.ergolux.metainfo.xml >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "the AppStream data does not validate"; }
fi
[ -f /usr/lib/udev/rules.d/70-sorvik.rules ] || fail "no udev rule"
bash -c 'source /usr/share/bash-completion/completions/ergolux-cli && complete -p ergolux-cli' >/dev/null ||
  fail "no completion for ergolux-cli"

# Removed with --purge, nothing of theirs stays.
apt-get remove --purge -y -qq -o DPkg::Lock::Timeout=600 "${made[@]}" >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log" >&2; fail "apt-get remove failed"; }
installed=()
left=()
while read -r path; do
  [ -e "$path" ] || continue
  # Shared folders (/usr/share/doc, /usr/bin, ...) stay; folders of the packages' own do not.
  if [ -d "$path" ] && [[ ! $path =~ (ergolux|sorvik) ]]; then continue; fi
  left+=("$path")
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "left behind after the purge: ${left[*]}"
echo "packages_install: ok (${made[*]})"
