#!/usr/bin/env bash
# Ctrl+C during `keelmend-cli repair` of two files, the first one large:
#   - one Ctrl+C while the first file is repaired: the first file is repaired
#     to its end and saved, the second is reported "stopped", the work root
#     is gone;
#   - two Ctrl+C: the program ends at once (status 130) and still removes
#     its work root.
#   cli_interrupt.sh KEELMEND_CLI SOURCE_DIR
set -u
cli=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# A database whose one deflated entry holds 256 MB of rows: its scan and
# unpacking take long enough to press Ctrl+C in the middle.
python3 - "$work/big.odb" <<'PY'
import random, sys, zipfile
rows = bytearray()
r = random.Random(7)
while len(rows) < 256 * 1024 * 1024:
    rows += b"%08d;customer %06d;%s\n" % (len(rows), r.randrange(10**6), bytes(r.choices(b"abcdefgh", k=24)))
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), b"application/vnd.oasis.opendocument.base")
    z.writestr("database/data", bytes(rows), compress_type=zipfile.ZIP_DEFLATED, compresslevel=1)
PY
cp "$src/tests/data/odb/hsqldb_300.odb" "$work/small.odb"

# run NAME SIGNALS: repairs big.odb and small.odb, sends SIGINT SIGNALS times
# once the first file is open, and leaves the exit status in $work/NAME.rc.
run() {
  local name=$1 signals=$2
  mkdir -p "$work/$name/tmp" "$work/$name/out"
  TMPDIR="$work/$name/tmp" "$cli" repair "$work/big.odb" "$work/small.odb" --out "$work/$name/out" \
    >"$work/$name/stdout" 2>"$work/$name/stderr" &
  local pid=$!
  for _ in $(seq 1 600); do
    grep -q "big.odb file is open" "$work/$name/stdout" 2>/dev/null && break
    sleep 0.05
  done
  for _ in $(seq 1 "$signals"); do
    kill -INT "$pid"
    sleep 0.05
  done
  wait "$pid"
  echo $? >"$work/$name/rc"
}

run once 1
rc=$(cat "$work/once/rc")
[ "$rc" -eq 1 ] || fail "one Ctrl+C: exit status $rc, expected 1 (a file was not repaired)"
[ -s "$work/once/out/VANTRELREP_big.odb" ] || fail "one Ctrl+C: the file in hand was not saved"
python3 - "$work/big.odb" "$work/once/out/VANTRELREP_big.odb" <<'PY' || fail "one Ctrl+C: the saved file is not whole"
import sys, zipfile
source, saved = (zipfile.ZipFile(p).getinfo("database/data") for p in sys.argv[1:])
assert zipfile.ZipFile(sys.argv[2]).testzip() is None
assert (saved.file_size, saved.CRC) == (source.file_size, source.CRC)
PY
[ ! -e "$work/once/out/VANTRELREP_small.odb" ] || fail "one Ctrl+C: the file not reached was repaired"
grep -A1 "small\.odb:$" "$work/once/stdout" | grep -q "stopped" || fail "one Ctrl+C: the summary does not say stopped"
sed -n '/big\.odb:$/,/small\.odb:$/p' "$work/once/stdout" | grep -q "saved as:" ||
  fail "one Ctrl+C: the summary does not say saved"
grep -q "could not be read" "$work/once/stdout" && fail "one Ctrl+C: a stopped file reported as unreadable"
[ -z "$(ls -A "$work/once/tmp")" ] || fail "one Ctrl+C: work root left: $(ls -A "$work/once/tmp")"

run twice 2
rc=$(cat "$work/twice/rc")
[ "$rc" -eq 130 ] || fail "two Ctrl+C: exit status $rc, expected 130"
[ ! -e "$work/twice/out/VANTRELREP_small.odb" ] || fail "two Ctrl+C: went on to the next file"
[ -z "$(ls -A "$work/twice/tmp")" ] || fail "two Ctrl+C: work root left: $(ls -A "$work/twice/tmp")"

if [ "$failed" -ne 0 ]; then
  for name in once twice; do
    echo "--- $name: stdout (tail) / stderr"
    tail -n 15 "$work/$name/stdout"
    cat "$work/$name/stderr"
  done
  exit 1
fi
echo "cli_interrupt: passed"
