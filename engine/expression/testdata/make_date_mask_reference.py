#!/usr/bin/env python3
"""Writes date_mask_reference.txt: date-times formatted by PostgreSQL's
to_char with the masks whose meaning the engine's date masks share, next to
the engine's own mask for the same text.  Run once against a throw-away
PostgreSQL cluster (psql connection given by PGHOST/PGPORT/PGUSER); the
output is committed.

Each line: timestamp|engine mask|expected text."""
import random
import subprocess

# (engine mask, to_char mask); the names are English in both.
MASKS = [
    ("YYYY-MM-DD HH24:NN:SS", "YYYY-MM-DD HH24:MI:SS"),
    ("DD.MM.YYYY", "DD.MM.YYYY"),
    ("HH12:NN:SS AMPM", "HH12:MI:SS AM"),
    ("H12.NN AMPM", "FMHH12.MI AM"),
    ("H24:N:S", "FMHH24:FMMI:FMSS"),
    ("D.M.YY", "FMDD.FMMM.YY"),
    ("Mon YYYY", "Mon YYYY"),
    ("Month", "FMMonth"),
    ("Day, DD", "FMDay, DD"),
    ("Q", "Q"),
    ("RM", "FMRM"),
    ("DY", "FMDDD"),
    ("DW", "ID"),
]

rng = random.Random(20261221)
stamps = ["2024-03-07 14:05:09", "2024-03-07 00:05:09", "2024-03-07 12:00:00",
          "2024-03-07 23:59:59", "2000-02-29 12:30:00", "1900-01-01 00:00:00",
          "2099-12-31 11:59:59", "1999-12-31 13:00:00"]
for _ in range(60):
    stamps.append("%04d-%02d-%02d %02d:%02d:%02d" % (
        rng.randint(1900, 2099), rng.randint(1, 12), rng.randint(1, 28),
        rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)))

rows = []
for stamp in stamps:
    for ours, theirs in MASKS:
        rows.append((stamp, ours, theirs))
values = ",".join("(%d, timestamp '%s', '%s')" % (i, s, t) for i, (s, _, t) in enumerate(rows))
sql = "select n, to_char(ts, m) from (values %s) v(n, ts, m) order by n" % values
out = subprocess.run(["psql", "-Atc", sql], check=True, capture_output=True, text=True).stdout
texts = dict(line.split("|", 1) for line in out.splitlines())
with open("date_mask_reference.txt", "w") as f:
    f.write("# timestamp|engine mask|PostgreSQL to_char text (make_date_mask_reference.py)\n")
    for i, (stamp, ours, _) in enumerate(rows):
        f.write("%s|%s|%s\n" % (stamp, ours, texts[str(i)]))
