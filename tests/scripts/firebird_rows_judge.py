#!/usr/bin/python3
"""LibreOffice compares the rows of repaired Firebird databases with the original.

    /usr/bin/python3 tests/scripts/firebird_rows_judge.py --cli build/cli/keelmend-cli \\
        --work build/tests/scripts/firebird_rows_judge

1. Makes a Firebird database with headless LibreOffice: several tables with
   many column types (whole numbers, decimals, floating point, dates, times,
   booleans, fixed and varying text, text blobs, NULLs) and a view.
2. Reads every row of every table of it in LibreOffice.
3. Damages its database/firebird.fbk entry: cut at every 5 % of the entry's
   compressed data, and 64 zero bytes written at every 10 %.
4. Repairs all of them with `keelmend-cli repair FILE... --out DIR`.
5. Opens every rebuilt file in LibreOffice and reads every row again.

The bar: every rebuilt file whose log says a backup was closed opens with,
per table, exactly the number of rows the log gives, and every row it shows
equals the original row with the same key, value by value; a table said to
have come back with all its rows holds all of them.

Exit code 0 when the bar is met, 1 when it is not, 77 when LibreOffice (or
Python's uno module) is not installed.
"""

import argparse
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
ENTRY = "database/firebird.fbk"
OUTPUT_PREFIX = "VANTRELREP_"

TABLES = {
    "T": ('CREATE TABLE "T" ("ID" INTEGER NOT NULL PRIMARY KEY, "NAME" VARCHAR(60), '
          '"NOTE" VARCHAR(200))', 300),
    "KINDS": ('CREATE TABLE "KINDS" ("ID" INTEGER NOT NULL PRIMARY KEY, "D" DATE, '
              '"TM" TIME, "TS" TIMESTAMP, "AMOUNT" DECIMAL(12,2), "RATIO" DOUBLE PRECISION, '
              '"BIG" BIGINT, "SMALL" SMALLINT, "FLAG" BOOLEAN, "CODE" CHAR(5))', 150),
    "MEMO": ('CREATE TABLE "MEMO" ("ID" INTEGER NOT NULL PRIMARY KEY, '
             '"TITLE" VARCHAR(40), "BODY" BLOB SUB_TYPE TEXT)', 80),
}
WORDS = ("keel", "mend", "harbour", "rope", "tide", "anchor", "gull", "sail",
         "mast", "deck", "hull", "brine", "compass", "lantern", "oar", "reef")


def words(i, n):
    return " ".join(WORDS[(i * 7 + k * 3) % len(WORDS)] for k in range(n))


def insert_sql(table, i):
    if table == "T":
        return "INSERT INTO \"T\" VALUES (%d, 'T-%s-%04d', '%s #%d')" % (
            i, WORDS[i % 16], i, words(i, 3 + i % 9), i * 7919 % 100003)
    if table == "KINDS":
        if i % 17 == 0:
            return 'INSERT INTO "KINDS" ("ID") VALUES (%d)' % i
        return ("INSERT INTO \"KINDS\" VALUES (%d, DATE '2020-01-01' + %d, TIME '%02d:%02d:%02d', "
                "TIMESTAMP '2021-06-15 08:30:00' + %d, %d.%02d, %r, %d, %d, %s, '%s')" % (
                    i, i * 3, i % 24, i % 60, (i * 7) % 60, i, i * 11, i % 7, i * 1.25 - 40.5,
                    (i - 75) * 1234567891, i - 75, "TRUE" if i % 3 else "FALSE",
                    "C%03d" % i))
    body = (words(i, 12) + "\n") * (1 + i % 40)
    return "INSERT INTO \"MEMO\" VALUES (%d, 'memo %d', '%s')" % (i, i, body)


def make_database(office, session, path):
    source = session.create("com.sun.star.sdb.DatabaseContext").createInstance()
    source.URL = "sdbc:embedded:firebird"
    document = source.DatabaseDocument
    document.storeAsURL(office.file_url(path), ())
    connection = source.getConnection("", "")
    statement = connection.createStatement()
    for table, (ddl, rows) in TABLES.items():
        statement.execute(ddl)
        for i in range(1, rows + 1):
            statement.executeUpdate(insert_sql(table, i))
    statement.execute('CREATE VIEW "LONG_NOTES" AS SELECT "ID", "NOTE" FROM "T" WHERE "ID" > 250')
    if not connection.getAutoCommit():
        connection.commit()
    document.store()  # the embedded database is written now, before the connection closes
    connection.close()
    document.close(True)


def read_rows(office, session, path):
    """{table: {id: (values...)}} as LibreOffice shows them, or an error text."""
    handler = office.RecordingInteractionHandler()
    document = None
    try:
        document = session.desktop.loadComponentFromURL(
            office.file_url(path), "_blank", 0,
            (office.prop("Hidden", True), office.prop("Silent", True),
             office.prop("RepairPackage", False), office.prop("InteractionHandler", handler)))
        connection = document.DataSource.getConnection("", "")
        try:
            return {t: read_table(connection, t) for t in TABLES}
        finally:
            connection.close()
    except Exception as exc:
        return "%s: %s" % (type(exc).__name__, getattr(exc, "Message", exc))
    finally:
        if document is not None:
            try:
                document.close(True)
            except Exception:
                pass


