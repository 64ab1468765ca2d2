#!/usr/bin/env python3
"""Fits the coefficients of the encoder's vectorised error function (search/EncoderKernels.cpp).

Below 0.5: erf(x) - x = x * P(x^2), P of degree 5, fitted for absolute error. From 0.5 to 4, one
polynomial of degree 6 per quarter in t = x - (middle of the quarter), its constant term kept as a
sum of two floats. Each fit is a least-squares fit at 50 Chebyshev points in 40-digit arithmetic;
the coefficients are rounded to single precision one at a time, lowest first, and the remaining
ones fitted again to what is left, so the rounding of one is absorbed by the next.

Needs mpmath. Prints the tables as C++ initialisers and the largest error of each piece.
"""
import struct

import mpmath as mp

mp.mp.dps = 40


def f32(v):
    return struct.unpack('f', struct.pack('f', float(v)))[0]


def fit(func, a, b, degree, basis, split_constant):
    n = 50
    xs = [(a + b) / 2 + (b - a) / 2 * mp.cos(mp.pi * (i + 0.5) / n) for i in range(n)]
    fixed = []
    for k in range(degree + 1):
        rows, rhs = [], []
        for x in xs:
            rows.append([basis(x, j) for j in range(k, degree + 1)])
            rhs.append(func(x) - sum(c * basis(x, j) for j, c in enumerate(fixed)))
        sol = mp.qr_solve(mp.matrix(rows), mp.matrix(rhs))[0]
        if k == 0 and split_constant:
            hi = f32(sol[0])
            fixed.append(mp.mpf(hi) + mp.mpf(f32(sol[0] - hi)))
        else:
            fixed.append(mp.mpf(f32(sol[0])))
    error = max(abs(sum(c * basis(x, j) for j, c in enumerate(fixed)) - func(x))
                for x in (a + (b - a) * i / 1000 for i in range(1001)))
    return fixed, float(error)


def c(v):
    text = '%.9g' % v
    return text + ('f' if any(ch in text for ch in '.e') else '.0f')


small, error = fit(lambda x: mp.erf(x) - x, mp.mpf(0), mp.mpf(0.5), 5, lambda x, j: x ** (2 * j + 1), False)
print('// below 0.5: largest error %.3g' % error)
print('constexpr float kErfSmall[6] = {%s};' % ', '.join(c(v) for v in small))
pieces = []
for i in range(14):
    a = mp.mpf(0.5) + i * mp.mpf(0.25)
    middle = a + mp.mpf(0.125)
    coefficients, error = fit(mp.erf, a, a + mp.mpf(0.25), 6, lambda x, j, m=middle: (x - m) ** j, True)
    high = f32(coefficients[0])
    pieces.append([high, float(coefficients[0] - high)] + [float(v) for v in coefficients[1:]])
    print('// quarter %d: largest error %.3g' % (i, error))
names = ['kErfHigh', 'kErfLow', 'kErfC1', 'kErfC2', 'kErfC3', 'kErfC4', 'kErfC5', 'kErfC6']
for j, name in enumerate(names):
    print('alignas(64) constexpr float %s[16] = {%s};' % (name, ', '.join(c(p[j]) for p in pieces + [[0.0] * 8] * 2)))
