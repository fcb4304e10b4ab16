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
    connection.commit()
    connection.execute("VACUUM")
    connection.close()
    (target / "countries.xml").write_text(countries_xml(), encoding="utf-8")


if __name__ == "__main__":
    main()
