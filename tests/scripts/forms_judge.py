#!/usr/bin/python3
"""LibreOffice judges the forms, reports and query of a database whose
descriptor (content.xml) was lost or damaged, or whose database/script was
lost.

    /usr/bin/python3 tests/scripts/forms_judge.py --cli build/cli/keelmend-cli \\
        --work build/tests/scripts/forms_judge

Takes tests/data/odb/hsqldb_forms.odb (two forms, one report that is a text
document, one query) and tests/data/odb/hsqldb_reports.odb (two reports made
with the report builder, one titled in its meta.xml; see
tests/corpus/make_form_databases.py), damages their content.xml (and a form
or a report) in the ways below: lost (also with the manifest), damaged after
its queries, or with local headers destroyed while the central directory
survives; and loses database/script, so that table T is told from its rows
and named after the table the forms and the query name; repairs each file
with `keelmend-cli repair` and opens the rebuilt file (a copy) in headless
LibreOffice. The bar, per case:
  - the file opens as a database without any question;
  - it lists one form per surviving form sub-document and one report per
    surviving report sub-document, under the names expected, and each form
    opens with its form bound to table T and its two controls; each report
    opens, and a report-builder report runs and shows column NAME of all 12
    rows of T;
  - the query of a partly readable descriptor is there and runs (without
    database/script it is there, but the columns it names have plain names);
  - the table's 12 rows are there, in columns ID, NAME, NOTE (without
    database/script: "Column 1", "Column 2", "Column 3").

Exit code 0 when the bar is met, 1 when it is not, 77 when LibreOffice (with
its writer) or Python's uno module is not installed. Without Debian's
libreoffice-report-builder the cases of hsqldb_reports.odb are skipped (and
say so); the others still count.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import threading
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
ODB_DIR = os.path.join(SOURCE_DIR, "tests", "data", "odb")
FORMS_DATABASE = "hsqldb_forms.odb"
REPORTS_DATABASE = "hsqldb_reports.odb"
SKIP = 77
OPEN_TIMEOUT = 120
ROWS = 12
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "corpus"))
from make_databases import row_text  # noqa: E402

# What a report-builder report of hsqldb_reports.odb shows: column NAME of every row.
REPORTED_NAMES = frozenset(row_text("T", i)[0] for i in range(ROWS))
FORM_CONTROLS = 2
COLUMNS = ("ID", "NAME", "NOTE")
PLAIN_COLUMNS = ("Column 1", "Column 2", "Column 3")


def entry_range(data, name):
    """(local header offset, data offset, data end) of an entry of the intact file."""
    import io
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        info = z.getinfo(name)
    start = info.header_offset
    name_len, extra_len = struct.unpack_from("<HH", data, start + 26)
    begin = start + 30 + name_len + extra_len
    return start, begin, begin + info.compress_size


def lose_entry(data, name):
    """Overwrites the entry's header and data: nothing of it can be found."""
    start, _, end = entry_range(data, name)
    return data[:start] + b"\xA5" * (end - start) + data[end:]


def destroy_header(data, name):
    """Overwrites the entry's local header; its data and central record stay."""
    start, begin, _ = entry_range(data, name)
    return data[:start] + b"\xA5" * (begin - start) + data[begin:]


def damage_tail(data, name, count):
    """Zeroes the last `count` bytes of the entry's compressed data: the stream breaks after the queries."""
    _, _, end = entry_range(data, name)
    return data[:end - count] + b"\0" * count + data[end:]


# Expected reports: name -> how many of REPORTED_NAMES the opened report
# shows (0 for a report that is a text document).
TEXT_REPORT = {"Monthly report": 0}
BUILDER_REPORTS = {"Sales report": ROWS, "Name list": ROWS}

