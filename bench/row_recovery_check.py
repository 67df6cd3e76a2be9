#!/usr/bin/env python3
"""Checks by hand, outside the test suite, that the row recovery keeps to its
memory on a database of about a gigabyte of small rows: builds an .odb whose
database/data holds three cached tables of 8,388,607 rows each (two of one
layout, so that only their index trees tell whose rows are whose, and one
whose foreign key refers to the first, its last sixth to keys that do not
exist), cuts the package inside database/data, repairs it with
keelmend-cli under /usr/bin/time and checks the rows counted and the peak.

    bench/row_recovery_check.py [--cli build/cli/keelmend-cli] [--dir /tmp]
                                [--deleted] [--rows-log2 23]

--deleted marks the data file as holding deleted rows: then every row is
taken from the index trees. Every file made is deleted at the end (about
5 GB at the default size). Exit status 0 when the counts are as expected and
the peak is at most 64 MiB.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

MIMETYPE = b"application/vnd.oasis.opendocument.base"
CONTENT = b"""<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:db="urn:oasis:names:tc:opendocument:xmlns:database:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2"><office:body><office:database><db:data-source><db:connection-resource xlink:href="sdbc:embedded:hsqldb"/></db:data-source></office:database></office:body></office:document-content>
"""
PROPERTIES = b"version=1.8.0\nmodified=no\nhsqldb.cache_version=1.7.0\n"
HEADER = 32


def node(i, n, base, size):
    """The AVL node of the i-th row (1-based) of a perfectly balanced tree
    over n = 2^k - 1 rows laid out in key order: balance, left, right and
    parent as file positions (0 for none)."""
    pos = lambda j: base + (j - 1) * size  # noqa: E731
    low = i & -i
    left = pos(i - low // 2) if low > 1 else 0
    right = pos(i + low // 2) if low > 1 else 0
    parent = i - low if i & (2 * low) else i + low
    return struct.pack(">iiii", 0, left, right, pos(parent) if parent <= n else 0)


def table_rows(out, n, base, size, indexes, second):
    """Writes n rows of (K INTEGER, second(K) INTEGER) with `indexes` nodes."""
    pad = b"\0" * (size - 4 - 16 * indexes - 10)
    chunk = bytearray()
    for i in range(1, n + 1):
        nd = node(i, n, base, size)
        chunk += struct.pack(">i", size) + nd * indexes + b"\1" + struct.pack(">i", i) + b"\1" + \
            struct.pack(">i", second(i)) + pad
        if len(chunk) >= 1 << 22:
            out.write(bytes(chunk))
            chunk.clear()
    out.write(bytes(chunk))


def build(directory, log2, deleted):
    n = (1 << log2) - 1
    root = 1 << (log2 - 1)
    p_base, q_base = HEADER, HEADER + n * 32
    c_base = q_base + n * 32
    end = c_base + n * 48
    data = os.path.join(directory, "data")
    with open(data, "wb") as out:
        out.write(struct.pack(">iqq", 0, 8 if deleted else 0, end) + b"\0" * 12)
        table_rows(out, n, p_base, 32, 1, lambda i: i * 7)
        table_rows(out, n, q_base, 32, 1, lambda i: i * 7)
        # From row n * 5 // 6 on, C's rows refer past P's last key.
        table_rows(out, n, c_base, 48, 2, lambda i: i + n - n * 5 // 6)
    at = lambda base, size: base + (root - 1) * size  # noqa: E731
    script = (
        "CREATE SCHEMA PUBLIC AUTHORIZATION DBA\n"
        'CREATE CACHED TABLE "P"("K" INTEGER NOT NULL PRIMARY KEY,"N" INTEGER)\n'
        'CREATE CACHED TABLE "Q"("K" INTEGER NOT NULL PRIMARY KEY,"N" INTEGER)\n'
        'CREATE CACHED TABLE "C"("K" INTEGER NOT NULL PRIMARY KEY,"P" INTEGER,'
        'CONSTRAINT "FK_P" FOREIGN KEY("P") REFERENCES "P"("K"))\n'
        f"SET TABLE \"P\" INDEX'{at(p_base, 32)} 0'\n"
        f"SET TABLE \"Q\" INDEX'{at(q_base, 32)} 0'\n"
        f"SET TABLE \"C\" INDEX'{at(c_base, 48)} {at(c_base, 48)} 0'\n"
        'CREATE USER SA PASSWORD ""\nGRANT DBA TO SA\nSET WRITE_DELAY 60\n'
    ).encode()
    package = os.path.join(directory, "rows.odb")
    with zipfile.ZipFile(package, "w", compresslevel=1) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), MIMETYPE)
        for name, body in (("content.xml", CONTENT), ("database/script", script),
                           ("database/properties", PROPERTIES)):
            z.writestr(name, body, zipfile.ZIP_DEFLATED)
        info = zipfile.ZipInfo("database/data")
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(data, "rb") as src, z.open(info, "w") as dst:
            shutil.copyfileobj(src, dst, 1 << 22)
    os.remove(data)
    # Cut inside the last table's rows: the central directory and the end of
    # database/data are lost.
    size = os.path.getsize(package)
    with open(package, "r+b") as f:
        f.truncate(size - size // 50)
    return package, n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default="build/cli/keelmend-cli")
    ap.add_argument("--dir", default=tempfile.gettempdir())
    ap.add_argument("--deleted", action="store_true")
    ap.add_argument("--rows-log2", type=int, default=23)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="keelmend-rows-", dir=args.dir)
    try:
        started = time.time()
        package, n = build(work, args.rows_log2, args.deleted)
        print(f"built {os.path.getsize(package):,} bytes, {3 * n:,} rows, in {time.time() - started:.0f} s")
        started = time.time()
        run = subprocess.run(["/usr/bin/time", "-v", args.cli, "repair", package, "--out",
                              os.path.join(work, "out"), "--no-media"],
                             capture_output=True, text=True)
        print(f"repair: exit {run.returncode}, {time.time() - started:.0f} s")
        print(run.stdout[-3000:])
        peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1)) / 1024
        print(f"peak {peak:.1f} MiB")
        counts = {t: int(c.replace(",", "")) for c, t in
                  re.findall(r"([\d,]+) rows of table \"(\w+)\" recovered", run.stdout)}
        ok = counts.get("P") == n and counts.get("Q") == n and 0 < counts.get("C", 0) < n
        found = re.search(r"([\d,]+) rows of table \"C\" refer to rows of table \"P\"", run.stdout)
        dangling = int(found.group(1).replace(",", "")) if found else 0
        # Without deleted rows C's rows come back as a prefix of the table.
        expected = counts.get("C", 0) - n * 5 // 6
        ok = ok and (dangling == expected if not args.deleted else dangling > 0)
        print(f"dangling references {dangling:,}")
        ok = ok and peak <= 64
        print("PASS" if ok else "FAIL", counts)
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
