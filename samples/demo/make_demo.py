#!/usr/bin/env python3
"""Makes the demo data from text: business.sqlite from business.sql, with a small picture of
each product drawn here (a 32 x 32 BMP whose colours and shape follow from the product number),
and countries.xml, a client data set of the customers' countries.

Usage: make_demo.py <target folder>
"""
import pathlib
import sqlite3
import struct
import sys

here = pathlib.Path(__file__).resolve().parent


def bmp(width, height, pixel):
    """A 24-bit BMP file; pixel(x, y) gives (r, g, b) with y counted from the top."""
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += b"\0" * (row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


def product_picture(number):
    palette = [(200, 60, 50), (40, 120, 200), (60, 160, 80), (230, 170, 40),
               (130, 80, 170), (40, 160, 160), (180, 100, 60), (90, 90, 110)]
    fore = palette[number % len(palette)]
    back = (245, 244, 236)
    shape = (number // len(palette)) % 3

    def pixel(x, y):
        cx, cy = x - 15.5, y - 15.5
        if shape == 0:
            inside = cx * cx + cy * cy < 12 * 12
        elif shape == 1:
            inside = abs(cx) < 11 and abs(cy) < 11
        else:
            inside = abs(cx) + abs(cy) < 13
        if x in (0, 31) or y in (0, 31):
            return (120, 120, 120)
        return fore if inside else back

    return bmp(32, 32, pixel)


COUNTRIES = [
    # code, name, capital, continent, population (thousands), area (km2), currency
    ("AT", "Austria", "Vienna", "Europe", 9042, 83879, "EUR"),
    ("AU", "Australia", "Canberra", "Oceania", 26439, 7692024, "AUD"),
    ("CA", "Canada", "Ottawa", "North America", 38929, 9984670, "CAD"),
    ("CZ", "Czechia", "Prague", "Europe", 10827, 78871, "CZK"),
    ("DE", "Germany", "Berlin", "Europe", 84358, 357588, "EUR"),
    ("ES", "Spain", "Madrid", "Europe", 48085, 505990, "EUR"),
    ("FR", "France", "Paris", "Europe", 68070, 551695, "EUR"),
    ("GB", "United Kingdom", "London", "Europe", 67736, 243610, "GBP"),
    ("IE", "Ireland", "Dublin", "Europe", 5184, 70273, "EUR"),
    ("IT", "Italy", "Rome", "Europe", 58851, 302073, "EUR"),
    ("JP", "Japan", "Tokyo", "Asia", 124516, 377975, "JPY"),
    ("NO", "Norway", "Oslo", "Europe", 5488, 385207, "NOK"),
    ("PL", "Poland", "Warsaw", "Europe", 36754, 312696, "PLN"),
    ("SE", "Sweden", "Stockholm", "Europe", 10522, 450295, "SEK"),
    ("US", "United States", "Washington", "North America", 334915, 9833520, "USD"),
]


def countries_xml():
    """The countries as a client data set in XML form."""
    from xml.sax.saxutils import quoteattr
    lines = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
             '<DATAPACKET Version="2.0"><METADATA><FIELDS>',
             '<FIELD attrname="Code" fieldtype="string" WIDTH="2" required="true"/>',
             '<FIELD attrname="Name" fieldtype="string" WIDTH="40" required="true"/>',
             '<FIELD attrname="Capital" fieldtype="string" WIDTH="30"/>',
             '<FIELD attrname="Continent" fieldtype="string" WIDTH="20"/>',
             '<FIELD attrname="Population" fieldtype="i4"/>',
             '<FIELD attrname="Area" fieldtype="r8"/>',
             '<FIELD attrname="Currency" fieldtype="string" WIDTH="3"/>',
             '</FIELDS><PARAMS/></METADATA><ROWDATA>']
    for code, name, capital, continent, population, area, currency in COUNTRIES:
        lines.append(f'<ROW Code={quoteattr(code)} Name={quoteattr(name)} '
                     f'Capital={quoteattr(capital)} Continent={quoteattr(continent)} '
                     f'Population="{population}" Area="{area}" Currency="{currency}"/>')
    lines.append('</ROWDATA></DATAPACKET>')
    return "\n".join(lines) + "\n"


# ---- stored objects: the binary component stream the program reads back into controls ----


def short(text):
    data = text.encode("latin-1")
    return bytes((len(data),)) + data


def value(v):
    """A property value: integers, identifiers ("@name"), strings, lists, binaries (bytes)."""
    if isinstance(v, bool):
        return b"\x09" if v else b"\x08"
    if isinstance(v, int):
        if -128 <= v <= 127:
            return b"\x02" + struct.pack("<b", v)
        if -32768 <= v <= 32767:
            return b"\x03" + struct.pack("<h", v)
        return b"\x04" + struct.pack("<i", v)
    if isinstance(v, (bytes, bytearray)):
        return b"\x0a" + struct.pack("<i", len(v)) + bytes(v)
    if isinstance(v, list):
        return b"\x01" + b"".join(value(x) for x in v) + b"\x00"
    if v.startswith("@"):
        return b"\x07" + short(v[1:])
    return b"\x06" + short(v)


def stored_object(class_name, properties):
    """One root component without children."""
    out = b"TPF0" + short(class_name) + short("")
    for name, v in properties:
        out += short(name) + value(v)
    return out + b"\x00\x00"


def picture_data(bmp_bytes):
    """A picture's "Data": the graphic class, then the bitmap's length and file."""
    return short("TBitmap") + struct.pack("<i", len(bmp_bytes)) + bmp_bytes


def floor_picture(width, height, rooms):
    def pixel(x, y):
        if x < 3 or y < 3 or x >= width - 3 or y >= height - 3:
            return (60, 60, 70)
        for left, top, w, h in rooms:
            if left <= x < left + w and top <= y < top + h:
                if x in (left, left + w - 1) or y in (top, top + h - 1):
                    return (90, 90, 110)
                return (236, 240, 228)
        if (x // 20 + y // 20) % 2 == 0:
            return (250, 250, 245)
        return (242, 242, 236)
    return bmp(width, height, pixel)


ROOMS = [
    # number, name, left, top, width, height
    (1, "Cold store", 20, 20, 160, 120),
    (2, "Packing", 200, 20, 180, 120),
    (3, "Dispatch", 20, 160, 360, 120),
]

ITEMS = [
    # number, name, class, left, top, properties
    (1, "Freezer A", "ssCircle", 40, 40, 0),
    (2, "Freezer B", "ssCircle", 100, 40, 60),
    (3, "Press", "ssRoundRect", 240, 50, 120),
    (4, "Scale", "ssSquare", 320, 60, 30),
    (5, "Gate 1", "ssRectangle", 60, 220, 100),
    (6, "Gate 2", "ssRectangle", 280, 220, 10),
]


def make_plan(connection):
    rooms = [(left, top, w, h) for _, _, left, top, w, h in ROOMS]
    plan = floor_picture(400, 300, rooms)
    connection.execute("INSERT INTO plans(PlanNo, Name, Plan) VALUES (1, 'Warehouse', ?)",
                       (stored_object("TVCIImage", [("Left", 0), ("Top", 0), ("Width", 400),
                                                    ("Height", 300),
                                                    ("Picture.Data", picture_data(plan))]),))
    for number, name, style, left, top, status in ITEMS:
        item = stored_object("TVCIShape", [("Left", left), ("Top", top), ("Width", 36),
                                           ("Height", 28), ("Shape.Style", "@" + style),
                                           ("Status", status)])
        connection.execute("INSERT INTO plan_items(PlanNo, ItemNo, Name, Item) VALUES (1, ?, ?, ?)",
                           (number, name, item))
    for number, name, left, top, w, h in ROOMS:
        inner = floor_picture(w * 2, h * 2, [(20, 20, w * 2 - 40, h * 2 - 40)])
        room = stored_object("TVCIImage", [("Left", 0), ("Top", 0), ("Width", w * 2),
                                           ("Height", h * 2), ("Picture.Data", picture_data(inner))])
        connection.execute('INSERT INTO rooms(RoomNo, Name, "Left", "Top", Plan) '
                           "VALUES (?, ?, ?, ?, ?)", (number, name, left, top, room))


def main():
    target = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else here).resolve()
    target.mkdir(parents=True, exist_ok=True)
    database = target / "business.sqlite"
    if database.exists():
        database.unlink()
    connection = sqlite3.connect(database)
    connection.executescript((here / "business.sql").read_text(encoding="utf-8"))
    numbers = [row[0] for row in connection.execute("SELECT ProductNo FROM products")]
    for number in numbers:
        connection.execute("UPDATE products SET Picture = ? WHERE ProductNo = ?",
                           (product_picture(number), number))
    make_plan(connection)
    connection.commit()
    connection.execute("VACUUM")
    connection.close()
    (target / "countries.xml").write_text(countries_xml(), encoding="utf-8")


if __name__ == "__main__":
    main()
