#!/usr/bin/env python3
"""Writes lumivane.xml, the program's default configuration, from lumivane.cfg.txt.

The text is a tree: each line is a record "Name [= Value] [# Hint]", and two blanks of indent
put a record one level below the record above it. The XML is a client data set packet in which
every level is a table with the columns Name, Value, Hint, Status and Memo, and all but the
deepest level have a nested data set column (Level2, Level3, ...) that holds the level below.
"""
import base64
import pathlib
import sys
from xml.sax.saxutils import quoteattr

here = pathlib.Path(__file__).resolve().parent
source = here / "lumivane.cfg.txt"
target = here / "lumivane.xml"


def parse(lines):
    root = []
    stack = [(-1, root)]
    last = None
    for raw in lines:
        if not raw.strip() or raw.lstrip().startswith("#"):
            continue
        indent = len(raw) - len(raw.lstrip(" "))
        if indent % 2:
            sys.exit(f"odd indent: {raw!r}")
        text = raw.strip()
        if text.startswith("|"):
            # A memo line of the record one level up: "| text".
            if last is None or last[0] != indent // 2 - 1:
                sys.exit(f"memo line without its record: {raw!r}")
            last[1]["memo"].append(text[1:].strip())
            continue
        hint = ""
        if " # " in text:
            text, hint = text.split(" # ", 1)
        name, _, value = text.partition(" = ")
        record = {"Name": name.strip(), "Value": value.strip(), "Hint": hint.strip(), "rows": [],
                  "memo": []}
        level = indent // 2
        while stack[-1][0] >= level:
            stack.pop()
        if stack[-1][0] != level - 1:
            sys.exit(f"indent skips a level: {raw!r}")
        stack[-1][1].append(record)
        stack.append((level, record["rows"]))
        last = (level, record)
    return root


def depth(records):
    return 1 + max((depth(r["rows"]) for r in records if r["rows"]), default=0)


def fields(level, levels):
    out = ['<FIELDS>',
           '<FIELD attrname="Name" fieldtype="string" WIDTH="64"/>',
           '<FIELD attrname="Value" fieldtype="string" WIDTH="255"/>',
           '<FIELD attrname="Hint" fieldtype="string" WIDTH="255"/>',
           '<FIELD attrname="Status" fieldtype="i4"/>',
           '<FIELD attrname="Memo" fieldtype="bin.hex" SUBTYPE="Text"/>']
    if level < levels:
        out.append(f'<FIELD attrname="Level{level + 1}" fieldtype="nested">')
        out += fields(level + 1, levels)
        out.append('<PARAMS/></FIELD>')
    out.append('</FIELDS>')
    return out


def rows(records, tag, level, levels):
    out = []
    for r in records:
        attrs = f' Name={quoteattr(r["Name"])}'
        if r["Value"]:
            attrs += f' Value={quoteattr(r["Value"])}'
        if r["Hint"]:
            attrs += f' Hint={quoteattr(r["Hint"])}'
        if r["memo"]:
            # A text memo is the code-page text in base64.
            memo = "\r\n".join(r["memo"]).encode("cp1251")
            attrs += f' Memo={quoteattr(base64.b64encode(memo).decode("ascii"))}'
        if r["rows"] and level < levels:
            nested = f"Level{level + 1}"
            out.append(f"<{tag}{attrs}><{nested}>")
            out += rows(r["rows"], "ROW" + nested, level + 1, levels)
            out.append(f"</{nested}></{tag}>")
        else:
            out.append(f"<{tag}{attrs}/>")
    return out


def main():
    records = parse(source.read_text(encoding="utf-8").splitlines())
    levels = depth(records)
    lines = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>',
             '<DATAPACKET Version="2.0"><METADATA>']
    lines += fields(1, levels)
    lines += ['<PARAMS/></METADATA><ROWDATA>']
    lines += rows(records, "ROW", 1, levels)
    lines += ['</ROWDATA></DATAPACKET>']
    target.write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
