#!/usr/bin/env python3
"""Writes integer_arithmetic.tsv: expected results of typed-value integer
arithmetic, which wraps in the width of the common type.  The wrapped values
come from ctypes; the quotient truncates toward zero.  Run once; the output
is committed."""
import ctypes
import itertools
import re

TYPES = {
    "SignedInt8": ctypes.c_int8, "SignedInt16": ctypes.c_int16, "SignedInt32": ctypes.c_int32,
    "SignedInt64": ctypes.c_int64, "UnsignedInt8": ctypes.c_uint8, "UnsignedInt16": ctypes.c_uint16,
    "UnsignedInt32": ctypes.c_uint32,
}


def bits(t):
    return int(re.search(r"\d+$", t).group())


def limits(t):
    n = bits(t)
    if t.startswith("Signed"):
        return -(1 << (n - 1)), (1 << (n - 1)) - 1
    return 0, (1 << n) - 1


def samples(t):
    lo, hi = limits(t)
    values = {lo, lo + 1, -1 if lo < 0 else 0, 0, 1, 2, 7, 100, hi - 1, hi, hi // 3}
    return sorted(v for v in values if lo <= v <= hi)


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


# Mixed pairs and the type they meet in (the table is not symmetric).
MIXED = [
    ("SignedInt8", "UnsignedInt16", "UnsignedInt16"),
    ("UnsignedInt16", "SignedInt8", "SignedInt32"),
    ("SignedInt16", "UnsignedInt32", "UnsignedInt32"),
    ("UnsignedInt32", "SignedInt16", "SignedInt64"),
    ("SignedInt32", "UnsignedInt32", "SignedInt64"),
    ("UnsignedInt8", "SignedInt8", "SignedInt16"),
    ("SignedInt8", "SignedInt32", "SignedInt32"),
]

rows = []
pairs = [(t, t, t) for t in TYPES] + MIXED
for left_type, right_type, common in pairs:
    lo, hi = limits(common)
    wrap = TYPES[common]
    for a, b in itertools.product(samples(left_type), samples(right_type)):
        # The operands as the common type reads them (cut to its width).
        x, y = wrap(a).value, wrap(b).value
        results = {"+": wrap(x + y).value, "-": wrap(x - y).value, "*": wrap(x * y).value}
        if y == 0:
            results["/"] = "E30128"
        elif x == lo and y == -1 and bits(common) >= 32:
            results["/"] = "E30128"
        else:
            results["/"] = wrap(trunc_div(x, y)).value
        for op, r in results.items():
            rows.append((left_type, a, op, right_type, b, common, r))

with open("integer_arithmetic.tsv", "w") as out:
    out.write("# left type\tleft\toperator\tright type\tright\tresult type\tresult (E<code>: error)\n")
    for row in rows:
        out.write("\t".join(str(c) for c in row) + "\n")
print(len(rows))
