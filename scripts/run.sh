#!/usr/bin/env bash
# Builds the programs it runs (the driver library, the window with its manual, the command-line
# tool; the tests are left to scripts/test.sh, which goes on in the same build folder) and starts
# the measuring application with a simulated meter and a demo measurement running (extra
# arguments go to ergolux).
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the window opens as usual; the demo measurement
# is saved when you stop it (F9 or the Stop button). Without one, the same window runs under Xvfb
# for about ten seconds of measuring: a screenshot of it is saved as PNG, and the paths of the
# screenshot and of the measurement file are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/configure.sh build
# (the manual too: the window's Help opens it)
cmake --build build --target ergolux ergolux-cli ergolux_manual >/dev/null

demo="${TMPDIR:-/tmp}/ergolux-demo-$$"
measurement="$demo.kiv"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "measurement (saved when measuring stops): $measurement"
  exec build/bin/ergolux --simulate --record="$measurement" "$@"
fi

# No display: a virtual one for the length of the demo (and, outside a desktop session, a private
# runtime folder for the instance lock).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  export XDG_RUNTIME_DIR
fi
screenshot="$demo.png"
seconds=10
inner="$(mktemp)"
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'EOF'
set -euo pipefail
measurement="$1"; screenshot="$2"; seconds="$3"; shift 3
build/bin/ergolux --simulate --record="$measurement" --seconds="$seconds" "$@" &
pid=$!
# The window appears, measuring starts once the simulated meter is connected.
window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Ergolux' | head -n 1)"
sleep "$((seconds - 1))"
import -window "$window" "$screenshot"
# Measuring stops after the given time and the measurement is saved; then the window is closed
# as a user would close it.
for _ in $(seq 1 600); do
  [ -s "$measurement" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
# Closed as a session would close it (the window waits for a save still running). A window that
# a signal closed exits 128 + the signal once it has saved (143 for SIGTERM): the demo's own end.
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 143 ]
EOF
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$inner" "$measurement" "$screenshot" "$seconds" "$@"
[ -s "$measurement" ] || { echo "run.sh: the measurement was not saved" >&2; exit 1; }
[ -s "$screenshot" ] || { echo "run.sh: no screenshot was taken" >&2; exit 1; }
echo "screenshot: $screenshot"
echo "measurement: $measurement"
build/bin/ergolux-cli stats "$measurement"
