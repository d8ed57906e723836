#!/usr/bin/env python3
# Reads an .xlsx back with openpyxl and prints what the tests compare, as
# JSON: the comments, and per sheet its title, frozen cell, filter range,
# column widths, last row and rows (each cell null or
# [type, text, number format, bold]).
# Usage: xlsx_read.py FILE [ROWS]   ROWS: read only the first ROWS rows of
# each sheet, streaming (for very large files; no widths or panes then).
import datetime
import json
import sys

import openpyxl


def text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return value.isoformat()
    if isinstance(value, float):
        return repr(value)
    return str(value)


def cell(c):
    if c.value is None:
        return None
    return [c.data_type, text(c.value), c.number_format, bool(c.font and c.font.b)]


def main():
    path = sys.argv[1]
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else None
    book = openpyxl.load_workbook(path, read_only=limit is not None)
    out = {"comments": book.properties.description, "sheets": []}
    for ws in book.worksheets:
        sheet = {"title": ws.title, "max_row": ws.max_row}
        if limit is None:
            sheet["freeze"] = ws.freeze_panes
            sheet["filter"] = ws.auto_filter.ref
            sheet["widths"] = [ws.column_dimensions[openpyxl.utils.get_column_letter(i + 1)].width
                               for i in range(ws.max_column)]
            rows = ws.iter_rows()
        else:
            rows = ws.iter_rows(max_row=limit)
        sheet["rows"] = [[cell(c) for c in row] for row in rows]
        out["sheets"].append(sheet)
    json.dump(out, sys.stdout, ensure_ascii=True)


main()
