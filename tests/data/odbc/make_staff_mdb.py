#!/usr/bin/env python3
"""Writes staff.mdb: a small Access 97 (Jet 3) file for the ODBC tests.

No Access writer is packaged for Debian, so the file is laid out here from the Jet 3 page
format described in the notes of Debian's libmdb3 package (HACKING.md): a header page, the
MSysObjects catalog at page 2, and two user tables, each with a definition page, one data page
and its page usage map. The tests check it against mdb-tables and mdb-export.

    python3 make_staff_mdb.py staff.mdb
"""

import struct
import sys

PAGE = 2048
CODE_PAGE = 1252

# Column types of the format.
BOOL, INT, LONG, DOUBLE, DATETIME, TEXT, OLE = 0x01, 0x03, 0x04, 0x07, 0x08, 0x0A, 0x0B
FIXED_SIZE = {BOOL: 0, INT: 2, LONG: 4, DOUBLE: 8, DATETIME: 8}


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for b in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def header_page():
    page = bytearray(PAGE)
    page[0:4] = b"\x00\x01\x00\x00"
    page[4:20] = b"Standard Jet DB\x00"
    struct.pack_into("<I", page, 0x14, 0)  # Jet 3
    plain = bytearray(126)  # the masked block from 0x18: sort order, code page, no key, no password
    struct.pack_into("<H", plain, 0x3A - 0x18, 0x409)
    struct.pack_into("<H", plain, 0x3C - 0x18, CODE_PAGE)
    page[0x18:0x18 + 126] = rc4(struct.pack("<I", 0x6B39DAC7), bytes(plain))
    return page


class Table:
    def __init__(self, name, columns, rows, tdef_page, data_page, system=False):
        self.name, self.columns, self.rows = name, columns, rows
        self.tdef_page, self.data_page, self.system = tdef_page, data_page, system

    def fixed(self):
        return [c for c in self.columns if c[1] not in (TEXT, OLE)]

    def variable(self):
        return [c for c in self.columns if c[1] in (TEXT, OLE)]


def encode_value(ctype, value):
    if ctype == INT:
        return struct.pack("<h", value)
    if ctype == LONG:
        return struct.pack("<i", value)
    if ctype in (DOUBLE, DATETIME):
        return struct.pack("<d", value)
    if ctype == TEXT:
        return value.encode("cp%d" % CODE_PAGE)
    raise ValueError(ctype)


