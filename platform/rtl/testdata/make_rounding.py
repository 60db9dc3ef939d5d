#!/usr/bin/env python3
"""Writes rounding.tsv: doubles (IEEE bits) with their exact decimal value
rounded half away from zero, by Python's decimal module, to a number of
decimals and to 15 significant digits.  Run once; the output is committed.

Columns: bits, decimals, fixed text ("." as separator), 15-digit exponent
form as FloatToStrF(ffExponent, 15, 0) writes it."""
import random
import struct
from decimal import Decimal, Context, ROUND_HALF_UP

rng = random.Random(125)
values = []
# Exact ties and their neighbours.
for k in range(-64, 65):
    for den in (8, 16, 32, 1024):
        values.append(k / den)
for v in (0.125, 0.375, 2.5, 1.005, 2.675, 1.0000000000000002, 999.9995, 0.045, 1e-5, 5e-324, 1.7976931348623157e308):
    values.append(v)
# Money-like values with a few decimals (most are not exact in binary).
for _ in range(400):
    values.append(rng.randint(-10**9, 10**9) / 10 ** rng.randint(0, 5))
# Random magnitudes.
for _ in range(300):
    values.append(rng.uniform(-1, 1) * 10 ** rng.randint(-30, 30))
# Neighbours of ties: one unit in the last place up and down.
for v in (0.125, 0.375, 2.5, 1.5, 0.0625):
    bits = struct.unpack("<q", struct.pack("<d", v))[0]
    for delta in (-1, 1):
        values.append(struct.unpack("<d", struct.pack("<q", bits + delta))[0])

def fixed(d, k):
    q = Decimal(d).quantize(Decimal(1).scaleb(-k), rounding=ROUND_HALF_UP, context=Context(prec=1000))
    if q == 0:
        q = abs(q)
    return f"{q:.{k}f}"

def expo(d):
    x = Context(prec=15, rounding=ROUND_HALF_UP).plus(Decimal(d))
    if x == 0:
        return "0.00000000000000E+0"
    sign, digits, exp = x.as_tuple()
    digits = list(digits) + [0] * (15 - len(digits))
    e = exp + len(x.as_tuple().digits) - 1
    m = "".join(map(str, digits))
    return ("-" if sign else "") + m[0] + "." + m[1:] + "E" + ("-" if e < 0 else "+") + str(abs(e))

with open("rounding.tsv", "w") as f:
    f.write("# bits\tdecimals\tfixed\texponent form (15 digits)\n")
    for i, v in enumerate(values):
        k = (0, 1, 2, 3, 4, 6)[i % 6] if abs(v) < 1e15 else 2
        bits = struct.unpack("<Q", struct.pack("<d", v))[0]
        f.write(f"{bits:016X}\t{k}\t{fixed(v, k)}\t{expo(v)}\n")
