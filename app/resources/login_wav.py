#!/usr/bin/env python3
"""Writes the start-up sound: two soft rising notes, 16-bit stereo PCM."""
import math
import struct
import sys
import wave

RATE = 44100
NOTES = ((659.25, 0.16), (987.77, 0.30))  # E5, then B5
PEAK = 0.35 * 32767


def samples():
    for frequency, seconds in NOTES:
        frames = int(RATE * seconds)
        for n in range(frames):
            # A short attack and a linear release keep the edges from clicking.
            envelope = min(1.0, n / (0.01 * RATE)) * (1.0 - n / frames)
            yield int(PEAK * envelope * math.sin(2 * math.pi * frequency * n / RATE))


def main(path):
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<hh", s, s) for s in samples()))


if __name__ == "__main__":
    main(sys.argv[1])
