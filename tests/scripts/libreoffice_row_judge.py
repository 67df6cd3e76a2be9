#!/usr/bin/python3
"""LibreOffice reads back every row of repaired HSQLDB databases.

    /usr/bin/python3 tests/scripts/libreoffice_row_judge.py --cli build/cli/keelmend-cli \\
        --work build/tests/scripts/libreoffice_row_judge [--min-share 95]

1. Makes the row corpus (`make_damage.py --rows`): the row-rich databases of
   tests/data/odb cut at every 5 % and with zeroed blocks inside
   database/data, database/backup and database/script, each with the rows
   that survive whole in it; the intact originals are judged as well.
2. Reads every row of every table of a copy of each original in headless
   LibreOffice: the reference values (getString, getBytes for columns of
   a binary type).
3. Repairs the corpus with `keelmend-cli repair FILE... --out DIR` (or with
   --repair-cmd, a stand-in taking the same arguments).
4. Opens a copy of every rebuilt file (package repair off) and reads every
   row of every table.

A rebuilt row is matched to the original row of its table with the same
first column; in a table the original does not name (a table rebuilt under
a guessed name) to the original row with all the same values. The bar:
  - every rebuilt file is a valid package that opens as a database without
    a question and without killing the office;
  - no row has a value that differs from the original row, and no row comes
    back twice;
  - a case whose script and data or backup survived intact (it opens with
    all its rows without any row recovery) opens with all of them;
  - an intact original comes back with the same entries and all its rows;
  - of the rows that survive whole in the damaged files, at least
    --min-share percent come back over the whole corpus (0 switches this
    check off).

Exit code 0 when the bar is met, 1 when it is not, 77 when LibreOffice (or
Python's uno module) is not installed.
"""

import argparse
import json
import os
import shlex
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "corpus"))
from make_databases import DEFAULT_OUT  # noqa: E402
from make_damage import intact_database, make_row_corpus  # noqa: E402
from make_row_databases import ENTRY_ORDERS, ROWS  # noqa: E402
from libreoffice_judge import (OUTPUT_PREFIX, SKIP, Judge, content_differences,  # noqa: E402
                               load_office, package_faults, run_repair)

DEFAULT_MIN_SHARE = 95.0
SHOWN_DIFFERENCES = 3  # differing rows printed per case


class Reference:
    """The rows of an intact database, by table and first column and by value."""

    def __init__(self, tables):
        self.rows = {t: {row[0]: row for row in rows} for t, rows in tables.items()}
        self.by_values = {}
        for table, rows in self.rows.items():
            for key, row in rows.items():
                self.by_values.setdefault(row, (table, key))

    def keys(self):
        return {(t, k) for t, rows in self.rows.items() for k in rows}


class Comparison:
    """How the rows LibreOffice reads from a rebuilt file match the original's."""

    def __init__(self, reference, tables):
        self.recovered = set()     # (table, first column) of rows equal to the original
        self.differing = []        # descriptions of rows that match no original row
        self.twice = []            # rows that came back more than once
        self.unreadable = []       # tables whose rows LibreOffice could not read
        for table, rows in sorted(tables.items()):
            if rows is None:
                self.unreadable.append(table)
                continue
            for row in rows:
                self._match(reference, table, row)

    def _match(self, reference, table, row):
        if table in reference.rows:
            original = reference.rows[table].get(row[0])
            key = (table, row[0]) if original == row else None
        else:
            original = None
            key = reference.by_values.get(row)
        if key is None:
            self.differing.append("%s %s" % (table, _difference(row, original)))
        elif key in self.recovered:
            self.twice.append("%s %s" % key)
        else:
            self.recovered.add(key)


def _difference(row, original):
    """The columns in which a row differs from its original, or the row itself."""
    if original is None:
        return "%s, no original row has these values" % _short(row)
    if len(row) != len(original):
        return "%s has %d columns, the original %d" % (_short(row), len(row), len(original))
    return "%s: %s" % (row[0], ", ".join(
        "column %d %s, originally %s" % (k + 1, _short(a, 60), _short(b, 60))
        for k, (a, b) in enumerate(zip(row, original)) if a != b))


