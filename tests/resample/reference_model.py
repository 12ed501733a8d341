#!/usr/bin/env python3
"""Exact model of the area-averaging resampler, for the golden values of
resample_test.cpp.

Every quantity is an exact rational (fractions.Fraction) rounded explicitly to
the format it is stored in: single precision (24-bit significand), extended
precision (64-bit) or double (53-bit), ties to even; integer conversions
truncate toward zero. Nothing here shares code with the library, so agreement
checks the library's floating-point handling, not only its logic.

Usage: reference_model.py W H TW TH, then W*H lines "r g b mask" on standard
input in column order (x outer, y inner); prints TW*TH lines in the same form.
Without arguments it reads any number of cases, each a line "W H TW TH"
followed by its W*H cell lines, and prints each result after a line "case N".
"""
import math
import sys
from fractions import Fraction as F


def round_bits(q, p):
    """q rounded to a p-bit significand, to nearest, ties to even."""
    q = F(q)
    if q == 0:
        return F(0)
    sign = -1 if q < 0 else 1
    a = abs(q)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if F(2) ** e > a:
        e -= 1
    scale = F(2) ** (p - 1 - e)
    m = a * scale
    n = math.floor(m)
    rest = m - n
    if rest > F(1, 2) or (rest == F(1, 2) and n % 2 == 1):
        n += 1
    return sign * F(n) / scale


def single(q):
    return round_bits(q, 24)


def extended(q):
    return round_bits(q, 64)


def double(q):
    return round_bits(q, 53)


def trunc(q):
    return int(q)  # int() of a Fraction truncates toward zero


def span(index, scale):
    lo = single(index * scale)
    hi = single((index + 1) * scale)
    first = math.ceil(lo)
    if math.ceil(hi) == first:
        first -= 1
        hi = single(hi - single(lo - first))
        lo = F(first)
    last = math.floor(hi)
    return lo, hi, first, last, single(first - lo), single(hi - last)


def resample(width, height, cells, tw, th):
    """cells[x][y] = (r, g, b, mask); returns the target grid likewise."""
    if width == tw and height == th:
        return cells
    sx = single(F(width, tw))
    sy = single(F(height, th))
    out = []
    for X in range(tw):
        x0, x1, cx, fx, wl, wr = span(X, sx)
        column = []
        for Y in range(th):
            y0, y1, cy, fy, wt, wb = span(Y, sy)
            sums = [F(0), F(0), F(0)]
            masked = F(0)

            def add(i, j, a, b):
                nonlocal masked
                if b <= 0 or a <= 0:
                    return
                if not (0 <= i < width and 0 <= j < height):
                    return
                w = single(b * a)
                r, g, bl, m = cells[i][j]
                for k, c in enumerate((r, g, bl)):
                    sums[k] = double(extended(sums[k] + extended(c * w)))
                masked = single(masked + (w if m else 0))

            for i in range(cx, fx):
                for j in range(cy, fy):
                    add(i, j, 1, 1)
                add(i, cy - 1, 1, wt)
                add(i, fy, 1, wb)
            for j in range(cy, fy):
                add(cx - 1, j, wl, 1)
                add(fx, j, wr, 1)
            add(cx - 1, cy - 1, wl, wt)
            add(cx - 1, fy, wl, wb)
            add(fx, cy - 1, wr, wt)
            add(fx, fy, wr, wb)
            area = single(extended(extended(x1 - x0) * extended(y1 - y0)))
            if area == 0:
                column.append((0, 0, 0, 1))
                continue
            rgb = [trunc(double(extended(s / area))) & 0xFF for s in sums]
            mask = 1 if extended(masked / area) > F(1, 2) else 0
            column.append((rgb[0], rgb[1], rgb[2], mask))
        out.append(column)
    return out


def read_cells(lines, width, height):
    values = [tuple(map(int, next(lines).split())) for _ in range(width * height)]
    return [values[x * height:(x + 1) * height] for x in range(width)]


def print_grid(grid):
    for column in grid:
        for r, g, b, m in column:
            print(r, g, b, m)


def main():
    lines = (line for line in sys.stdin if line.strip())
    if len(sys.argv) > 1:
        width, height, tw, th = map(int, sys.argv[1:5])
        print_grid(resample(width, height, read_cells(lines, width, height), tw, th))
        return
    for n, header in enumerate(lines):
        width, height, tw, th = map(int, header.split())
        cells = read_cells(lines, width, height)
        print("case", n)
        print_grid(resample(width, height, cells, tw, th))


if __name__ == "__main__":
    main()
