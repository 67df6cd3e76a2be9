#!/usr/bin/env python3
"""The ground truth of the row corpus and the row judge's matching, checked.

    python3 tests/corpus/row_corpus_test.py

Runs on the committed databases of tests/data/odb; needs neither LibreOffice
nor the program under test.
"""

import os
import shutil
import sys
import tempfile
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "scripts"))

import hsqldb_rows  # noqa: E402
from make_damage import intact_database, make_row_corpus  # noqa: E402
from make_databases import DEFAULT_OUT  # noqa: E402
from make_row_databases import ENTRY_ORDERS, ROWS, SCRIPT_FIRST, SCRIPT_LAST  # noqa: E402
from libreoffice_row_judge import Comparison, Reference  # noqa: E402


def read(name):
    with open(os.path.join(DEFAULT_OUT, name), "rb") as f:
        return f.read()


class ScriptReading(unittest.TestCase):
    SCRIPT = ('CREATE SCHEMA PUBLIC AUTHORIZATION DBA\n'
              'CREATE CACHED TABLE "Café ""T"""("ID" INTEGER NOT NULL PRIMARY KEY)\n'
              'CREATE MEMORY TABLE "M"("ID" INTEGER NOT NULL PRIMARY KEY,"S" VARCHAR(9))\n'
              'SET TABLE "Café ""T""" INDEX\'728 32 13\'\n'
              'INSERT INTO "M" VALUES(-7,\'ü\')\n'
              'INSERT INTO "M" VALUES(12,NULL)\n')

    def test_tables_roots_and_insert_lines(self):
        schema = hsqldb_rows.Schema(self.SCRIPT)
        self.assertEqual(schema.tables, ['Café "T"', "M"])
        self.assertEqual(schema.roots, {'Café "T"': [728, 32]})
        encoded = self.SCRIPT.encode("utf-8")
        lines = schema.inserts["M"]
        self.assertEqual([i for _, _, i in lines], ["-7", "12"])
        # Byte ranges, not character ranges: "é" and "ü" take two bytes.
        self.assertEqual([encoded[a:b] for a, b, _ in lines],
                         ["INSERT INTO \"M\" VALUES(-7,'ü')\n".encode("utf-8"),
                          b'INSERT INTO "M" VALUES(12,NULL)\n'])

    def test_insert_lines_survive_only_whole(self):
        database = hsqldb_rows.IntactDatabase({"database/script": self.SCRIPT.encode("utf-8")})
        (_, first_end, _), (_, second_end, _) = database.schema.inserts["M"]
        for prefix, ids in ((second_end, ["-7", "12"]), (second_end - 1, ["-7"]),
                            (first_end, ["-7"]), (first_end - 1, [])):
            with self.subTest(prefix=prefix):
                self.assertEqual(database.surviving(0, 0, prefix).get("M", []), ids)


