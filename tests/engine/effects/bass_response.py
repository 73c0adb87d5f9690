#!/usr/bin/env python3
"""Magnitude responses of the bass engine's paths, from its published
coefficient table and filter formulas, evaluated with scipy.signal.freqz
(no code shared with the engine).

The single argument is a JSON list of cases; for each case one line of
linear magnitudes is printed, one per probe frequency.

Case kinds:
  {"path": "bass", "type": t, "rate": fs, "probes": [...]}
     dynamic bass up to 48 kHz: 1 + 1.85 * BP, where
     BP(z) = a (1 - z^-2) / (1 - c z^-1 - b z^-2) with the type's (a, b, c)
     for 44100 Hz, or for every other rate
  {"path": "low", "type": t, "rate": fs, "probes": [...]}
     the bass component above 48 kHz: 0.95 * low-pass at 55, 66 or 78 Hz,
     Q 0.717
  {"path": "equaliser", "rate": fs, "probes": [...]}
     the five peaking bands in cascade
"""
import json
import math
import sys

import numpy as np
from scipy.signal import freqz

BAND_PASS = {
    0: ([0.001681, -0.996599, 1.996537], [0.001545, -0.996875, 1.996823], 55.0),
    1: ([0.002318, -0.995309, 1.995221], [0.002131, -0.99569, 1.995615], 66.0),
    2: ([0.003421, -0.993078, 1.992955], [0.003144, -0.993639, 1.993535], 78.0),
}

# centre Hz, gain dB, bandwidth in octaves
BANDS = [(40, 6, 1.83), (200, -3, 4.17), (2600, 5, 1.17), (5600, -1, 0.83), (12000, 4, 1.67)]


def response(b, a, probes, fs):
    _, h = freqz(b, a, worN=np.array(probes, float), fs=fs)
    return h


def bass(case):
    row = BAND_PASS[min(case["type"], 2) if case["type"] >= 0 else 2]
    a, b, c = row[0] if case["rate"] == 44100 else row[1]
    band = response([a, 0, -a], [1, -c, -b], case["probes"], case["rate"])
    return np.abs(1 + 1.85 * band)


def low(case):
    cutoff = BAND_PASS[min(case["type"], 2) if case["type"] >= 0 else 2][2]
    w0 = 2 * math.pi * cutoff / case["rate"]
    alpha = math.sin(w0) / (2 * 0.717)
    cs = math.cos(w0)
    h = response([(1 - cs) / 2, 1 - cs, (1 - cs) / 2], [1 + alpha, -2 * cs, 1 - alpha], case["probes"], case["rate"])
    return 0.95 * np.abs(h)


def equaliser(case):
    fs = case["rate"]
    total = np.ones(len(case["probes"]), complex)
    for centre, gain, octaves in BANDS:
        big_a = 10 ** (gain / 40)
        w0 = 2 * math.pi * centre / fs
        alpha = math.sin(w0) * math.sinh(math.log(2) / 2 * octaves * w0 / math.sin(w0))
        cs = math.cos(w0)
        total *= response([1 + alpha * big_a, -2 * cs, 1 - alpha * big_a],
                          [1 + alpha / big_a, -2 * cs, 1 - alpha / big_a], case["probes"], fs)
    return np.abs(total)


PATHS = {"bass": bass, "low": low, "equaliser": equaliser}

for case in json.loads(sys.argv[1]):
    print(" ".join(repr(float(v)) for v in PATHS[case["path"]](case)))