def encode_row(table, row):
    """A row: column count, fixed part, variable part, end offset, variable offsets in reverse,
    variable count and the null mask (a set bit is a value; a Boolean's bit is its value)."""
    ncols = len(table.columns)
    values = dict(zip([c[0] for c in table.columns], row))
    fixed = bytearray()
    for name, ctype, _ in table.fixed():
        if ctype == BOOL:
            continue
        v = values[name]
        fixed += encode_value(ctype, v) if v is not None else bytes(FIXED_SIZE[ctype])
    body = bytearray([ncols]) + fixed
    offsets = []
    for name, ctype, _ in table.variable():
        offsets.append(len(body))
        if values[name] is not None:
            body += encode_value(ctype, values[name])
    eod = len(body)
    tail = bytearray([eod]) + bytes(reversed(offsets)) + bytes([len(offsets)])
    mask = bytearray((ncols + 7) // 8)
    for num, (name, ctype, _) in enumerate(table.columns):
        v = values[name]
        if (ctype == BOOL and v) or (ctype != BOOL and v is not None):
            mask[num // 8] |= 1 << (num % 8)
    out = bytes(body + tail + mask)
    assert len(out) <= 256, "rows stay below the size that needs a jump table"
    return out


def data_page(owner, rows):
    page = bytearray(PAGE)
    page[0], page[1] = 0x01, 0x01
    struct.pack_into("<I", page, 4, owner)
    struct.pack_into("<H", page, 8, len(rows))
    end = PAGE
    for i, r in enumerate(rows):
        start = end - len(r)
        page[start:end] = r
        struct.pack_into("<H", page, 10 + 2 * i, start)
        end = start
    struct.pack_into("<H", page, 2, end - (10 + 2 * len(rows)))
    return page


def usage_map(first_page, pages):
    bitmap = bytearray(4)
    for p in pages:
        bitmap[(p - first_page) // 8] |= 1 << ((p - first_page) % 8)
    return bytes([0]) + struct.pack("<I", first_page) + bytes(bitmap)


def tdef_page(table, used_ptr, free_ptr):
    page = bytearray(PAGE)
    page[0], page[1] = 0x02, 0x01
    page[2:4] = b"VC"
    cols = table.columns
    body = bytearray()
    body += struct.pack("<I", 0)  # length, filled in below
    body += struct.pack("<I", len(table.rows))
    body += struct.pack("<I", 0)
    body += bytes([0x53 if table.system else 0x4E])
    body += struct.pack("<HHH", len(cols), len(table.variable()), len(cols))
    body += struct.pack("<II", 0, 0)  # no indexes
    body += struct.pack("<II", used_ptr, free_ptr)
    fixed_offset = 0
    var_num = 0
    for num, (name, ctype, size) in enumerate(cols):
        is_fixed = ctype not in (TEXT, OLE)
        entry = bytearray(18)
        entry[0] = ctype
        struct.pack_into("<H", entry, 1, num)
        struct.pack_into("<H", entry, 3, 0 if is_fixed else var_num)
        struct.pack_into("<H", entry, 5, num)
        struct.pack_into("<H", entry, 7, 0x409)
        struct.pack_into("<H", entry, 9, CODE_PAGE if ctype == TEXT else 0)
        entry[13] = (0x01 if is_fixed else 0x00) | 0x02
        struct.pack_into("<H", entry, 14, fixed_offset if is_fixed else 0)
        struct.pack_into("<H", entry, 16, FIXED_SIZE.get(ctype, size))
        if is_fixed:
            fixed_offset += FIXED_SIZE[ctype]
        else:
            var_num += 1
        body += entry
    for name, _, _ in cols:
        raw = name.encode("ascii")
        body += bytes([len(raw)]) + raw
    body += b"\xff\xff"
    struct.pack_into("<I", body, 0, len(body))
    page[8:8 + len(body)] = body
    return page


def build():
    staff = Table("Staff", [("ID", LONG, 4), ("Name", TEXT, 50), ("Dept", INT, 2), ("Salary", DOUBLE, 8),
                            ("Hired", DATETIME, 8), ("Active", BOOL, 0)],
                  [(1, "Anna Müller", 10, 4200.5, 36526.0, True),      # 2000-01-01
                   (2, "Bob O'Hara", 20, 3900.0, 40179.5, False),      # 2010-01-01 12:00
                   (3, "Cid", 10, None, 45000.25, True),               # 2023-03-15 06:00
                   (4, None, 30, 1000.0, None, False)],
                  tdef_page=4, data_page=5)
    depts = Table("Depts", [("DeptNo", INT, 2), ("Title", TEXT, 30)],
                  [(10, "Sales"), (20, "Stock"), (30, "Öffice")],
                  tdef_page=6, data_page=7)
    user_tables = [staff, depts]
    objects = Table("MSysObjects", [("Id", LONG, 4), ("ParentId", LONG, 4), ("Name", TEXT, 128),
                                    ("Type", INT, 2), ("Flags", LONG, 4), ("LvProp", OLE, 0)],
                    [(2, 0x0F000001, "MSysObjects", 1, 0x80000002 - (1 << 32), None)] +
                    [(t.tdef_page, 0x0F000001, t.name, 1, 0, None) for t in user_tables],
                    tdef_page=2, data_page=3, system=True)
    tables = [objects] + user_tables

    # Page 1 holds the usage maps: row 2i is table i's used pages, row 2i + 1 its free pages.
    maps = []
    for t in tables:
        maps += [usage_map(0, [t.data_page]), usage_map(0, [])]
    pages = {0: header_page(), 1: data_page(0, maps)}
    for i, t in enumerate(tables):
        pages[t.tdef_page] = tdef_page(t, (1 << 8) | (2 * i), (1 << 8) | (2 * i + 1))
        pages[t.data_page] = data_page(t.tdef_page, [encode_row(t, r) for r in t.rows])
    return b"".join(bytes(pages[p]) for p in range(len(pages)))


if __name__ == "__main__":
    with open(sys.argv[1] if len(sys.argv) > 1 else "staff.mdb", "wb") as f:
        f.write(build())
