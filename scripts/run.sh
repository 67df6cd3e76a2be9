#!/usr/bin/env bash
# Installs what Keelmend needs, builds it and runs its main job.
#   scripts/run.sh                 repairs the damaged sample in examples/
#   scripts/run.sh FILE.odb...     repairs these files
# With a display the window opens (with the files listed, or with the Select
# files dialog in examples/); without one the command-line tool repairs them
# into ./repaired (or $KEELMEND_OUT).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KEELMEND_BUILD_DIR:-$top/build}

bash "$top/scripts/install-deps.sh"
KEELMEND_BUILD_DIR=$build bash "$top/scripts/build.sh" -DKEELMEND_BUILD_TESTS=OFF

# With a display: the window, listing the files given; with none given it
# starts as always, with the Select files dialog, here opened in examples/
# where the damaged sample lies.
if { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && [ -x "$build/shell/keelmend" ]; then
  if [ "$#" -eq 0 ]; then
    cd "$top/examples"
    exec "$build/shell/keelmend"
  fi
  exec "$build/shell/keelmend" "$@"
fi

files=("$@")
if [ "${#files[@]}" -eq 0 ]; then
  files=("$top/examples/damaged_sample.odb")
fi

out=${KEELMEND_OUT:-$PWD/repaired}
mkdir -p "$out"
status=0
"$build/cli/keelmend-cli" repair "${files[@]}" --out "$out" || status=$?
echo
echo "Repaired files are in: $out"
ls -l "$out"
exit "$status"
