#!/usr/bin/env python3
"""Prints the table of source/dsp/FastExp.h: for j = 0..127, 2^(j/128) worked out to 60 digits, the
double nearest to it (its bits less j << 45, so that adding k << 45 for k = 128 m + j scales it by
2^m) and what that double misses, relative to it. Deterministic; standard library only.
    python3 tools/tables/make_fast_exp_table.py > rows.txt"""

import struct
from decimal import Decimal, getcontext

getcontext().prec = 60
N = 128

for j in range(N):
    exact = Decimal(2) ** (Decimal(j) / N)
    nearest = float(exact)  # Decimal to float rounds correctly
    tail = float((exact - Decimal(nearest)) / Decimal(nearest))
    bits = struct.unpack("<Q", struct.pack("<d", nearest))[0]
    sbits = (bits - (j << 45)) & ((1 << 64) - 1)
    print("    { %s, 0x%016xULL }," % (repr(tail) if tail != 0 else "0.0", sbits))
