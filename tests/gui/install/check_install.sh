#!/usr/bin/env bash
# Installs the build into a private prefix and checks the desktop integration: the program, its
# menu entry (valid, opening .kiv files), the file type in the MIME database, and the icon.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
share="$prefix/share"
[ -x "$prefix/bin/ergolux" ] || fail "ergolux is not installed"

entry="$share/applications/ergolux.desktop"
[ -f "$entry" ] || fail "no menu entry"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail "invalid menu entry"; fi
grep -qx 'Exec=ergolux %F' "$entry" || fail "the menu entry does not pass files"
grep -q '^MimeType=.*application/x-kiv-measurement;' "$entry" || fail "the menu entry does not open .kiv files"
grep -q '^Categories=Science;' "$entry" || fail "the menu entry is not in Science"

[ -f "$share/mime/packages/ergolux-kiv.xml" ] || fail "no MIME type"
if command -v update-mime-database >/dev/null; then
  # The installation refreshed the database of its prefix.
  grep -qx 'application/x-kiv-measurement:\*.kiv' "$share/mime/globs" || fail "*.kiv is not in the MIME database"
fi

for icon in icons/hicolor/scalable/apps/ergolux.svg icons/hicolor/256x256/apps/ergolux.png \
            icons/hicolor/scalable/mimetypes/application-x-kiv-measurement.svg; do
  [ -s "$share/$icon" ] || fail "no $icon"
done
# A PNG's width and height are the big-endian words at bytes 16 and 20.
size="$(od -An -tu1 -j16 -N8 "$share/icons/hicolor/256x256/apps/ergolux.png" | tr -s ' ')"
[ "$size" = " 0 0 1 0 0 0 1 0" ] || fail "the PNG icon is not 256 by 256 ($size)"
# The software centre's data names the program, its file type and both programs, and validates.
metainfo="$share/metainfo/com.qortaviron.ergolux.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream data"
for provided in '<binary>ergolux</binary>' '<binary>ergolux-cli</binary>' \
                '<mediatype>application/x-kiv-measurement</mediatype>' '<launchable type="desktop-id">ergolux.desktop'; do
  grep -qF "$provided" "$metainfo" || fail "the AppStream data lacks $provided"
done
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >/dev/null || { appstreamcli validate --no-net "$metainfo" >&2; fail "invalid AppStream data"; }
fi
# Manual pages (compressed) and the shell completion.
for page in man1/ergolux.1.gz man1/ergolux-cli.1.gz man3/sorvik.3.gz; do
  [ -s "$share/man/$page" ] || fail "no manual page $page"
done
[ -s "$share/bash-completion/completions/ergolux-cli" ] || fail "no bash completion"
echo "check_install: ok"