def read_table(connection, table):
    rs = connection.createStatement().executeQuery('SELECT * FROM "%s" ORDER BY "ID"' % table)
    columns = rs.getMetaData().getColumnCount()
    rows = {}
    while rs.next():
        values = []
        for c in range(1, columns + 1):
            value = rs.getString(c)
            values.append(None if rs.wasNull() else value)
        rows[values[0]] = tuple(values)
    return rows


def entry_data_range(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        info = z.getinfo(ENTRY)
    offset = info.header_offset
    name_len, extra_len = struct.unpack("<HH", data[offset + 26:offset + 30])
    start = offset + 30 + name_len + extra_len
    return start, info.compress_size


def damaged_variants(data):
    start, size = entry_data_range(data)
    for pct in range(5, 100, 5):
        yield "cut_%02d" % pct, data[:start + size * pct // 100]
    for pct in range(10, 100, 10):
        at = start + size * pct // 100
        yield "zeros_%02d" % pct, data[:at] + bytes(64) + data[at + 64:]


LINE = re.compile(r"^(\S+) database/firebird\.fbk: table (\S+) came back (with all its (\d+) rows?|"
                  r"with its first (\d+) rows?|empty)")


def logged_rows(log):
    """{file: {table: (rows, all)}} from the repair log."""
    found = {}
    for line in log.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        name = os.path.basename(m.group(1))
        rows = int(m.group(4) or m.group(5) or 0)
        found.setdefault(name, {})[m.group(2)] = (rows, m.group(4) is not None)
    return found


def judge(name, got, expected, reference):
    failures = []
    if isinstance(got, str):
        return ["does not open with its rows: " + got]
    for table, (rows, whole) in expected.items():
        shown = got.get(table, {})
        if len(shown) != rows:
            failures.append("%s: %d rows, the log says %d" % (table, len(shown), rows))
        wrong = [k for k, v in shown.items() if reference[table].get(k) != v]
        if wrong:
            failures.append("%s: rows differ from the original: keys %s" % (table, wrong[:5]))
        if whole and len(shown) != len(reference[table]):
            failures.append("%s: said whole but %d of %d rows" % (
                table, len(shown), len(reference[table])))
    return failures


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True, help="keelmend-cli executable")
    parser.add_argument("--work", required=True, help="scratch folder (emptied)")
    args = parser.parse_args(argv[1:])
    if shutil.which("soffice") is None:
        print("SKIP: LibreOffice is not installed")
        return SKIP
    try:
        sys.path.insert(0, HERE)
        import office_session as office
    except ImportError:
        print("SKIP: python3-uno is not installed")
        return SKIP

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    corpus, out, opened = (os.path.join(work, d) for d in ("corpus", "out", "opened"))
    for d in (corpus, out, opened):
        os.makedirs(d)
    original = os.path.join(work, "firebird_kinds.odb")
    session = office.OfficeSession().start()
    try:
        make_database(office, session, original)
        with open(original, "rb") as f:
            data = f.read()
        copy = os.path.join(opened, "original.odb")
        shutil.copyfile(original, copy)
        reference = read_rows(office, session, copy)
        if isinstance(reference, str) or any(len(reference[t]) != TABLES[t][1] for t in TABLES):
            print("FAIL the original database does not read back: %s" % reference)
            return 1
        files = []
        for label, damaged in damaged_variants(data):
            path = os.path.join(corpus, "firebird_kinds__%s.odb" % label)
            with open(path, "wb") as f:
                f.write(damaged)
            files.append(path)
        done = subprocess.run([args.cli, "repair"] + files + ["--out", out],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        log = done.stdout.decode("utf-8", "replace")
        with open(os.path.join(work, "repair.log"), "w") as f:
            f.write(log)
        said = logged_rows(log)
        failed = 0
        restored = 0
        for path in files:
            name = os.path.basename(path)
            rebuilt = os.path.join(out, OUTPUT_PREFIX + name)
            if name not in said:
                print("--   %-36s no backup closed" % name)
                continue
            restored += 1
            copy = os.path.join(opened, name)
            shutil.copyfile(rebuilt, copy)
            if not session.alive():
                session.stop()
                session = office.OfficeSession().start()
            got = read_rows(office, session, copy)
            failures = judge(name, got, said[name], reference)
            counts = {t: r for t, (r, _) in said[name].items()}
            print("%s %-36s rows %s%s" % ("FAIL" if failures else "ok  ", name, counts,
                                         "".join("\n       - " + x for x in failures)))
            failed += bool(failures)
    finally:
        session.stop()
    print("%d damaged files, %d restored with rows, %d failed" % (len(files), restored, failed))
    return 1 if failed or restored == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
