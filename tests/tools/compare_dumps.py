#!/usr/bin/python3
"""Compares two JSON-lines dumps: quire-dbf's (first) and a peer's (second).

Values compare by position; those the peer marked "__skip__" (memo fields)
and those it could not decode are ignored.  Numbers compare within a
relative 1e-9.  Logical fields: the peer reads "?" as null where we read
false, and both are accepted.  Prints the first differences, exits 1 on any.
"""
import json
import math
import sys


def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a == b or (b is None and a is False)
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-12)
    return a == b


def main():
    ours = [list(json.loads(l).values()) for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
    peer = [json.loads(l) for l in open(sys.argv[2], encoding="utf-8") if l.strip()]
    problems = []
    if len(ours) != len(peer):
        problems.append(f"record count {len(ours)} != peer {len(peer)}")
    for n, (a, b) in enumerate(zip(ours, peer)):
        if len(a) != len(b):
            problems.append(f"record {n}: {len(a)} fields != peer {len(b)}")
            continue
        for key, (av, pv) in enumerate(zip(a, b)):
            if pv == "__skip__" or (isinstance(pv, str) and "\ufffd" in pv):
                continue  # bytes the peer could not decode
            if not same(av, pv):
                problems.append(f"record {n}: field {key}: ours {av!r} peer {pv!r}")
        if len(problems) > 10:
            break
    for p in problems[:10]:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
