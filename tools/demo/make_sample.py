#!/usr/bin/python3
"""Writes sample.csv: 300 rows of a known piecewise-linear function with noise.

    x1, x2 uniform on [0, 1], x3 uniform on [-1, 1], x4 a label in {1, 2, 3, 4}
    y = 2 + 3 (x1 - 0.3)+ - 2 (0.6 - x2)+ + 4 (x1 - 0.3)+ (x3)+ + 1.5 [x4 in {2, 4}] + e
    e normal with mean 0 and standard deviation 0.1

Fixed seed, so the file is the same on every run: /usr/bin/python3 make_sample.py
"""
import random

rng = random.Random(20261221)
hinge = lambda v: max(0.0, v)
with open("sample.csv", "w") as out:
    out.write("x1,x2,x3,x4,y\n")
    for _ in range(300):
        x1, x2, x3 = rng.random(), rng.random(), rng.uniform(-1.0, 1.0)
        x4 = rng.randint(1, 4)
        y = (2 + 3 * hinge(x1 - 0.3) - 2 * hinge(0.6 - x2)
             + 4 * hinge(x1 - 0.3) * hinge(x3) + 1.5 * (x4 in (2, 4))
             + rng.gauss(0.0, 0.1))
        out.write(f"{x1:.6f},{x2:.6f},{x3:.6f},{x4},{y:.6f}\n")
