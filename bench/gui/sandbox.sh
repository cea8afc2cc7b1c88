# Sourced by the window's benchmarks: a private folder ($work) for everything the program writes
# (settings, log, automatic saves, the instance lock), removed at the end, and start_display, which
# starts a virtual display and points DISPLAY at it (stopped at the end too).
work=$(mktemp -d)
cleanup() {
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work" "${runtime:-}"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CONFIG_DIRS=$work/xdg TMPDIR=$work
# The runtime folder (instance lock and socket) is in memory, as a desktop session's is.
if runtime=$(mktemp -d -p /dev/shm 2>/dev/null); then
  export XDG_RUNTIME_DIR=$runtime
else
  export XDG_RUNTIME_DIR=$work/run
  mkdir -p "$XDG_RUNTIME_DIR"
fi
chmod 700 "$XDG_RUNTIME_DIR"

start_display() {
  # Xvfb writes the number of the free display it took.
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
}
