#!/usr/bin/env python3
"""Expected magnitude responses of the three equalisers.

Designs each filter from its formulas on its own (no code shared with the
engine) and evaluates it with scipy.signal.freqz. The single argument is a
JSON list of cases; for each case one line of linear magnitudes is printed,
one per requested frequency.

Case kinds:
  {"kind": "core", "set": 4|5, "rate": r, "levels": [10 dB values], "freqs": [...]}
  {"kind": "q28", "rate": r, "segments": [10 ints], "preamp_step": c, "freqs": [...]}
  {"kind": "shelf", "rate": r, "gains": [5 dB], "centres": [5 Hz], "freqs": [...]}
  {"kind": "shelf_fixed", ... as "shelf", "amplitude": a, "seconds": s, "settle": s}

"shelf_fixed" runs the shelf cascade the way the effect does, in integers
with each output divided by 4096 toward zero, on a sine of the given
amplitude and reports the steady gain over whole periods after "settle"
seconds. At low frequencies that rounding, fed back through poles close
to the unit circle, moves the gain well away from the linear response.
"""
import json
import math
import sys

import numpy as np
from scipy.signal import freqz

CORE_SETS = {
    4: ([31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000], 1.0, 44100.0),
    5: ([31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000], 1.0, 48000.0),
}

# beta, alpha, gamma per band, Q28.
Q28_ROWS = {
    48000: [(266948804, 743325, 535367747), (260842526, 3796464, 528842275), (244704292, 11865581, 508749766),
            (154142088, 57146683, 298807447), (90545155, 88945150, 0)],
    44100: [(266817728, 808863, 535233626), (260181469, 4126993, 528101404), (242709430, 12863012, 505965696),
            (146804520, 60815467, 272533543), (83249007, 92593224, -48696910)],
}


def band_pass(f0, octaves, fs):
    f1 = f0 / 2 ** (octaves / 2)
    c0, c1, s1 = math.cos(2 * math.pi * f0 / fs), math.cos(2 * math.pi * f1 / fs), math.sin(2 * math.pi * f1 / fs)
    a = 0.5 * c0 ** 2 - c0 * c1 + 0.5 - s1 ** 2
    b = c1 ** 2 + 0.5 * c0 ** 2 - c0 * c1 - 0.5 + s1 ** 2
    c = 0.125 * c0 ** 2 - 0.25 * c0 * c1 + 0.125 - 0.25 * s1 ** 2
    k, h = c - b * b / (4 * a), -b / (2 * a)
    if -(k / a) < 0:
        return 0.0, 0.0, 0.0
    x0 = min(h - math.sqrt(-k / a), h + math.sqrt(-k / a))
    # Stored in single precision.
    return tuple(float(np.float32(v)) for v in (2 * x0, 2 * ((0.5 - x0) / 2), 2 * (0.5 + x0) * c0))


def section(beta, alpha, gamma, freqs, fs):
    _, h = freqz([alpha, 0.0, -alpha], [1.0, -gamma, beta], worN=freqs, fs=fs)
    return h


def core(case):
    centres, octaves, design_rate = CORE_SETS[case["set"]]
    freqs, fs = np.array(case["freqs"], float), case["rate"]
    preamp = float(np.float32(0.9999994649721758 * math.exp(0.06931473865667184 * 20) + 3.7119444716771826e-7))
    total = np.full(len(freqs), 0.25 * preamp, complex)
    for centre, level in zip(centres, case["levels"]):
        gain = float(np.float32(0.25220207857061455 * math.exp(0.08017836180235399 * level) - 0.2522020785283656))
        total += preamp * gain * section(*band_pass(centre, octaves, design_rate), freqs, fs)
    return np.abs(total)


def q28(case):
    freqs, fs = np.array(case["freqs"], float), case["rate"]
    seg = case["segments"]
    gains = [int((seg[2 * b] + seg[2 * b + 1]) / 2 / 100 * 268435456) / 2 ** 28 for b in range(5)]
    total = np.ones(len(freqs), complex)
    for (beta, alpha, gamma), gain in zip(Q28_ROWS.get(fs, Q28_ROWS[44100]), gains):
        total += gain * section(beta / 2 ** 28, alpha / 2 ** 28, gamma / 2 ** 28, freqs, fs)
    preamp = (0x10000000 + case["preamp_step"] * 0x200000) / 2 ** 28
    return np.abs(preamp * total)


