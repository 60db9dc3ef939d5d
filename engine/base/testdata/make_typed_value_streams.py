#!/usr/bin/env python3
"""Writes typed_value_streams.tsv: the stream form of typed values, built
from the byte layout (type ordinal, null flag, int32 size, data) with
struct, independent of the C++ code.  Run once; the output is committed."""
import datetime
import struct

T = {name: i for i, name in enumerate(
    "Unknown Char WideChar Varchar WideVarchar SignedInt8 SignedInt16 SignedInt32 SignedInt64 "
    "UnsignedInt8 UnsignedInt16 UnsignedInt32 Single Double Extended Date Time DateTime Blob Clob "
    "WideClob Logical Currency Bytes VarBytes BFile".split())}


def null(t):
    return struct.pack("<BB", T[t], 0xFF)


def value(t, data):
    return struct.pack("<BBi", T[t], 0, len(data)) + data


def extended_one():
    # 1.0 in the x87 extended format: mantissa 1 << 63, biased exponent 16383.
    return struct.pack("<QH", 1 << 63, 16383)


day = datetime.date(2011, 6, 30).toordinal()
cases = [
    ("null_int32", null("SignedInt32")),
    ("null_varchar", null("Varchar")),
    ("int32_5", value("SignedInt32", struct.pack("<i", 5))),
    ("int8_minus_1", value("SignedInt8", struct.pack("<b", -1))),
    ("int16_minus_300", value("SignedInt16", struct.pack("<h", -300))),
    ("int64_big", value("SignedInt64", struct.pack("<q", -(1 << 62) - 7))),
    ("uint8_200", value("UnsignedInt8", struct.pack("<B", 200))),
    ("uint16_65535", value("UnsignedInt16", struct.pack("<H", 65535))),
    ("uint32_4000000000", value("UnsignedInt32", struct.pack("<I", 4000000000))),
    ("single_1_5", value("Single", struct.pack("<f", 1.5))),
    ("double_2_25", value("Double", struct.pack("<d", 2.25))),
    ("extended_1", value("Extended", extended_one())),
    ("varchar_abc", value("Varchar", b"abc\0")),
    ("varchar_mueller", value("Varchar", "Müller".encode("utf-8") + b"\0")),
    ("widevarchar_abc", value("WideVarchar", "abc".encode("utf-16-le") + b"\0\0")),
    ("date_2011_06_30", value("Date", struct.pack("<i", day))),
    ("time_noon", value("Time", struct.pack("<i", 43200000))),
    ("datetime_2011_06_30_noon", value("DateTime", struct.pack("<ii", day, 43200000))),
    ("logical_true", value("Logical", struct.pack("<H", 0xFFFF))),
    ("logical_false", value("Logical", struct.pack("<H", 0))),
    ("currency_12_5", value("Currency", struct.pack("<d", 12.5))),
    ("clob_ab", value("Clob", b"ab")),
    ("blob_bytes", value("Blob", bytes([0, 1, 2, 255]))),
]

with open("typed_value_streams.tsv", "w") as out:
    out.write("# name\tbytes (hex)\n")
    for name, data in cases:
        out.write(f"{name}\t{data.hex()}\n")
