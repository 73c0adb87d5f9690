"""Prints the suppressor's gain table, one entry a line:
floor(8192 * exp(E1((k + 1) / 100) / 2)) for k = 0 .. 499."""
import math

from scipy.special import exp1

for k in range(500):
    print(math.floor(8192.0 * math.exp(exp1((k + 1) / 100.0) / 2.0)))
