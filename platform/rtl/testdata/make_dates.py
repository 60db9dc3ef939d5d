#!/usr/bin/env python3
"""Writes dates.tsv: calendar dates with their day numbers (0001-01-01 = 1)
and weekdays (1 = Monday ... 7 = Sunday), as Python's datetime computes
them.  Run once; the output is committed."""
import datetime
import random

fixed = [
    (1, 1, 1), (1, 12, 31), (4, 2, 29), (100, 2, 28), (100, 3, 1), (400, 2, 29),
    (1582, 10, 4), (1582, 10, 15), (1600, 2, 29), (1700, 2, 28), (1700, 3, 1),
    (1899, 12, 29), (1899, 12, 30), (1899, 12, 31), (1900, 1, 1), (1900, 2, 28),
    (1900, 3, 1), (1970, 1, 1), (1999, 12, 31), (2000, 2, 29), (2000, 12, 31),
    (2011, 12, 31), (2038, 1, 19), (2100, 2, 28), (2100, 3, 1), (9999, 12, 31),
]
rng = random.Random(20111231)
days = set(datetime.date(*d).toordinal() for d in fixed)
while len(days) < 400:
    days.add(rng.randint(1, datetime.date(9999, 12, 31).toordinal()))
with open("dates.tsv", "w") as f:
    f.write("# year\tmonth\tday\tordinal\tisoweekday\n")
    for n in sorted(days):
        d = datetime.date.fromordinal(n)
        f.write(f"{d.year}\t{d.month}\t{d.day}\t{n}\t{d.isoweekday()}\n")
