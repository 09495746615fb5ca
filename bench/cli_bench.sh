#!/usr/bin/env bash
# The command line next to its peers, on the benchmark table (1,000,000
# records, the same layout and contents as bench/bench_tables.cpp writes):
#
#   quire-dbf dump --format csv      against GDAL's ogr2ogr -f CSV
#   quire-dbf dump --format jsonl    against dbfread writing JSON lines
#   quire-dbf append (CSV)           against ogr2ogr writing the same table
#                                    from the same CSV
#
# and a plain read of the table file as the reference.  Runs alternate
# (quire, peer, quire, peer, ...) so both see the same machine load; the
# ratios are of the medians of wall-clock times.
#
# usage: bench/cli_bench.sh [QUIRE_DBF] [REPETITIONS]
#   QUIRE_DBF defaults to build/tools/quire-dbf; QUIRE_DBF_BEFORE, when set,
#   names a second quire-dbf run alongside (an earlier build, for before and
#   after figures in one run).  RECORDS overrides the record count; ONLY=append
#   (or dump) runs only those commands beside their peers and the raw read.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
quire="${1:-$root/build/tools/quire-dbf}"
reps="${2:-3}"
records="${RECORDS:-1000000}"
work="$(mktemp -d "${TMPDIR:-/tmp}/quire-cli-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Debian's Python packages (dbfread) are seen by the system interpreter only
# (run as a child, not exec'd, so that the trap removes the scratch directory).
/usr/bin/python3 - "$quire" "$reps" "$records" "$work" "${QUIRE_DBF_BEFORE:-}" "${ONLY:-}" <<'PY'
import json, os, statistics, struct, subprocess, sys, time

quire, reps, records, work, before, only = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]

FIELDS = [("NAME", "C", 20, 0), ("CITY", "C", 15, 0), ("CODE", "C", 8, 0), ("AMOUNT", "N", 12, 2),
          ("PRICE", "N", 10, 3), ("QTY", "N", 6, 0), ("COUNT", "N", 9, 0), ("BORN", "D", 8, 0),
          ("SEEN", "D", 8, 0), ("OK", "L", 1, 0)]
NAMES = ["SMITH", "Jones", "Miller", "smith", "Brown", "Taylor", "Wilson", "Evans"]
CITIES = ["London", "Paris", "Rome", "Berlin", "Madrid", "Oslo"]

def generate(path):
    record_size = 1 + sum(f[2] for f in FIELDS)
    header_size = 32 + 32 * len(FIELDS) + 1
    head = bytearray(header_size)
    head[0:4] = bytes([0x03, 126, 12, 12])
    struct.pack_into("<IHH", head, 4, records, header_size, record_size)
    head[29] = 0x57
    for i, (name, typ, size, dec) in enumerate(FIELDS):
        d = 32 + 32 * i
        head[d:d + len(name)] = name.encode()
        head[d + 11] = ord(typ)
        head[d + 16] = size
        head[d + 17] = dec
    head[-1] = 0x0D
    left = lambda s, w: s.encode()[:w].ljust(w)
    right = lambda s, w: s.encode()[:w].rjust(w)
    with open(path, "wb") as f:
        f.write(head)
        out = []
        for r in range(records):
            seen = "" if r % 10 == 0 else "%04d%02d%02d" % (2000 + r % 20, 1 + r % 12, 1 + r % 28)
            out.append(b"".join([
                b"*" if r % 97 == 0 else b" ",
                left("%s %d" % (NAMES[r % 8], r % 1000), 20), left(CITIES[r % 6], 15), left("C%07d" % r, 8),
                right("%.2f" % ((r % 100000) * 1.37), 12), right("%.3f" % ((r % 5000) * 0.125), 10),
                right("%d" % (r % 999), 6), right("%d" % r, 9),
                left("%04d%02d%02d" % (1950 + r % 60, 1 + r % 12, 1 + r % 28), 8), left(seen, 8),
                b"TF?"[r % 3:r % 3 + 1]]))
            if len(out) == 10000:
                f.write(b"".join(out))
                out = []
        f.write(b"".join(out))
        f.write(b"\x1a")

table = os.path.join(work, "scan.dbf")
generate(table)
size_mb = os.path.getsize(table) / 1e6

