#!/usr/bin/python3
"""Writes sample.csv, the shipped sample of the command-line host: 400 days of a
building's energy load with weather, month and site.

    temp     outside temperature, uniform on [30, 95]
    humidity relative humidity, uniform on [10, 90]
    wind     wind speed, uniform on [0, 30] (no effect on the load)
    month    1..12
    site     one of north, south, east, west

    load = 40 + 0.9 (temp - 65)+ + 0.6 (55 - temp)+
              + 0.02 (temp - 65)+ (humidity - 50)+
              + 6 [month in {6, 7, 8}] + 4 [site in {south, east}] + e,
    e normal with mean 0 and standard deviation 1.5

Fixed seed, so the file is the same on every run: /usr/bin/python3 make_sample.py
"""
import random

rng = random.Random(20261221)
hinge = lambda v: max(0.0, v)
sites = ["north", "south", "east", "west"]
with open("sample.csv", "w") as out:
    out.write("temp,humidity,wind,month,site,load\n")
    for _ in range(400):
        temp = rng.uniform(30.0, 95.0)
        humidity = rng.uniform(10.0, 90.0)
        wind = rng.uniform(0.0, 30.0)
        month = rng.randint(1, 12)
        site = rng.choice(sites)
        load = (40 + 0.9 * hinge(temp - 65) + 0.6 * hinge(55 - temp)
                + 0.02 * hinge(temp - 65) * hinge(humidity - 50)
                + 6 * (month in (6, 7, 8)) + 4 * (site in ("south", "east"))
                + rng.gauss(0.0, 1.5))
        out.write(f"{temp:.1f},{humidity:.1f},{wind:.1f},{month},{site},{load:.3f}\n")