def _short(row, width=160):
    text = repr(row)
    return text if len(text) <= width else text[:width] + "...)"


def read_reference(judge, office, source, folder):
    """original -> Reference, read by LibreOffice from a copy of each original.

    Raises RuntimeError when LibreOffice's rows and the files' own rows
    disagree: the ground truth would not hold.
    """
    os.makedirs(folder, exist_ok=True)
    references = {}
    for original in ENTRY_ORDERS:
        copy = os.path.join(folder, original)
        shutil.copyfile(os.path.join(source, original), copy)
        result = judge.run(office.open_and_read, copy)
        if not result.connected or any(rows is None for rows in result.tables.values()):
            raise RuntimeError("%s: LibreOffice cannot read it: %s" % (original, result.error))
        reference = Reference(result.tables)
        with open(os.path.join(source, original), "rb") as f:
            truth = intact_database(f.read()).all_rows()
        if reference.keys() != {(t, k) for t, ids in truth.items() for k in ids}:
            raise RuntimeError("%s: the rows LibreOffice reads are not the rows in its files"
                               % original)
        references[original] = reference
    return references


def intact_cases(source, folder, references):
    os.makedirs(folder, exist_ok=True)
    cases = []
    for original in ENTRY_ORDERS:
        shutil.copyfile(os.path.join(source, original), os.path.join(folder, original))
        every = {}
        for table, key in references[original].keys():
            every.setdefault(table, []).append(key)
        cases.append({"file": original, "original": original, "damage": "intact",
                      "expected_rows": dict(ROWS), "surviving": every})
    return cases


def judge_case(judge, office, case, rebuilt, original, reference):
    """Returns (failures, comparison or None, note)."""
    if not os.path.isfile(rebuilt):
        return ["no rebuilt file"], None, ""
    failures = package_faults(rebuilt)
    if case["damage"] == "intact" and not failures:
        failures += ["intact file: " + d for d in content_differences(original, rebuilt)]
    # LibreOffice writes an embedded HSQLDB database back into the file it
    # opened; it gets a copy, and the rebuilt file stays as the repair wrote it.
    opened = os.path.join(os.path.dirname(os.path.dirname(rebuilt)), "opened",
                          os.path.basename(rebuilt))
    os.makedirs(os.path.dirname(opened), exist_ok=True)
    shutil.copyfile(rebuilt, opened)
    result = judge.run(office.open_and_read, opened)
    if result.crashed:
        failures.append("LibreOffice died opening it")
    if not result.opened:
        failures.append("does not open as a database: " + result.error)
    if result.requests:
        failures.append("LibreOffice asked: " + "; ".join(result.requests))
    comparison = Comparison(reference, result.tables)
    failures += ["table %s cannot be read" % t for t in comparison.unreadable]
    if comparison.differing:
        failures.append("%d rows differ from every original row: %s" % (
            len(comparison.differing), " | ".join(comparison.differing[:SHOWN_DIFFERENCES])))
    if comparison.twice:
        failures.append("rows back more than once: " + ", ".join(comparison.twice[:10]))
    if case["expected_rows"]:
        missing = reference.keys() - comparison.recovered
        if missing:
            failures.append("%d rows fewer than without row recovery (all %d come back "
                            "today)" % (len(missing), len(reference.keys())))
    note = "tables %s" % sorted(result.tables) if result.connected else (
        "no connection (%s)" % result.error)
    return failures, comparison, note