# name -> (database, damage, expected forms, expected reports, expected queries)
CASES = {
    "content_lost": (FORMS_DATABASE, lambda d: lose_entry(d, "content.xml"),
                     ["Form 1", "Form 2"], {"Report 1": 0}, []),
    "content_damaged_at_its_end": (FORMS_DATABASE, lambda d: damage_tail(d, "content.xml", 10),
                                   ["Customer list", "Orders entry"], TEXT_REPORT, ["Q_NAMES"]),
    # The central directory still knows where the descriptor and the form are.
    "content_and_form_headers_destroyed": (
        FORMS_DATABASE,
        lambda d: destroy_header(destroy_header(d, "content.xml"), "forms/Obj11/content.xml"),
        ["Customer list", "Orders entry"], TEXT_REPORT, ["Q_NAMES"]),
    "content_and_manifest_lost": (
        FORMS_DATABASE,
        lambda d: lose_entry(lose_entry(d, "content.xml"), "META-INF/manifest.xml"),
        ["Form 1", "Form 2"], {"Report 1": 0}, []),
    "content_and_a_form_lost": (
        FORMS_DATABASE,
        lambda d: lose_entry(lose_entry(d, "content.xml"), "forms/Obj21/content.xml"),
        ["Form 1"], {"Report 1": 0}, []),
    # Table T is told from its rows: its name comes from the forms and the
    # query, its columns' names from nowhere (no part gives their order).
    "script_lost": (FORMS_DATABASE, lambda d: lose_entry(d, "database/script"),
                    ["Customer list", "Orders entry"], TEXT_REPORT, ["Q_NAMES"]),
    # Report-builder reports: reports/Obj11 is "Sales report" (so titled in
    # its meta.xml), reports/Obj21 "Name list" (no title).
    "reports_content_lost": (REPORTS_DATABASE, lambda d: lose_entry(d, "content.xml"),
                             [], {"Sales report": ROWS, "Report 1": ROWS}, []),
    "reports_content_damaged_at_its_end": (
        REPORTS_DATABASE, lambda d: damage_tail(d, "content.xml", 10),
        [], {"Sales report": ROWS, "Name list": ROWS}, []),
    "reports_content_and_manifest_lost": (
        REPORTS_DATABASE,
        lambda d: lose_entry(lose_entry(d, "content.xml"), "META-INF/manifest.xml"),
        [], {"Sales report": ROWS, "Report 1": ROWS}, []),
    "reports_content_and_a_report_lost": (
        REPORTS_DATABASE,
        lambda d: lose_entry(lose_entry(d, "content.xml"), "reports/Obj11/content.xml"),
        [], {"Report 1": ROWS}, []),
    "reports_content_header_destroyed": (REPORTS_DATABASE,
                                         lambda d: destroy_header(d, "content.xml"),
                                         [], BUILDER_REPORTS, []),
}
# Cases whose table comes back with plain column names.
PLAIN_COLUMN_CASES = {"script_lost"}


def load_office():
    if shutil.which("soffice") is None:
        return None
    try:
        import office_session
    except ImportError:
        return None
    return office_session


def installed(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL
                          ).stdout.decode().startswith("install ok installed")


def close_sub_document(collection, name):
    """An embedded document is closed through its definition."""
    import uno
    command = uno.createUnoStruct("com.sun.star.ucb.Command")
    command.Name = "close"
    collection.getByName(name).execute(command, 0, None)


def report_text(component):
    """Every text of an opened report: its body and the cells of its tables."""
    texts = [component.getText().getString()]
    tables = component.getTextTables()
    for table_name in tables.getElementNames():
        table = tables.getByName(table_name)
        texts.extend(table.getCellByName(cell).getString() for cell in table.getCellNames())
    return texts


def open_report(office, document, name, connection):
    """How many of REPORTED_NAMES the report `name` shows when opened.

    A report that is a text document opens as itself; a report-builder report
    runs against `connection` and opens as a new text document, which is
    closed here.
    """
    prop = office.prop
    report = document.ReportDocuments.loadComponentFromURL(
        name, "_blank", 0, (prop("Hidden", True), prop("ActiveConnection", connection)))
    if report is None:
        raise RuntimeError("report %s did not open" % name)
    shown = len(REPORTED_NAMES.intersection(report_text(report)))
    definition = document.ReportDocuments.getByName(name)
    if definition.getComponent() is None:
        report.close(True)  # the output of a report-builder report
    else:
        close_sub_document(document.ReportDocuments, name)
    return shown


def inspect(office, session, path):
    """What LibreOffice shows of the database at `path`: a dict, or raises."""
    prop = office.prop
    handler = office.RecordingInteractionHandler()
    seen = {"forms": {}, "reports": {}, "queries": {}, "rows": None, "columns": None,
            "requests": []}
    document = session.desktop.loadComponentFromURL(
        office.file_url(path), "_blank", 0,
        (prop("Hidden", True), prop("Silent", True), prop("RepairPackage", False),
         prop("InteractionHandler", handler)))
    try:
        for name in document.FormDocuments.getElementNames():
            form = document.FormDocuments.loadComponentFromURL(
                name, "_blank", 0, (prop("Hidden", True),))
            forms = form.getDrawPage().getForms()
            bound = [forms.getByIndex(i) for i in range(forms.getCount())]
            seen["forms"][name] = [(f.Command, f.getCount()) for f in bound]
            close_sub_document(document.FormDocuments, name)
        connection = document.DataSource.getConnection("", "")
        try:
            for name in document.ReportDocuments.getElementNames():
                seen["reports"][name] = open_report(office, document, name, connection)
            queries = document.DataSource.getQueryDefinitions()
            for name in queries.getElementNames():
                command = queries.getByName(name).Command
                try:
                    rs = connection.createStatement().executeQuery(command)
                except Exception:
                    seen["queries"][name] = None  # listed, but does not run
                    continue
                count = 0
                while rs.next():
                    count += 1
                seen["queries"][name] = count
            seen["columns"] = tuple(
                connection.getTables().getByName("T").getColumns().getElementNames())
            rs = connection.createStatement().executeQuery('SELECT COUNT(*) FROM "T"')
            rs.next()
            seen["rows"] = rs.getLong(1)
        finally:
            connection.close()
    finally:
        document.close(True)
    seen["requests"] = list(handler.requests)
    return seen


