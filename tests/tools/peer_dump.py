#!/usr/bin/python3
"""Dumps a table with dbfread (a peer reader) in quire-dbf's JSON-lines form.

usage: peer_dump.py FILE ENCODING

One JSON array of values per record, in field order.  Memo-type fields are
left out (their values live in memo files); the test compares the other
fields value by value.
"""
import datetime
import json
import sys

import dbfread

MEMO_TYPES = {"M", "G", "B", "P"}
SYSTEM_TYPES = {"0"}  # null flags: quire-dbf leaves them out


def convert(value):
    if value is None:
        return None
    if isinstance(value, str):
        value = value.rstrip(" \0")
        return value if value else None
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%dT%H:%M:%S.") + f"{value.microsecond // 1000:03d}"
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, bytes):
        return None
    return value


def main():
    path, encoding = sys.argv[1], sys.argv[2]
    table = dbfread.DBF(path, encoding=encoding, char_decode_errors="replace",
                        ignore_missing_memofile=True, load=False)
    # Values by position (names may be spelled differently: we upper-case
    # them); memo-type and null-flag fields become "__skip__".
    kinds = [f.type for f in table.fields]
    for record in table:
        values = list(record.values())
        out = ["__skip__" if kinds[i] in MEMO_TYPES else convert(v)
               for i, v in enumerate(values) if kinds[i] not in SYSTEM_TYPES]
        print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    main()
