#!/usr/bin/env bash
# Whole-table operations against copying the files: quire-dbf pack and
# restructure of a 1,000,000-record table with a memo file (a value on every
# tenth record, every 97th record deleted), and, when this quire-dbf can
# build indexes, a production index of two tags, against `cp` of the same
# files (and against cp followed by a sync of the copies, since pack and
# restructure sync what they write).  Each run starts from a fresh copy of
# the files (not timed); the figures are medians of wall-clock times.
#
# usage: bench/table_ops_bench.sh [QUIRE_DBF] [REPETITIONS]
#   QUIRE_DBF defaults to build/tools/quire-dbf; RECORDS overrides the
#   record count.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
quire="${1:-$root/build/tools/quire-dbf}"
reps="${2:-3}"
records="${RECORDS:-1000000}"
work="$(mktemp -d "${TMPDIR:-/tmp}/quire-ops-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

python3 - "$quire" "$reps" "$records" "$work" <<'PY'
import os, shutil, statistics, struct, subprocess, sys, time

quire, reps, records, work = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
FIELDS = [("NAME", "C", 20, 0), ("CITY", "C", 15, 0), ("AMOUNT", "N", 12, 2), ("QTY", "N", 6, 0),
          ("BORN", "D", 8, 0), ("OK", "L", 1, 0), ("NOTE", "M", 10, 0)]
NAMES = ["SMITH", "Jones", "Miller", "smith", "Brown", "Taylor", "Wilson", "Evans"]
CITIES = ["London", "Paris", "Rome", "Berlin", "Madrid", "Oslo"]

def generate(base):
    """A dBase III table with its .dbt: values in 512-byte blocks, ended by 1A 1A."""
    record_size = 1 + sum(f[2] for f in FIELDS)
    header_size = 32 + 32 * len(FIELDS) + 1
    head = bytearray(header_size)
    head[0:4] = bytes([0x83, 126, 12, 12])
    struct.pack_into("<IHH", head, 4, records, header_size, record_size)
    for i, (name, typ, size, dec) in enumerate(FIELDS):
        d = 32 + 32 * i
        head[d:d + len(name)] = name.encode()
        head[d + 11] = ord(typ)
        head[d + 16] = size
        head[d + 17] = dec
    head[-1] = 0x0D
    left = lambda s, w: s.encode()[:w].ljust(w)
    right = lambda s, w: s.encode()[:w].rjust(w)
    next_block = 1
    with open(base + ".dbf", "wb") as f, open(base + ".dbt", "wb") as m:
        f.write(head)
        m.write(b"\0" * 512)
        out, memo = [], []
        for r in range(records):
            block = b" " * 10
            if r % 10 == 0:
                text = ("Note %d: " % r + "lorem ipsum dolor sit amet " * (1 + r % 30)).encode()
                data = text + b"\x1a\x1a"
                blocks = (len(data) + 511) // 512
                memo.append(data.ljust(blocks * 512, b"\0"))
                block = right(str(next_block), 10)
                next_block += blocks
            out.append(b"".join([
                b"*" if r % 97 == 0 else b" ",
                left("%s %d" % (NAMES[r % 8], r % 1000), 20), left(CITIES[r % 6], 15),
                right("%.2f" % ((r % 100000) * 1.37), 12), right("%d" % (r % 999), 6),
                left("%04d%02d%02d" % (1950 + r % 60, 1 + r % 12, 1 + r % 28), 8),
                b"TF"[r % 2:r % 2 + 1], block]))
            if len(out) == 10000:
                f.write(b"".join(out))
                m.write(b"".join(memo))
                out, memo = [], []
        f.write(b"".join(out))
        f.write(b"\x1a")
        m.write(b"".join(memo))
        m.seek(0)
        m.write(struct.pack("<I", next_block))

source = os.path.join(work, "src")
generate(source)
files = [source + ".dbf", source + ".dbt"]
tags = subprocess.run([quire, "index", "create", files[0], "NAME", "NAME"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode == 0
if tags:
    subprocess.run([quire, "index", "create", files[0], "BORN", "DTOS(BORN)+CITY"], check=True,
                   stdout=subprocess.DEVNULL)
    files.append(source + ".mdx")
size_mb = sum(os.path.getsize(p) for p in files) / 1e6

def fresh(name):
    target = os.path.join(work, name)
    for p in os.listdir(work):
        if p.startswith(name + ".") or p.startswith(name + "_"):
            os.remove(os.path.join(work, p))
    for p in files:
        shutil.copyfile(p, target + os.path.splitext(p)[1])
    subprocess.run(["sync"], check=True)
    return target + ".dbf"

def timed(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t

def cp():
    target = os.path.join(work, "cp")
    os.makedirs(target, exist_ok=True)
    for p in os.listdir(target):
        os.remove(os.path.join(target, p))
    return timed(["cp"] + files + [target])

def cp_sync():
    target = os.path.join(work, "cp")
    os.makedirs(target, exist_ok=True)
    for p in os.listdir(target):
        os.remove(os.path.join(target, p))
    copies = [os.path.join(target, os.path.basename(p)) for p in files]
    return timed(["sh", "-c", 'cp "$@" "%s" && sync "%s" %s' % (target, target, " ".join('"%s"' % c for c in copies)),
                  "cp"] + files)

def pack():
    return timed([quire, "pack", fresh("t")])

fields = "NAME C(20), CITY C(15), AMOUNT N(12,2), QTY N(6,0), BORN D, OK L, NOTE M, EXTRA N(5,0)"
def restructure():
    return timed([quire, "restructure", fresh("t"), "--fields", fields])

jobs = {"cp of the files": cp, "cp, then sync the copies": cp_sync, "quire-dbf pack": pack, "quire-dbf restructure (one field added)": restructure}
times = {k: [] for k in jobs}
for _ in range(reps):
    for k, job in jobs.items():
        times[k].append(job())
med = {k: statistics.median(v) for k, v in times.items()}
print("table: %d records, memo values on every tenth, %s; %.0f MB in all; %d runs, medians" %
      (records, "production index of two tags" if tags else "no index (this quire-dbf builds none)", size_mb, reps))
for k in jobs:
    print("  %-42s %8.3f s   %6.1f x cp   %5.1f x cp+sync" %
          (k, med[k], med[k] / med["cp of the files"], med[k] / med["cp, then sync the copies"]))
PY
