#!/usr/bin/env python3
"""Builds the byte fixtures of the metadata stream forms from their layouts.

Each fixture NAME.bin comes with NAME.items: one line per stream item,
"offset length write_code read_code", so that tests can cut a stream after
any byte and know which item's code the failing transfer must raise.

Run from this folder: python3 make_fixtures.py
"""
import struct

# Ordinals of the engine enumerations.
bftSignedInt32, bftVarchar, bftBlob, bftClob = 7, 3, 18, 19
aftInteger, aftString, aftBlob, aftMemo = 7, 2, 31, 33
acaZLIB = 1
ctPK, ctUnique, ctNotNull, ctCheck = 0, 2, 3, 4


class Out:
    def __init__(self):
        self.data = bytearray()
        self.items = []

    def item(self, raw, write_code, read_code):
        self.items.append((len(self.data), len(raw), write_code, read_code))
        self.data += raw

    def save(self, name):
        with open(name + ".bin", "wb") as f:
            f.write(self.data)
        with open(name + ".items", "w") as f:
            for it in self.items:
                f.write("%d %d %d %d\n" % it)


def base(o, name, object_id):
    n = name.encode()
    o.item(struct.pack("<B", len(n)), 10164, 10166)
    o.item(n, 10165, 10167)
    o.item(struct.pack("<i", object_id), 10168, 10169)


def typed_value(o, btype, data=None):
    """Typed value: type, null flag (0xFF null), then size and bytes."""
    o.item(struct.pack("<B", btype), 10179, 10183)
    if data is None:
        o.item(b"\xff", 10180, 10184)
        return
    o.item(b"\x00", 10180, 10184)
    o.item(struct.pack("<i", len(data)), 10181, 10185)
    o.item(data, 10182, 10186)


def field(o, name, object_id, btype, atype, size, blob=None, autoinc=(1, 0, 0, 2**63 - 1, False),
          default=(0, None)):
    base(o, name, object_id)
    o.item(struct.pack("<B", btype), 10170, 10187)
    o.item(struct.pack("<B", atype), 10171, 10188)
    o.item(struct.pack("<i", size), 10172, 10189)
    if blob is not None:
        alg, mode, block = blob
        o.item(struct.pack("<B", alg), 10175, 10192)
        o.item(struct.pack("<B", mode), 10176, 10193)
        o.item(struct.pack("<i", block), 10177, 10194)
    inc, init, lo, hi, cycled = autoinc
    o.item(struct.pack("<q", inc), 30412, 30407)
    o.item(struct.pack("<q", init), 30413, 30408)
    o.item(struct.pack("<q", lo), 30414, 30409)
    o.item(struct.pack("<q", hi), 30415, 30410)
    o.item(b"\xff" if cycled else b"\x00", 30416, 30411)
    typed_value(o, *default)


def index(o, name, object_id, unique, primary, root, columns):
    base(o, name, object_id)
    o.item(b"\x00", 10344, 10349)  # itBTree
    o.item(b"\xff" if unique else b"\x00", 10345, 10350)
    o.item(b"\xff" if primary else b"\x00", 10346, 10351)
    o.item(struct.pack("<i", len(columns)), 10347, 10352)
    o.item(struct.pack("<i", root), 10348, 10353)
    for fname, desc, nocase, maxsize in columns:
        n = fname.encode()
        o.item(struct.pack("<B", len(n)), 10354, 10358)
        o.item(n, 10355, 10359)
        o.item(b"\xff" if desc else b"\x00", 10356, 10360)
        o.item(b"\xff" if nocase else b"\x00", 10357, 10361)
        o.item(struct.pack("<i", maxsize), 20169, 20168)


NOT_NULL_CODES = ([10240, 10241, 10242, 10243, 10244, 10245, 10246, 10247, 10248],
                  [10249, 10250, 10251, 10252, 10253, 10254, 10255, 10256, 10257])
CHECK_CODES = ([10227, 10228, 10229, 10221, 10222, 10223, 10224, 10225, 10226],
               [10230, 10231, 10232, 10233, 10234, 10235, 10236, 10237, 10238])


