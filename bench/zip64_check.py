#!/usr/bin/env python3
"""Checks by hand, outside the test suite, that an entry over 4 GiB survives
a repair: builds .odb packages whose database/data entry holds about 4.5 GiB
(Python's zipfile, ZIP64 forced), damages them, repairs each with
keelmend-cli and checks every rebuilt package with `unzip -t` and zipfile's
testzip. Every file it makes is deleted at the end (they take up to 15 GB).

    bench/zip64_check.py [--cli build/cli/keelmend-cli] [--dir /tmp] [--gib 4.5]

The packages:
  deflated-cut     database/data deflated (compressible rows), the central
                   directory cut off: the local ZIP64 sizes alone delimit it;
  deflated-header  the same with database/data's local header destroyed and
                   the directory whole: its central record's ZIP64 sizes
                   bring it back;
  stored-cut       database/data stored, so every entry after it and the
                   directory lie past 4 GiB; the directory cut off.
Exit status 0 when every rebuilt package passes both readers with the
original content.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

MIMETYPE = b"application/vnd.oasis.opendocument.base"
MANIFEST = b"""<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.base"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="database/script" manifest:media-type=""/>
 <manifest:file-entry manifest:full-path="database/properties" manifest:media-type=""/>
 <manifest:file-entry manifest:full-path="database/data" manifest:media-type=""/>
</manifest:manifest>
"""
CONTENT = b"""<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:db="urn:oasis:names:tc:opendocument:xmlns:database:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2"><office:body><office:database><db:data-source><db:connection-resource xlink:href="sdbc:embedded:hsqldb"/></db:data-source></office:database></office:body></office:document-content>
"""
SCRIPT = b"CREATE SCHEMA PUBLIC AUTHORIZATION DBA\nCREATE USER SA PASSWORD \"\"\nGRANT DBA TO SA\nSET WRITE_DELAY 60\n"
PROPERTIES = b"version=1.8.0\nmodified=no\n"
CHUNK = 1 << 20


def data_chunks(size):
    """`size` bytes of rows that compress well (about 3:1) but not to nothing:
    one MiB of rows, each copy numbered at its start."""
    rows = bytearray()
    row = 0
    while len(rows) < CHUNK:
        rows += b"%010d|customer %d|street %d|%08x\n" % (row, row % 977, row % 131, row * 2654435761 & 0xFFFFFFFF)
        row += 1
    rows = bytes(rows[:CHUNK])
    done = 0
    number = 0
    while done < size:
        block = (b"%016d" % number + rows[16:])[: min(CHUNK, size - done)]
        number += 1
        done += len(block)
        yield block


def build(path, size, method):
    """The package; returns database/data's CRC-32."""
    crc = 0
    with zipfile.ZipFile(path, "w", compresslevel=1) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), MIMETYPE, compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/manifest.xml", MANIFEST, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("content.xml", CONTENT, compress_type=zipfile.ZIP_DEFLATED)
        info = zipfile.ZipInfo("database/data", date_time=(2024, 5, 6, 7, 8, 10))
        info.compress_type = method
        with z.open(info, "w", force_zip64=True) as out:
            for block in data_chunks(size):
                crc = zlib.crc32(block, crc)
                out.write(block)
        z.writestr("database/script", SCRIPT, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("database/properties", PROPERTIES, compress_type=zipfile.ZIP_DEFLATED)
    return crc


def directory_start(path):
    with zipfile.ZipFile(path) as z:
        return z.start_dir


def cut_directory(path):
    os.truncate(path, directory_start(path))


def destroy_local_header(path, name):
    with zipfile.ZipFile(path) as z:
        offset = z.getinfo(name).header_offset
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(b"\xa5" * 30)


def run(command, **kw):
    started = time.time()
    r = subprocess.run(command, capture_output=True, text=True, **kw)
    print("  $ %s  (%.0f s, status %d)" % (" ".join(command), time.time() - started, r.returncode))
    return r


def check(rebuilt, want_size, want_crc):
    ok = True
    r = run(["unzip", "-t", rebuilt])
    tail = r.stdout.strip().splitlines()[-1:] if r.stdout else []
    print("    unzip -t:", tail)
    ok &= r.returncode == 0 and "No errors detected" in r.stdout
    with zipfile.ZipFile(rebuilt) as z:
        started = time.time()
        bad = z.testzip()
        print("    zipfile testzip: %s (%.0f s)" % (bad, time.time() - started))
        ok &= bad is None
        names = z.namelist()
        print("    entries:", names)
        ok &= names[0] == "mimetype"
        info = z.getinfo("database/data")
        print("    database/data: %d bytes, %d compressed, CRC %08x, header at %d"
              % (info.file_size, info.compress_size, info.CRC, info.header_offset))
        ok &= info.CRC == want_crc and info.file_size == want_size
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", default="build/cli/keelmend-cli")
    parser.add_argument("--dir", default=tempfile.gettempdir())
    parser.add_argument("--gib", type=float, default=4.5)
    parser.add_argument("--only", nargs="*", help="package names to run (default: all)")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    size = int(args.gib * (1 << 30))
    root = tempfile.mkdtemp(prefix="keelmend-zip64-", dir=args.dir)
    cases = [
        ("deflated-cut", zipfile.ZIP_DEFLATED, cut_directory),
        ("deflated-header", zipfile.ZIP_DEFLATED, lambda p: destroy_local_header(p, "database/data")),
        ("stored-cut", zipfile.ZIP_STORED, cut_directory),
    ]
    results = {}
    built = {}  # method -> (package, CRC): each package is built once and copied per damage
    try:
        for name, method, damage in cases:
            if args.only and name not in args.only:
                continue
            print("%s:" % name)
            if method not in built:
                for package, _ in built.values():
                    os.remove(package)
                built.clear()
                package = os.path.join(root, "built-%d.odb" % method)
                started = time.time()
                built[method] = (package, build(package, size, method))
                print("  built %d bytes in %.0f s" % (os.path.getsize(package), time.time() - started))
            package, crc = built[method]
            source = os.path.join(root, name + ".odb")
            out = os.path.join(root, name + "-out")
            os.makedirs(out)
            shutil.copyfile(package, source)
            damage(source)
            print("  damaged: %d bytes now" % os.path.getsize(source))
            scan = run([cli, "scan", source])
            print("   ", "\n    ".join(scan.stdout.strip().splitlines()))
            repair = run([cli, "repair", source, "--out", out, "--no-media"], env=dict(os.environ, TMPDIR=root))
            print("   ", "\n    ".join((repair.stdout + repair.stderr).strip().splitlines()[-12:]))
            rebuilt = os.path.join(out, "VANTRELREP_" + name + ".odb")
            results[name] = repair.returncode == 0 and os.path.exists(rebuilt) and check(rebuilt, size, crc)
            print("  %s: %s" % (name, "PASS" if results[name] else "FAIL"))
            shutil.rmtree(out)
            os.remove(source)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("all passed" if results and all(results.values()) else "FAILED: %s" % results)
    return 0 if results and all(results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
