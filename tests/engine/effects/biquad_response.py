#!/usr/bin/env python3
"""Coefficients and magnitude responses of cookbook biquads.

Designs each section from the public audio-EQ cookbook formulas on its own
(no code shared with the engine) and evaluates it with
scipy.signal.freqz. The single argument is a JSON list of cases; for each
case one line is printed: b0 b1 b2 c1 c2 (normalised by a0, with
c1 = -a1/a0 and c2 = -a2/a0), then the linear magnitude at each probe
frequency.

Case kinds:
  {"design": "cookbook", "type": 0..7, "bandwidth": bool, "gain": dB,
   "freq": f0, "rate": fs, "q": q, "probes": [...]}
     types: low-pass, high-pass, band-pass (0 dB peak), notch, all-pass,
     peaking, low shelf, high shelf; "q" is the shelf slope for the
     shelves, a bandwidth in octaves when "bandwidth" is set, else Q.
  {"design": "band_pass", "freq", "rate", "q", "probes"}
     band-pass with constant skirt gain (peak gain Q)
  {"design": "low_pass", "freq", "rate", "q", "probes"}
  {"design": "high_shelf", "freq", "rate", "gain", "slope", "out_gain", "probes"}
     high shelf with slope, scaled by out_gain dB
"""
import json
import math
import sys

import numpy as np
from scipy.signal import freqz


def terms(f0, fs):
    w0 = 2 * math.pi * f0 / fs
    return w0, math.cos(w0), math.sin(w0)


def shelf_alpha(sn, a, slope):
    return sn / 2 * math.sqrt((a + 1 / a) * (1 / slope - 1) + 2)


def cookbook(case):
    kind, f0, fs, q = case["type"], case["freq"], case["rate"], case["q"]
    w0, cs, sn = terms(f0, fs)
    a = 10 ** (case["gain"] / 40)
    if kind in (6, 7):
        alpha = shelf_alpha(sn, a, q)
    elif case["bandwidth"]:
        alpha = sn * math.sinh(math.log(2) / 2 * q * w0 / sn)
    else:
        alpha = sn / (2 * q)
    if kind == 0:
        b, den = [(1 - cs) / 2, 1 - cs, (1 - cs) / 2], [1 + alpha, -2 * cs, 1 - alpha]
    elif kind == 1:
        b, den = [(1 + cs) / 2, -(1 + cs), (1 + cs) / 2], [1 + alpha, -2 * cs, 1 - alpha]
    elif kind == 2:
        b, den = [alpha, 0, -alpha], [1 + alpha, -2 * cs, 1 - alpha]
    elif kind == 3:
        b, den = [1, -2 * cs, 1], [1 + alpha, -2 * cs, 1 - alpha]
    elif kind == 4:
        b, den = [1 - alpha, -2 * cs, 1 + alpha], [1 + alpha, -2 * cs, 1 - alpha]
    elif kind == 5:
        b, den = [1 + alpha * a, -2 * cs, 1 - alpha * a], [1 + alpha / a, -2 * cs, 1 - alpha / a]
    else:
        root = 2 * math.sqrt(a) * alpha
        sign = 1 if kind == 6 else -1
        b = [a * ((a + 1) - sign * (a - 1) * cs + root),
             sign * 2 * a * ((a - 1) - sign * (a + 1) * cs),
             a * ((a + 1) - sign * (a - 1) * cs - root)]
        den = [(a + 1) + sign * (a - 1) * cs + root,
               -sign * 2 * ((a - 1) + sign * (a + 1) * cs),
               (a + 1) + sign * (a - 1) * cs - root]
    return b, den


def band_pass(case):
    _, cs, sn = terms(case["freq"], case["rate"])
    alpha = sn / (2 * case["q"])
    return [sn / 2, 0, -sn / 2], [1 + alpha, -2 * cs, 1 - alpha]


def low_pass(case):
    return cookbook({**case, "type": 0, "bandwidth": False, "gain": 0})


def high_shelf(case):
    b, den = cookbook({**case, "type": 7, "bandwidth": False, "q": case["slope"]})
    r = 10 ** (case["out_gain"] / 20)
    return [x * r for x in b], den


DESIGNS = {"cookbook": cookbook, "band_pass": band_pass, "low_pass": low_pass, "high_shelf": high_shelf}

for case in json.loads(sys.argv[1]):
    b, den = DESIGNS[case["design"]](case)
    _, h = freqz(b, den, worN=np.array(case["probes"], float), fs=case["rate"])
    row = [b[0] / den[0], b[1] / den[0], b[2] / den[0], -den[1] / den[0], -den[2] / den[0]]
    print(" ".join(repr(float(v)) for v in row + list(np.abs(h))))
