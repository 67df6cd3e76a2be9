#!/usr/bin/env bash
# Firebird's own gbak as an independent reader of the backups Keelmend closes.
#
#   bash tests/scripts/firebird_gbak_reader.sh KEELMEND_CLI SOURCE_DIR
#
# Cuts the database/firebird.fbk entry of tests/data/odb/firebird_300.odb at
# every 5 % of its compressed data and writes 64 zero bytes into it at every
# 10 %, repairs each file with keelmend-cli, takes database/firebird.fbk out
# of every rebuilt file, restores it with `gbak -c` (the embedded engine) and
# reads it back with isql-fb. Every restored table must hold exactly the rows
# the repair log gives, each equal to the original row of the same position.
# Exit 77 (skipped) when gbak or isql-fb is not installed.
set -euo pipefail

cli=$1
source_dir=$2
command -v gbak >/dev/null && command -v isql-fb >/dev/null || { echo "SKIP: gbak/isql-fb missing"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
original="$source_dir/tests/data/odb/firebird_300.odb"

rows_of() {  # backup file -> the rows of T, one per line, in key order
  local fdb="$work/restore.fdb"
  rm -f "$fdb"
  gbak -c -user SYSDBA "$1" "$fdb" >/dev/null
  printf 'SET LIST ON;\nSELECT "ID", "NAME", "NOTE" FROM "T" ORDER BY "ID";\n' |
    isql-fb -user SYSDBA -q "$fdb" | awk 'NF { printf "%s%s", $0, ($1 == "NOTE" ? "\n" : "|") }'
}

unzip -p "$original" database/firebird.fbk >"$work/original.fbk"
rows_of "$work/original.fbk" >"$work/original.rows"
[ "$(wc -l <"$work/original.rows")" -eq 300 ] || { echo "FAIL: the original does not restore"; exit 1; }

python3 - "$original" "$work/corpus" <<'PY'
import os, struct, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
os.makedirs(out)
data = open(src, "rb").read()
info = zipfile.ZipFile(src).getinfo("database/firebird.fbk")
n, e = struct.unpack("<HH", data[info.header_offset + 26:info.header_offset + 30])
start, size = info.header_offset + 30 + n + e, info.compress_size
for pct in range(5, 100, 5):
    open(os.path.join(out, "cut_%02d.odb" % pct), "wb").write(data[:start + size * pct // 100])
for pct in range(10, 100, 10):
    at = start + size * pct // 100
    open(os.path.join(out, "zeros_%02d.odb" % pct), "wb").write(data[:at] + bytes(64) + data[at + 64:])
PY

"$cli" repair "$work"/corpus/*.odb --out "$work/out" >"$work/repair.log" 2>&1 || true

failed=0
restored=0
for f in "$work"/corpus/*.odb; do
  name=$(basename "$f")
  said=$(grep -F "$f database/firebird.fbk: table T came back" "$work/repair.log" |
         sed -E 's/.* came back with (all its|its first) ([0-9]+) rows?.*/\2/;s/.* came back empty.*/0/' || true)
  if [ -z "$said" ]; then
    echo "--   $name: no backup closed"
    continue
  fi
  restored=$((restored + 1))
  unzip -p "$work/out/VANTRELREP_$name" database/firebird.fbk >"$work/closed.fbk"
  if ! rows_of "$work/closed.fbk" >"$work/closed.rows"; then
    echo "FAIL $name: gbak does not restore it"; failed=$((failed + 1)); continue
  fi
  got=$(wc -l <"$work/closed.rows")
  if [ "$got" -ne "$said" ] || ! cmp -s "$work/closed.rows" <(head -n "$got" "$work/original.rows"); then
    echo "FAIL $name: $got rows restored, the log says $said, or they differ from the original"
    failed=$((failed + 1))
  else
    echo "ok   $name: $got rows, each equal to the original"
  fi
done
echo "$restored restored, $failed failed"
[ "$failed" -eq 0 ] && [ "$restored" -gt 0 ]
