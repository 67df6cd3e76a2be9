"""Where the rows of an embedded HSQLDB 1.8 database lie, read from its own files.

A reader of the intact database, independent of the program under test,
for the ground truth of the damage corpus: which rows survive whole when
database/data, database/backup or database/script is cut or damaged.

- database/script: `CREATE ... TABLE "T"(...)` names the tables,
  `SET TABLE "T" INDEX'r1 ... rn next'` gives the root of each index in the
  data file (one per index, then the next identity value), and
  `INSERT INTO "T" VALUES(...)` lines hold the rows of MEMORY tables.
- database/data: from position 32 on, one record per row: its size (4-byte
  big-endian, padding included), one AVL node per index of its table
  (balance, left, right, parent: four 4-byte ints, 0 meaning none), then the
  columns. Walking the tree of the first index from its root finds every
  row of the table; the first column (an INTEGER primary key throughout the
  corpus: a byte 1 then 4 bytes) names the row.
- database/backup: a zlib stream of the data file as of the last checkpoint.

Rows are named (table, id), id being the first column's value as text, the
way LibreOffice's getString gives it.
"""

import re
import struct
import zlib

CREATE_TABLE = re.compile(r'^CREATE (?:CACHED |MEMORY |TEXT |)TABLE "((?:[^"]|"")+)"')
INDEX_ROOTS = re.compile(r'^SET TABLE "((?:[^"]|"")+)" INDEX\s*\'([-0-9 ]*)\'$')
INSERT = re.compile(r'^INSERT INTO "((?:[^"]|"")+)" VALUES\((-?[0-9]+)[,)]')
NODE_SIZE = 16
FIRST_ROW = 32


class Schema:
    """What database/script says about the tables and their rows."""

    def __init__(self, script_text):
        self.tables = []         # in declaration order
        self.roots = {}          # table -> [root position of each index]
        self.inserts = {}        # table -> [(start, end, id)] byte ranges of INSERT lines
        offset = 0
        for line in script_text.encode("utf-8").split(b"\n"):
            end = offset + len(line) + 1
            self._line(line.decode("utf-8"), offset, end)
            offset = end

    def _line(self, text, start, end):
        text = text.rstrip("\r")
        match = CREATE_TABLE.match(text)
        if match:
            self.tables.append(_name(match.group(1)))
            return
        match = INDEX_ROOTS.match(text)
        if match:
            numbers = [int(n) for n in match.group(2).split()]
            self.roots[_name(match.group(1))] = numbers[:-1]
            return
        match = INSERT.match(text)
        if match:
            self.inserts.setdefault(_name(match.group(1)), []).append(
                (start, end, match.group(2)))


def _name(quoted):
    return quoted.replace('""', '"')


def row_records(data, schema, scale=1):
    """table -> sorted [(start, end, id)] of every row record in a data file.

    Raises ValueError when the file does not hold the trees the script
    names (a reader that guesses would make a wrong ground truth).
    """
    records = {}
    for table, roots in schema.roots.items():
        if not roots or roots[0] == 0:
            continue
        found = []
        stack = [roots[0] * scale]
        seen = set()
        while stack:
            pos = stack.pop()
            if pos in seen or pos < FIRST_ROW or pos + 4 > len(data):
                raise ValueError("%s: bad node position %d" % (table, pos))
            seen.add(pos)
            size = struct.unpack_from(">i", data, pos)[0]
            field = pos + 4 + NODE_SIZE * len(roots)
            if size < field - pos + 5 or pos + size > len(data) or data[field] != 1:
                raise ValueError("%s: bad row at %d" % (table, pos))
            _, left, right, _ = struct.unpack_from(">4i", data, pos + 4)
            found.append((pos, pos + size, str(struct.unpack_from(">i", data, field + 1)[0])))
            stack += [p * scale for p in (left, right) if p != 0]
        records[table] = sorted(found)
    _check_disjoint(records)
    return records


def _check_disjoint(records):
    spans = sorted(r[:2] for rows in records.values() for r in rows)
    for (_, end), (start, _) in zip(spans, spans[1:]):
        if start < end:
            raise ValueError("row records overlap at %d" % start)


def inflated_prefix(raw, zlib_header):
    """What inflates from the start of a cut deflate (or zlib) stream."""
    inflater = zlib.decompressobj(zlib.MAX_WBITS if zlib_header else -zlib.MAX_WBITS)
    try:
        return inflater.decompress(raw)
    except zlib.error:
        # A damaged stream: keep what came out before the fault, bit by bit
        # slower but exact.
        out = bytearray()
        inflater = zlib.decompressobj(zlib.MAX_WBITS if zlib_header else -zlib.MAX_WBITS)
        for k in range(len(raw)):
            try:
                out += inflater.decompress(raw[k:k + 1])
            except zlib.error:
                break
        return bytes(out)


class IntactDatabase:
    """The HSQLDB files of an intact package and where their rows lie."""

    def __init__(self, files):
        self.script = files["database/script"]
        self.schema = Schema(self.script.decode("utf-8"))
        scale = _scale(files.get("database/properties", b""))
        self.data = files.get("database/data", b"")
        self.data_rows = row_records(self.data, self.schema, scale) if self.data else {}
        backup = files.get("database/backup")
        self.backup_file = backup or b""
        if backup is None:
            self.backup_rows = {}
        else:
            inflated = zlib.decompress(backup)
            self.backup_rows = (self.data_rows if inflated == self.data
                                else row_records(inflated, self.schema, scale))

    def all_rows(self):
        return self.surviving(len(self.data), len(self.backup_file), len(self.script))

    def surviving(self, data_prefix, backup_prefix, script_prefix):
        """table -> sorted ids of rows whole in the given prefix lengths.

        data_prefix and script_prefix count bytes of the data and script
        files; backup_prefix counts bytes of the (zlib) backup file.
        """
        backup_bytes = len(inflated_prefix(self.backup_file[:backup_prefix], True))
        rows = {}
        for source, limit in ((self.data_rows, data_prefix), (self.backup_rows, backup_bytes),
                              (self.schema.inserts, script_prefix)):
            for table, records in source.items():
                rows.setdefault(table, set()).update(i for _, end, i in records if end <= limit)
        return {t: sorted(ids, key=int) for t, ids in rows.items() if ids}


def _scale(properties):
    match = re.search(rb"^hsqldb\.cache_file_scale=(\d+)", properties, re.M)
    return int(match.group(1)) if match else 1