def verdict(seen, forms, reports, queries, plain_columns):
    failures = []
    if seen["requests"]:
        failures.append("LibreOffice asked: " + "; ".join(seen["requests"]))
    if sorted(seen["forms"]) != sorted(forms):
        failures.append("forms %s, expected %s" % (sorted(seen["forms"]), sorted(forms)))
    for name, bound in seen["forms"].items():
        if bound != [("T", FORM_CONTROLS)]:
            failures.append("form %s shows %s, expected [('T', %d)]" % (name, bound, FORM_CONTROLS))
    if sorted(seen["reports"]) != sorted(reports):
        failures.append("reports %s, expected %s" % (sorted(seen["reports"]), sorted(reports)))
    for name, shown in seen["reports"].items():
        if name in reports and shown != reports[name]:
            failures.append("report %s shows %d of the %d names of T, expected %d"
                            % (name, shown, ROWS, reports[name]))
    if sorted(seen["queries"]) != sorted(queries):
        failures.append("queries %s, expected %s" % (sorted(seen["queries"]), sorted(queries)))
    for name, count in seen["queries"].items():
        if count is None and not plain_columns:
            failures.append("query %s does not run" % name)
    columns = PLAIN_COLUMNS if plain_columns else COLUMNS
    if seen["columns"] != columns:
        failures.append("table T has columns %s, expected %s" % (seen["columns"], columns))
    if seen["rows"] != ROWS:
        failures.append("table T has %s rows, expected %d" % (seen["rows"], ROWS))
    return failures


def judge(office, rebuilt, opened, expected, plain_columns):
    """Failures of the rebuilt file (opened as a copy at `opened`), and what was seen."""
    forms, reports, queries = expected
    shutil.copyfile(rebuilt, opened)
    # One office per file: a damaged file must not spoil the next one.
    session = office.OfficeSession().start()
    watchdog = threading.Timer(OPEN_TIMEOUT, session.kill)
    watchdog.start()
    try:
        seen = inspect(office, session, opened)
        return verdict(seen, forms, reports, queries, plain_columns), seen
    except Exception as exc:
        return ["%s: %s" % (type(exc).__name__, getattr(exc, "Message", exc))], None
    finally:
        watchdog.cancel()
        session.stop()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True, help="keelmend-cli executable")
    parser.add_argument("--work", required=True, help="scratch folder (emptied)")
    args = parser.parse_args(argv[1:])
    office = load_office()
    if office is None or not installed("libreoffice-writer"):
        print("LibreOffice with its writer, or python3-uno, is not installed: skipped")
        return SKIP
    cases = dict(CASES)
    if not installed("libreoffice-report-builder"):
        for name in [n for n, case in cases.items() if case[0] == REPORTS_DATABASE]:
            print("skip %s: libreoffice-report-builder is not installed" % name)
            del cases[name]

    shutil.rmtree(args.work, ignore_errors=True)
    damaged_dir = os.path.join(args.work, "damaged")
    out = os.path.join(args.work, "repaired")
    opened_dir = os.path.join(args.work, "opened")
    for d in (damaged_dir, out, opened_dir):
        os.makedirs(d)
    originals = {}
    files = []
    for name, (database, damage, _, _, _) in cases.items():
        if database not in originals:
            with open(os.path.join(ODB_DIR, database), "rb") as f:
                originals[database] = f.read()
        path = os.path.join(damaged_dir, name + ".odb")
        with open(path, "wb") as f:
            f.write(damage(originals[database]))
        files.append(path)
    done = subprocess.run([args.cli, "repair"] + files + ["--out", out],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    print(done.stdout.decode("utf-8", "replace"))

    failed = False
    for name, (_, _, forms, reports, queries) in cases.items():
        rebuilt = os.path.join(out, "VANTRELREP_" + name + ".odb")
        if not os.path.isfile(rebuilt):
            print("FAIL %s: no rebuilt file" % name)
            failed = True
            continue
        failures, seen = judge(office, rebuilt, os.path.join(opened_dir, name + ".odb"),
                               (forms, reports, queries), name in PLAIN_COLUMN_CASES)
        print("%s %s: %s" % ("FAIL" if failures else "ok", name, "; ".join(failures) or seen))
        failed = failed or bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