class Totals:
    def __init__(self):
        self.cases = 0
        self.intact_rows = 0       # rows of the intact databases, summed over the cases
        self.surviving = 0         # rows whole in the damaged files
        self.recovered = 0         # of those, rows back with their original values
        self.beyond = 0            # rows back with their values that were not counted whole

    def add(self, case, reference, comparison):
        surviving = {(t, k) for t, ids in case["surviving"].items() for k in ids}
        back = comparison.recovered if comparison else set()
        self.cases += 1
        self.intact_rows += len(reference.keys())
        self.surviving += len(surviving)
        self.recovered += len(back & surviving)
        self.beyond += len(back - surviving)
        return "rows %d/%d of those whole (+%d), %d in the original" % (
            len(back & surviving), len(surviving), len(back - surviving), len(reference.keys()))

    def share(self):
        return 100.0 * self.recovered / self.surviving if self.surviving else 100.0

    def summary(self):
        return ("rows recovered %d / rows surviving whole %d / rows in the intact databases "
                "%d (%d cases); share %.1f %%; %d rows back beyond those counted whole"
                % (self.recovered, self.surviving, self.intact_rows, self.cases, self.share(),
                   self.beyond))


def main(argv):
    parser = argparse.ArgumentParser(description="LibreOffice reads back every repaired row")
    parser.add_argument("--cli", help="keelmend-cli executable")
    parser.add_argument("--repair-cmd", help="stand-in repair command (split like a shell)")
    parser.add_argument("--work", required=True, help="scratch folder (emptied)")
    parser.add_argument("--source", default=DEFAULT_OUT, help="folder of the original databases")
    parser.add_argument("--min-share", type=float, default=DEFAULT_MIN_SHARE,
                        help="least percentage of the rows surviving whole that must come back "
                             "(0: report only; default %(default)s)")
    parser.add_argument("--only", help="judge only cases whose file name contains this")
    args = parser.parse_args(argv[1:])

    office = load_office()
    if office is None:
        print("SKIP: headless LibreOffice with python3-uno is not installed")
        return SKIP
    if args.repair_cmd:
        command = shlex.split(args.repair_cmd)
    elif args.cli:
        command = [args.cli]
    else:
        parser.error("--cli or --repair-cmd is required")

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    corpus, intact, out, ref = (os.path.join(work, d)
                                for d in ("corpus", "intact", "out", "reference"))
    judge = Judge(office, fresh_process=False)
    started = time.monotonic()
    failed = []
    totals = Totals()
    report = []
    try:
        references = read_reference(judge, office, args.source, ref)
    except RuntimeError as exc:
        judge.close()
        print("FAIL: no reference rows: %s" % exc)
        return 1
    try:
        cases = make_row_corpus(args.source, corpus) + intact_cases(args.source, intact,
                                                                     references)
        if args.only:
            cases = [c for c in cases if args.only in c["file"]]
        files = [os.path.join(intact if c["damage"] == "intact" else corpus, c["file"])
                 for c in cases]
        rc, log = run_repair(command, files, out)
        with open(os.path.join(work, "repair.log"), "w") as f:
            f.write(log)
        if rc != 0:
            failed.append(("(repair command)", ["exit code %d; see %s" % (rc, f.name)]))
        for case in cases:
            reference = references[case["original"]]
            failures, comparison, note = judge_case(
                judge, office, case, os.path.join(out, OUTPUT_PREFIX + case["file"]),
                os.path.join(args.source, case["original"]), reference)
            counts = totals.add(case, reference, comparison)
            report.append(dict(case, failures=failures, note=note, counts=counts))
            print("%s %-52s %s%s" % ("FAIL" if failures else "ok  ", case["file"], counts,
                                     "".join("\n       - " + x for x in failures)))
            if failures:
                failed.append((case["file"], failures))
    finally:
        judge.close()
    with open(os.path.join(work, "verdicts.json"), "w") as f:
        json.dump(report, f, indent=1, sort_keys=True)

    print("%d files judged in %.0f s; %d failed" % (len(cases), time.monotonic() - started,
                                                    len(failed)))
    print(totals.summary())
    if args.min_share > 0 and totals.share() < args.min_share:
        print("FAIL: %.1f %% of the rows surviving whole came back, below %.1f %%"
              % (totals.share(), args.min_share))
        failed.append(("(share)", []))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
