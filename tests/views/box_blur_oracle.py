#!/usr/bin/env python3
"""Outside oracle for the page's cover blur: reads a raw 32-bit bitmap
(rows of STRIDE bytes), blurs its four channels with a 161 x 161 box whose
edges repeat the nearest pixel, and writes the result packed, rounded to
whole bytes.

Usage: box_blur_oracle.py IN OUT WIDTH HEIGHT STRIDE"""
import sys

import numpy as np
from scipy.ndimage import uniform_filter

source, target, width, height, stride = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:6])
rows = np.fromfile(source, dtype=np.uint8).reshape(height, stride)
pixels = rows[:, :width * 4].reshape(height, width, 4).astype(np.float64)
blurred = uniform_filter(pixels, size=(161, 161, 1), mode="nearest")
np.clip(np.rint(blurred), 0, 255).astype(np.uint8).tofile(target)
