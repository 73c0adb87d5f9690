#!/usr/bin/env python3
"""Reference signals and a floating-point pitch detector for the pitch tests.

signal RECIPE OUT: writes interleaved s16le samples described by the JSON RECIPE
to OUT and prints {"means": [...], "model": [...]}: the mean instantaneous
frequency of each block of RECIPE["block"] frames and the pitches of the
tracker model below.
  RECIPE: rate, channels, seconds, dbfs, block, harmonics (1 = sine, k
  harmonics at 1/k otherwise), vibrato_hz, vibrato_cents and notes: a list of
  [frequency, seconds] played one after another (frequency 0 is silence).

track RATE PCM: runs mono s16le samples at RATE through a floating-point
model of the whole tracker (the low-pass with the Q13 taps, decimation to
about 11 kHz, frames of 256 samples and 256 zeros) and prints one pitch per
frame.

yin RATE FRAMES: reads 512-sample s16le frames from FRAMES and prints, per
frame, the normalised difference of its first 256 samples (the rest being
zero), the chosen lag and the refined pitch, for a threshold of 0.2.
"""
import json
import sys

import numpy as np


def make_signal(recipe):
    rate = recipe["rate"]
    parts = []
    for frequency, seconds in recipe["notes"]:
        parts.append(np.full(int(round(seconds * rate)), float(frequency)))
    base = np.concatenate(parts)
    t = np.arange(base.size) / rate
    depth = recipe.get("vibrato_cents", 0.0)
    instantaneous = base * 2.0 ** (depth / 1200.0 * np.sin(2 * np.pi * recipe.get("vibrato_hz", 0.0) * t))
    phase = 2 * np.pi * np.cumsum(instantaneous) / rate
    harmonics = recipe.get("harmonics", 1)
    wave = np.zeros_like(phase)
    for k in range(1, harmonics + 1):
        wave += np.sin(k * phase) / k
    wave /= np.max(np.abs(wave)) if np.max(np.abs(wave)) > 0 else 1.0
    wave *= 32767.0 * 10.0 ** (recipe["dbfs"] / 20.0)
    mono = np.round(wave).astype(np.int16)
    pcm = np.repeat(mono, recipe["channels"])
    block = recipe["block"]
    blocks = instantaneous.size // block
    means = [float(np.mean(instantaneous[b * block:(b + 1) * block])) for b in range(blocks)]
    return pcm, means, track(mono, rate)


def yin(frame, rate, threshold=0.2):
    x = frame[:256].astype(np.float64)
    n = x.size
    energy = np.cumsum((x ** 2)[::-1])[::-1]
    corr = np.correlate(x, x, "full")[n - 1:]
    d = energy[0] + energy - 2 * corr
    norm = np.ones(n)
    running = np.cumsum(d[1:])
    lags = np.arange(1, n)
    safe = np.where(running != 0, running, 1.0)
    norm[1:] = np.where(running != 0, lags * d[1:] / safe, 1.0)
    tau = 0
    below = [t for t in range(2, n) if norm[t] < threshold]
    if below:
        tau = below[0]
        while tau + 1 < n and norm[tau + 1] < norm[tau]:
            tau += 1
    pitch = 0.0
    if 0 < tau < n - 1:
        a, b = norm[tau + 1], norm[tau - 1]
        delta = (a - b) / (2 * (2 * norm[tau] - a - b))
        if not abs(delta) <= 1:
            delta = 0.0
        pitch = rate / (tau + delta)
    return {"d": norm.tolist(), "tau": tau, "pitch": pitch}


TAPS_BY_FOUR = [-0.044461639830364, -0.0475355108479933, -0.0112410402381895, 0.0636995996503973,
                0.156170021615383, 0.232470839218264, 0.261999966296555]
TAPS_BY_TWO = [-0.0974311888868657, -0.00287656811851628, 0.315373581597609, 0.502994511332837]


def track(samples, rate):
    decimation = 4 if rate >= 32000 else (2 if rate >= 15000 else 1)
    y = samples.astype(np.float64)
    if decimation > 1:
        half = TAPS_BY_FOUR if decimation == 4 else TAPS_BY_TWO
        taps = np.array([int(c * 8192) for c in half + half[-2::-1]]) / 8192.0
        y = np.clip(np.convolve(y, taps)[:y.size], -32768, 32767)[decimation - 1::decimation]
    pitches = []
    for k in range(y.size // 256):
        frame = np.zeros(512)
        frame[:256] = y[256 * k:256 * k + 256]
        voiced = np.sum(frame[:256] ** 2) / 32768 / 256 >= 5.0
        pitches.append(yin(frame, rate // decimation)["pitch"] if voiced else 0.0)
    return pitches


def main():
    if sys.argv[1] == "signal":
        pcm, means, model = make_signal(json.loads(sys.argv[2]))
        pcm.astype("<i2").tofile(sys.argv[3])
        print(json.dumps({"means": means, "model": model}))
    elif sys.argv[1] == "track":
        print(json.dumps(track(np.fromfile(sys.argv[3], dtype="<i2"), int(sys.argv[2]))))
    elif sys.argv[1] == "yin":
        frames = np.fromfile(sys.argv[3], dtype="<i2").reshape(-1, 512)
        print(json.dumps([yin(f, int(sys.argv[2])) for f in frames]))
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
