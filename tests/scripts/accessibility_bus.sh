#!/usr/bin/env bash
# The window as a screen reader meets it: starts its own X server (Xvfb), a
# D-Bus session and the accessibility bus, opens `keelmend` on the
# benchmark's damaged database whose data entry holds 100 MB, and reads over
# AT-SPI (pyatspi) the progress texts during the repair, the status text, the
# preview message and the about box's links, following one of them. The browser is a stub
# that records the address it is given.
#   accessibility_bus.sh KEELMEND SOURCE_DIR
# Exits 77 (skipped) when Xvfb, dbus-run-session, the AT-SPI bus launcher or
# python3-pyatspi is missing.
set -u
app=$1
src=$2
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher

for tool in Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
[ -x "$launcher" ] || { echo "skipped: $launcher is missing"; exit 77; }
"$python" -c "import pyatspi" 2>/dev/null || { echo "skipped: python3-pyatspi is missing"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/home" "$work/tmp"

# The browser stub: xdg-open (which Qt asks first) and $BROWSER.
cat >"$work/bin/xdg-open" <<STUB
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened"
STUB
chmod +x "$work/bin/xdg-open"

# The benchmark's damaged 100 MB database (central directory lost, cut short).
"$python" - "$src/bench" "$work/big.odb" <<'PY'
import sys
from pathlib import Path
sys.path.insert(0, sys.argv[1])
import bench
bench.write_database(Path(sys.argv[2]), 100 * bench.MB, bench.make_row_blocks())
PY

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" TMPDIR="$work/tmp"
export PATH="$work/bin:$PATH" BROWSER="$work/bin/xdg-open"
export KEELMEND_A11Y_APP="$app" KEELMEND_A11Y_FILE="$work/big.odb" KEELMEND_A11Y_OPENED="$work/opened"

exec dbus-run-session -- bash -c '
  set -u
  # Xvfb picks a free display and names it once it accepts connections; a
  # server that dies right after (a display another server took meanwhile)
  # is started again.
  for attempt in 1 2 3; do
    : >"'"$work"'/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"'"$work"'/display" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 1 100); do [ -s "'"$work"'/display" ] && break; sleep 0.1; done
    d=$(head -n1 "'"$work"'/display")
    sleep 0.5
    if [ -n "$d" ] && kill -0 $xvfb 2>/dev/null && [ -S "/tmp/.X11-unix/X$d" ]; then break; fi
    kill $xvfb 2>/dev/null
    echo "Xvfb did not come up (attempt $attempt)" >&2
  done
  export DISPLAY=":$d"
  '"$launcher"' --launch-immediately >/dev/null 2>&1 &
  bus=$!
  sleep 1
  "'"$python"'" "'"$src"'/tests/scripts/accessibility_reader.py"
  status=$?
  kill $bus $xvfb 2>/dev/null
  wait 2>/dev/null
  exit $status
'