def run(cmd, stdout=subprocess.DEVNULL, prepare=None):
    if prepare:
        prepare()
    t = time.perf_counter()
    subprocess.run(cmd, stdout=stdout, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t

def raw_read():
    t = time.perf_counter()
    with open(table, "rb", buffering=0) as f:
        while f.read(65536):
            pass
    return time.perf_counter() - t

DBFREAD_JSON = r'''
import json, sys
from dbfread import DBF
out = sys.stdout
for rec in DBF(sys.argv[1], char_decode_errors="replace"):
    out.write(json.dumps(rec, default=str))
    out.write("\n")
'''

def remove(*paths):
    for p in paths:
        if os.path.exists(p):
            os.remove(p)

csv_in = os.path.join(work, "in.csv")
with open(csv_in, "wb") as f:
    subprocess.run([quire, "dump", table, "--format", "csv"], stdout=f, check=True)
# The column types for ogr2ogr, so it writes the same field types.
with open(os.path.join(work, "in.csvt"), "w") as f:
    f.write(",".join(['"String(20)"', '"String(15)"', '"String(8)"', '"Real(12.2)"', '"Real(10.3)"',
                      '"Integer(6)"', '"Integer(9)"', '"Date"', '"Date"', '"String(1)"']) + "\n")
fields_spec = "NAME C(20), CITY C(15), CODE C(8), AMOUNT N(12,2), PRICE N(10,3), QTY N(6,0), COUNT N(9,0), BORN D, SEEN D, OK L"

def quire_append(binary):
    out = os.path.join(work, "q.dbf")
    def prepare():
        remove(out)
        subprocess.run([binary, "create", out, "--level", "3", "--fields", fields_spec], check=True,
                       stdout=subprocess.DEVNULL)
    return lambda: run([binary, "append", out, "--input", csv_in, "--format", "csv"], prepare=prepare)

def ogr_append():
    out = os.path.join(work, "ogr")
    def prepare():
        subprocess.run(["rm", "-rf", out], check=True)
    return run(["ogr2ogr", "-f", "ESRI Shapefile", out, csv_in], prepare=prepare)

quires = [("quire-dbf", quire)] + ([("quire-dbf (before)", before)] if before else [])
jobs = {
    "raw 64 KiB read": raw_read,
    "ogr2ogr -f CSV": lambda: run(["ogr2ogr", "-f", "CSV", os.path.join(work, "ogr.csv"), table],
                                  prepare=lambda: remove(os.path.join(work, "ogr.csv"))),
    "dbfread JSON lines": lambda: run(["/usr/bin/python3", "-c", DBFREAD_JSON, table]),
    "ogr2ogr CSV to table": ogr_append,
}
for label, binary in quires:
    jobs[label + " dump csv"] = (lambda b: lambda: run([b, "dump", table, "--format", "csv"]))(binary)
    jobs[label + " dump jsonl"] = (lambda b: lambda: run([b, "dump", table, "--format", "jsonl"]))(binary)
    jobs[label + " append csv"] = quire_append(binary)

def wanted(k):
    if only == "append":
        return k == "raw 64 KiB read" or "append" in k or k == "ogr2ogr CSV to table"
    if only == "dump":
        return "append" not in k and k != "ogr2ogr CSV to table"
    return True
jobs = {k: v for k, v in jobs.items() if wanted(k)}
times = {k: [] for k in jobs}
for rep in range(reps):
    for k, job in jobs.items():
        times[k].append(job())
med = {k: statistics.median(v) for k, v in times.items()}

print("table: %d records, %.0f MB; %d paired runs, medians" % (records, size_mb, reps))
for k in jobs:
    print("  %-34s %8.3f s   %6.1f x raw read" % (k, med[k], med[k] / med["raw 64 KiB read"]))
print("ratios (peer time / quire time; above 1: quire is faster):")
for label, _ in quires:
    if label + " dump csv" in med:
        print("  %-20s dump csv   vs ogr2ogr -f CSV:        %5.2f" % (label, med["ogr2ogr -f CSV"] / med[label + " dump csv"]))
        print("  %-20s dump jsonl vs dbfread JSON lines:    %5.2f" % (label, med["dbfread JSON lines"] / med[label + " dump jsonl"]))
    if label + " append csv" in med:
        print("  %-20s append     vs ogr2ogr CSV to table:  %5.2f" % (label, med["ogr2ogr CSV to table"] / med[label + " append csv"]))
PY