class DataFileReading(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.package = read(SCRIPT_LAST)
        cls.database = intact_database(cls.package)

    def test_every_row_of_every_table_is_found_once(self):
        rows = self.database.all_rows()
        self.assertEqual({t: len(ids) for t, ids in rows.items()}, ROWS)
        for table, ids in rows.items():
            self.assertEqual(ids, [str(i) for i in range(1, ROWS[table] + 1)], table)
        records = sorted(r for rs in self.database.data_rows.values() for r in rs)
        self.assertEqual(records[0][0], hsqldb_rows.FIRST_ROW)
        self.assertLessEqual(records[-1][1], len(self.database.data))

    def test_a_row_survives_when_its_last_byte_does(self):
        for table in ROWS:
            records = self.database.data_rows[table]
            start, end, key = records[len(records) // 2]
            with self.subTest(table=table):
                self.assertIn(key, self.database.surviving(end, 0, 0).get(table, []))
                self.assertNotIn(key, self.database.surviving(end - 1, 0, 0).get(table, []))
                self.assertNotIn(key, self.database.surviving(start + 4, 0, 0).get(table, []))

    def test_a_backup_prefix_keeps_the_rows_of_what_it_inflates_to(self):
        backup = self.database.backup_file
        for cut in (0, 2, len(backup) // 5, len(backup) // 2, len(backup) - 1, len(backup)):
            inflated = len(hsqldb_rows.inflated_prefix(backup[:cut], True))
            with self.subTest(cut=cut):
                self.assertEqual(self.database.surviving(0, cut, 0),
                                 self.database.surviving(inflated, 0, 0))

    def test_a_tree_that_leads_astray_is_refused(self):
        data = self.database.data
        schema = self.database.schema
        for label, damaged in (("root beyond the file", data[:schema.roots["Item"][0] + 8]),
                               ("rows zeroed", data[:64] + bytes(len(data) - 64))):
            with self.subTest(label), self.assertRaises(ValueError):
                hsqldb_rows.row_records(damaged, schema)


class Inflation(unittest.TestCase):
    def test_a_cut_stream_gives_a_true_prefix(self):
        content = b"".join(b"row %05d of the keel\n" % i for i in range(4000))
        raw = zlib.compress(content, 9)
        for zlib_header, stream in ((True, raw), (False, raw[2:-4])):
            for cut in (0, 1, len(stream) // 3, len(stream) - 1, len(stream)):
                got = hsqldb_rows.inflated_prefix(stream[:cut], zlib_header)
                with self.subTest(zlib_header=zlib_header, cut=cut):
                    self.assertEqual(got, content[:len(got)])
                    if cut == len(stream):
                        self.assertEqual(got, content)
            self.assertGreater(len(hsqldb_rows.inflated_prefix(stream[:len(stream) // 3],
                                                               zlib_header)), 0)


class TheTwoEntryOrders(unittest.TestCase):
    def test_same_entries_script_before_and_after_data(self):
        contents = {}
        for name in ENTRY_ORDERS:
            with zipfile.ZipFile(os.path.join(DEFAULT_OUT, name)) as z:
                self.assertIsNone(z.testzip(), name)
                infos = z.infolist()
                self.assertEqual(infos[0].filename, "mimetype")
                self.assertEqual(infos[0].compress_type, zipfile.ZIP_STORED)
                self.assertEqual(infos[-1].filename, "META-INF/manifest.xml")
                order = [i.filename for i in infos]
                contents[name] = {n: z.read(n) for n in order}
            script_first = order.index("database/script") < order.index("database/data")
            self.assertEqual(script_first, name == SCRIPT_FIRST, name)
        self.assertEqual(contents[SCRIPT_FIRST], contents[SCRIPT_LAST])


class RowCorpus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="row-corpus-")
        cls.cases = make_row_corpus(DEFAULT_OUT, cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_every_damage_keeps_a_subset_of_the_rows_and_cuts_keep_more_later(self):
        every = intact_database(read(SCRIPT_LAST)).all_rows()
        last = {}
        for case in self.cases:
            counted = {(t, k) for t, ids in case["surviving"].items() for k in ids}
            with self.subTest(case=case["file"]):
                self.assertLessEqual(counted, {(t, k) for t, ids in every.items() for k in ids})
                if case["expected_rows"]:
                    self.assertEqual(case["surviving"], every)
                if case["damage"].startswith("cut_"):
                    self.assertGreaterEqual(len(counted), last.get(case["original"], 0))
                    last[case["original"]] = len(counted)

    def test_a_cut_inside_data_keeps_its_leading_rows_only(self):
        case = next(c for c in self.cases
                    if c["original"] == SCRIPT_LAST and c["damage"] == "cut_10")
        self.assertIn("database/data", case["lost"])
        self.assertEqual(case["expected_rows"], {})
        items = case["surviving"]["Item"]
        self.assertTrue(0 < len(items) < ROWS["Item"])

    def test_the_same_input_gives_the_same_files(self):
        again = tempfile.mkdtemp(prefix="row-corpus-")
        try:
            make_row_corpus(DEFAULT_OUT, again)
            for case in self.cases:
                with open(os.path.join(self.folder, case["file"]), "rb") as a, \
                        open(os.path.join(again, case["file"]), "rb") as b:
                    self.assertEqual(a.read(), b.read(), case["file"])
        finally:
            shutil.rmtree(again, ignore_errors=True)


class RowMatching(unittest.TestCase):
    REFERENCE = {"T": [("1", "a", None), ("2", "b", "x")], "U": [("1", "a", None)]}

    def test_rows_are_matched_by_table_and_key_or_by_values(self):
        reference = Reference(self.REFERENCE)
        cases = (
            ("the original rows", {"T": [("2", "b", "x")]}, {("T", "2")}, 0, 0),
            ("a changed value", {"T": [("2", "b", "y")]}, set(), 1, 0),
            ("NULL made empty", {"T": [("1", "a", "")]}, set(), 1, 0),
            ("a row under another key", {"T": [("3", "b", "x")]}, set(), 1, 0),
            ("a guessed table", {"Recovered table 1": [("2", "b", "x")]}, {("T", "2")}, 0, 0),
            ("a guessed table, unknown row", {"Recovered table 1": [("9", "b", "x")]},
             set(), 1, 0),
            ("a row twice", {"T": [("1", "a", None), ("1", "a", None)]}, {("T", "1")}, 0, 1),
            ("a row of another table", {"U": [("2", "b", "x")]}, set(), 1, 0),
        )
        for label, tables, recovered, differing, twice in cases:
            with self.subTest(label):
                comparison = Comparison(reference, tables)
                self.assertEqual(comparison.recovered, recovered)
                self.assertEqual(len(comparison.differing), differing)
                self.assertEqual(len(comparison.twice), twice)

    def test_an_unreadable_table_is_reported(self):
        comparison = Comparison(Reference(self.REFERENCE), {"T": None, "U": [("1", "a", None)]})
        self.assertEqual(comparison.unreadable, ["T"])
        self.assertEqual(comparison.recovered, {("U", "1")})


if __name__ == "__main__":
    unittest.main()
