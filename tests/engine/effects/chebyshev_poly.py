#!/usr/bin/env python3
"""Power-series coefficients of a harmonic shaper's polynomial.

The single argument is a JSON list of level sets (harmonics 1 to 10). For
each, the levels are normalised so that their magnitudes sum to at most 1,
taken as the Chebyshev series c1..c10 (c0 = 0) and converted with
numpy.polynomial.chebyshev.cheb2poly; one line of p0..p10 is printed.
"""
import json
import sys

import numpy as np
from numpy.polynomial import chebyshev

for levels in json.loads(sys.argv[1]):
    c = np.array([0.0] + [float(v) for v in levels])
    total = np.abs(c).sum()
    if total >= 1.0:
        c /= total
    p = np.zeros(11)
    converted = chebyshev.cheb2poly(c)
    p[: len(converted)] = converted
    print(" ".join(repr(float(v)) for v in p))
