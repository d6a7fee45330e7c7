#!/usr/bin/env python3
"""The contrast of text drawn between two screenshots of one window: each
pixel that changed is text over what was there, and the best WCAG ratio
among them is the text's core against its background (anti-aliased edges
stand lower). Prints it, to two decimals.
Usage: text_contrast.py BEFORE.png AFTER.png"""
import subprocess
import sys


def pixels(path):
    # ImageMagick's plain PPM: a header of four words, then R G B values.
    words = subprocess.run(["convert", path, "-compress", "none", "ppm:-"], check=True,
                           capture_output=True).stdout.split()
    width, height = int(words[1]), int(words[2])
    values = list(map(int, words[4:]))
    return width, height, [tuple(values[i:i + 3]) for i in range(0, len(values), 3)]


def luminance(rgb):
    def linear(v):
        x = v / 255
        return x / 12.92 if x <= 0.04045 else ((x + 0.055) / 1.055) ** 2.4
    r, g, b = map(linear, rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


before, after = pixels(sys.argv[1]), pixels(sys.argv[2])
if before[:2] != after[:2]:
    sys.exit(f"the screenshots differ in size: {before[:2]} and {after[:2]}")
changed = [contrast(a, b) for a, b in zip(before[2], after[2]) if a != b]
if not changed:
    sys.exit("nothing changed between the screenshots")
print(f"{max(changed):.2f}")
