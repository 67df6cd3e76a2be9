#!/usr/bin/python3
"""Writes the small real databases of tests/data/odb with headless LibreOffice.

    /usr/bin/python3 tests/corpus/make_databases.py [OUTDIR]

Every database holds a table "T" (ID, NAME, NOTE) with a known number of rows
of deterministic text; one also holds a second table "U". HSQLDB tables are
CACHED, so that database/data and database/backup carry the rows rather
than database/script. The row counts here are what the damage corpus and the
LibreOffice judge expect back.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
DEFAULT_OUT = os.path.join(SOURCE_DIR, "tests", "data", "odb")

# name -> engine and tables with their row counts
DATABASES = {
    "hsqldb_40.odb": {"engine": "hsqldb", "tables": {"T": 40}},
    "hsqldb_300.odb": {"engine": "hsqldb", "tables": {"T": 300}},
    "hsqldb_two_tables.odb": {"engine": "hsqldb", "tables": {"T": 120, "U": 25}},
    "firebird_40.odb": {"engine": "firebird", "tables": {"T": 40}},
    "firebird_300.odb": {"engine": "firebird", "tables": {"T": 300}},
}

WORDS = ("keel", "mend", "harbour", "rope", "tide", "anchor", "gull", "sail",
         "mast", "deck", "hull", "brine", "compass", "lantern", "oar", "reef")


def row_text(table, i):
    """Deterministic, mildly varied text so the data does not compress to nothing."""
    name = "%s-%s-%04d" % (table, WORDS[i % len(WORDS)], i)
    note = " ".join(WORDS[(i * 7 + k * 3) % len(WORDS)] for k in range(3 + i % 9))
    return name, "%s #%d" % (note, i * 7919 % 100003)


def create_table_sql(engine, table):
    kind = "CACHED TABLE" if engine == "hsqldb" else "TABLE"
    return ('CREATE %s "%s" ("ID" INTEGER NOT NULL PRIMARY KEY, '
            '"NAME" VARCHAR(60), "NOTE" VARCHAR(200))' % (kind, table))


def fill(connection, engine, tables):
    statement = connection.createStatement()
    for table, rows in tables.items():
        statement.execute(create_table_sql(engine, table))
        for i in range(rows):
            name, note = row_text(table, i)
            statement.executeUpdate(
                "INSERT INTO \"%s\" (\"ID\", \"NAME\", \"NOTE\") VALUES (%d, '%s', '%s')"
                % (table, i + 1, name, note))
    if not connection.getAutoCommit():
        connection.commit()


def make_database(session, path, engine, tables):
    from office_session import new_embedded_database
    _, document, connection = new_embedded_database(session, path, engine)
    fill(connection, engine, tables)
    # The embedded database is written into the file by store(); an
    # embedded Firebird database is lost when the connection closes first.
    document.store()
    connection.close()
    document.close(True)


def main(argv):
    out = argv[1] if len(argv) > 1 else DEFAULT_OUT
    os.makedirs(out, exist_ok=True)
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "scripts"))
    from office_session import OfficeSession
    with OfficeSession() as session:
        for name, spec in DATABASES.items():
            make_database(session, os.path.join(out, name), spec["engine"], spec["tables"])
            print("wrote", os.path.join(out, name), os.path.getsize(os.path.join(out, name)), "bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