def shelf_sections(gains, centres, fs):
    r = math.sqrt(2)
    q = [math.sqrt(b) / (b - 1) for b in (2 + n / 3 for n in (1, 2, 3))]
    out = []
    for n, (g, f) in enumerate(zip(gains, centres)):
        if abs(g) < 1e-5:
            out.append(([1.0, 0.0, 0.0], [0.0, 0.0]))
            continue
        k, v = math.tan(3.1415926535 * f / fs), 10 ** (abs(g) / 20)
        sv = math.sqrt(2 * v)
        if n == 0 and g > 0:
            d = 1 + r * k + k * k
            b = [1 + sv * k + v * k * k, 2 * (v * k * k - 1), 1 - sv * k + v * k * k]
            a = [2 * (k * k - 1), 1 - r * k + k * k]
        elif n == 0:
            d = 1 + sv * k + v * k * k
            b = [1 + r * k + k * k, 2 * (k * k - 1), 1 - r * k + k * k]
            a = [2 * (v * k * k - 1), 1 - sv * k + v * k * k]
        elif n < 4 and g > 0:
            qq = q[n - 1]
            d = 1 + k / qq + k * k
            b = [1 + v * k / qq + k * k, 2 * (k * k - 1), 1 - v * k / qq + k * k]
            a = [2 * (k * k - 1), 1 - k / qq + k * k]
        elif n < 4:
            qq = q[n - 1]
            d = 1 + v * k / qq + k * k
            b = [1 + k / qq + k * k, 2 * (k * k - 1), 1 - k / qq + k * k]
            a = [b[1], 1 - v * k / qq + k * k]
        elif g > 0:
            d = 1 + r * k + k * k
            b = [v + sv * k + k * k, 2 * (k * k - v), v - sv * k + k * k]
            a = [2 * (k * k - 1), 1 - r * k + k * k]
        else:
            d = v + sv * k + k * k
            b = [1 + r * k + k * k, 2 * (k * k - 1), 1 - r * k + k * k]
            e = 1 + math.sqrt(2 / v) * k + k * k / v
            out.append(([x / d for x in b], [2 * (k * k / v - 1) / e, (1 - math.sqrt(2 / v) * k + k * k / v) / e]))
            continue
        out.append(([x / d for x in b], [x / d for x in a]))
    return out


def shelf(case):
    freqs, fs = np.array(case["freqs"], float), case["rate"]
    total = np.ones(len(freqs), complex)
    for b, a in shelf_sections(case["gains"], case["centres"], fs):
        bq = [math.trunc(x * 4096) / 4096 for x in b]
        aq = [math.trunc(x * 4096) / 4096 for x in a]
        _, h = freqz(bq, [1.0] + aq, worN=freqs, fs=fs)
        total *= h
    return np.abs(total)


def shelf_fixed(case):
    fs = case["rate"]
    sections = []
    for b, a in shelf_sections(case["gains"], case["centres"], fs):
        sections.append(([math.trunc(x * 4096) for x in b], [math.trunc(x * 4096) for x in a]))
    length, first = int(case["seconds"] * fs), int(case["settle"] * fs)
    gains = []
    for f in case["freqs"]:
        source = [int(round(case["amplitude"] * math.sin(2 * math.pi * f * n / fs))) for n in range(length)]
        signal = source
        for b, a in sections:
            out, x1, x2, y1, y2 = [], 0, 0, 0, 0
            for x in signal:
                acc = b[0] * x + b[1] * x1 + b[2] * x2 - a[0] * y1 - a[1] * y2
                y = abs(acc) // 4096 * (1 if acc >= 0 else -1)
                out.append(y)
                x2, x1, y2, y1 = x1, x, y1, y
            signal = out
        signal = [max(-32768, min(32767, y)) for y in signal]
        count = int(round(math.floor((length - first) * f / fs) * fs / f))
        energy_out = sum(y * y for y in signal[first:first + count])
        energy_in = sum(x * x for x in source[first:first + count])
        gains.append(math.sqrt(energy_out / energy_in))
    return np.array(gains)


KINDS = {"core": core, "q28": q28, "shelf": shelf, "shelf_fixed": shelf_fixed}

for case in json.loads(sys.argv[1]):
    print(" ".join(repr(float(m)) for m in KINDS[case["kind"]](case)))
