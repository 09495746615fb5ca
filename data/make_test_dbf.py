#!/usr/bin/env python3
"""Writes the sample table data/test.dbf that ships beside the desktop tool.

dBase V level: version byte 0x03 with language driver 0x57 (code page 1252),
six fields of the common types and 36 records, one of them deleted.  The
script writes the bytes itself so that it needs nothing beyond Python.
"""
import struct
import sys
from pathlib import Path

FIELDS = [  # name, type, size, decimals
    ("NAME", "C", 20, 0),
    ("CITY", "C", 15, 0),
    ("AMOUNT", "N", 10, 2),
    ("QTY", "N", 5, 0),
    ("BORN", "D", 8, 0),
    ("ACTIVE", "L", 1, 0),
]

PEOPLE = [
    ("Ada Lovelace", "London"), ("Charles Babbage", "London"), ("Grace Hopper", "New York"),
    ("Alan Turing", "Manchester"), ("Edsger Dijkstra", "Rotterdam"), ("Niklaus Wirth", "Winterthur"),
    ("Donald Knuth", "Milwaukee"), ("Barbara Liskov", "Los Angeles"), ("Ken Thompson", "New Orleans"),
    ("Dennis Ritchie", "Bronxville"), ("Frances Allen", "Peru NY"), ("John Backus", "Philadelphia"),
    ("Jürgen Müller", "München"), ("Zoë Ångström", "Göteborg"), ("François Côté", "Montréal"),
    ("Tony Hoare", "Colombo"), ("Leslie Lamport", "New York"), ("Margaret Hamilton", "Paoli"),
    ("Kristen Nygaard", "Oslo"), ("Ole-Johan Dahl", "Mandal"), ("Peter Naur", "Frederiksberg"),
    ("Jean Sammet", "New York"), ("John McCarthy", "Boston"), ("Adele Goldberg", "Cleveland"),
    ("Butler Lampson", "Washington"), ("Robin Milner", "Yealmpton"), ("Per Brinch Hansen", "Frederiksberg"),
    ("Hedy Lamarr", "Wien"), ("Kathleen Booth", "Stourbridge"), ("Konrad Zuse", "Berlin"),
    ("Seymour Cray", "Chippewa Falls"), ("Ivan Sutherland", "Hastings"), ("Radia Perlman", "Portsmouth"),
    ("Bjarne Stroustrup", "Aarhus"), ("Anders Hejlsberg", "København"), ("Sophie Wilson", "Leeds"),
]


def record(i, name, city):
    amount = "" if i % 11 == 10 else f"{(i * 137.25) % 9000:.2f}"
    qty = f"{(i * 7) % 400}"
    born = "" if i % 13 == 12 else f"{1900 + (i * 3) % 100:04d}{1 + i % 12:02d}{1 + (i * 5) % 28:02d}"
    active = "TF?"[i % 3]
    flag = b"*" if i == 5 else b" "
    parts = [
        name.encode("cp1252").ljust(20, b" "),
        city.encode("cp1252").ljust(15, b" "),
        amount.encode().rjust(10, b" "),
        qty.encode().rjust(5, b" "),
        born.encode().ljust(8, b" "),
        active.encode(),
    ]
    return flag + b"".join(parts)


def main(out):
    record_size = 1 + sum(f[2] for f in FIELDS)
    header_size = 32 + 32 * len(FIELDS) + 1
    header = struct.pack("<BBBBIHH16sBB2s", 0x03, 126, 12, 12, len(PEOPLE), header_size,
                         record_size, b"\0" * 16, 0, 0x57, b"\0\0")
    desc = b""
    for name, typ, size, dec in FIELDS:
        desc += struct.pack("<11sc4sBB14s", name.encode().ljust(11, b"\0"), typ.encode(), b"\0" * 4,
                            size, dec, b"\0" * 14)
    body = b"".join(record(i, n, c) for i, (n, c) in enumerate(PEOPLE))
    Path(out).write_bytes(header + desc + b"\r" + body + b"\x1a")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else str(Path(__file__).with_name("test.dbf")))