def not_null(o, name, object_id, ids, names, codes=NOT_NULL_CODES):
    w, r = codes
    base(o, name, object_id)
    for k in range(3):
        o.item(struct.pack("<i", ids[k]), w[k], r[k])
    for k, s in enumerate(names):
        n = s.encode()
        o.item(struct.pack("<B", len(n) + 1), w[3 + 2 * k], r[3 + 2 * k])
        o.item(struct.pack("<B", len(n)) + n, w[4 + 2 * k], r[4 + 2 * k])


def check(o, name, object_id, ids, names, min_value, max_value):
    not_null(o, name, object_id, ids, names, CHECK_CODES)
    typed_value(o, *min_value)
    typed_value(o, *max_value)


def unique(o, name, object_id, schema_id, table_id, index_id, schema, table, index_name, columns):
    base(o, name, object_id)
    o.item(struct.pack("<i", schema_id), 30313, 30303)
    o.item(struct.pack("<i", table_id), 30314, 30304)
    o.item(struct.pack("<i", index_id), 30318, 30317)

    def long_string(s, wc, rc, wt, rt):
        n = s.encode()
        o.item(struct.pack("<i", len(n) + 1), wc, rc)
        o.item(struct.pack("<B", len(n)) + n, wt, rt)

    long_string(schema, 30315, 30305, 30316, 30306)
    long_string(table, 30317, 30307, 30318, 30308)
    long_string(index_name, 30323, 30321, 30324, 30322)
    o.item(struct.pack("<i", len(columns)), 30319, 30309)
    for cname, cid in columns:
        o.item(struct.pack("<i", cid), 30320, 30310)
        long_string(cname, 30321, 30311, 30322, 30312)


def int32(v):
    return struct.pack("<i", v)


def main():
    o = Out()
    field(o, "A", 5, bftSignedInt32, aftInteger, 0)
    assert len(o.data) == 47
    o.save("field_integer")

    o = Out()
    field(o, "B", 6, bftBlob, aftBlob, 0, blob=(acaZLIB, 6, 102400))
    assert len(o.data) == 53
    o.save("field_blob")

    o = Out()
    index(o, "IX", 3, True, False, -1, [("A", False, True, 20)])
    assert len(o.data) == 26
    o.save("index_ix")

    # A field collection: a string with a default, a memo, an autoincrement.
    o = Out()
    o.item(int32(3), 10158, 10159)
    field(o, "Name", 1, bftVarchar, aftString, 20, default=(bftVarchar, b"Arial\x00"))
    field(o, "Notiz", 2, bftClob, aftMemo, 0, blob=(0, 0, 4096))
    field(o, "Nr", 3, bftSignedInt32, 15, 0, autoinc=(2, 100, -5, 1000, True), default=(bftSignedInt32, int32(7)))
    o.save("field_defs")

    # An index collection as written: only the two persistent indexes.
    o = Out()
    o.item(int32(2), 10343, 10159)
    index(o, "PK", 1, True, True, 17, [("Nr", False, False, 20)])
    index(o, "IdxName", 2, False, False, -1, [("Name", True, True, 30), ("Nr", False, False, 20)])
    o.save("index_defs")

    # One constraint of every kind.
    o = Out()
    o.item(int32(4), 10158, 10159)
    o.item(bytes([ctPK]), 10219, 10220)
    unique(o, "C_PK$Nr", 11, -1, 40, 1, "", "Artikel", "PK", [("Nr", 3)])
    o.item(bytes([ctUnique]), 10219, 10220)
    unique(o, "C_Unique$Name$Nr", 12, -1, 40, 2, "dbo", "Artikel", "IdxName", [("Name", 1), ("Nr", 3)])
    o.item(bytes([ctNotNull]), 10219, 10220)
    not_null(o, "NN_Name", 13, (-1, 40, 1), ("", "Artikel", "Name"))
    o.item(bytes([ctCheck]), 10219, 10220)
    check(o, "CK_Nr", 14, (-1, 40, 3), ("", "Artikel", "Nr"), (bftSignedInt32, int32(1)), (bftSignedInt32, None))
    o.save("constraint_defs")

    # A NOT NULL column name of 254 bytes: its count byte is 255.
    o = Out()
    not_null(o, "NN", 0, (0, 0, 0), ("", "T", "x" * 254))
    o.save("not_null_254")


if __name__ == "__main__":
    main()
