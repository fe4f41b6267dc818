#!/usr/bin/python3
"""The build's DXT1 encoder (tools/product_art/dxt1.py) on small known pictures.

Pillow's own DDS reader decodes the top level, so a fault in the block layout (end colour or
index bit order, block order, the 4-colour mode) shows as a large error; the header is read
field by field; the 1 x 1 level must be the whole picture's mean colour.

    dxt1_encoder_test.py <tools folder>
"""

import io
import struct
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, sys.argv[1])
from product_art import dxt1  # noqa: E402

rng = np.random.default_rng(7)


def ramp(start, end, size=4):
    t = np.linspace(0.0, 1.0, size * size)[:, None]
    return (np.array(start) + t * (np.array(end) - np.array(start))).reshape(size, size, 3)


def quadrants(colours, size=8):
    picture = np.zeros((size, size, 3))
    half = size // 2
    for (row, column), colour in zip(((0, 0), (0, 1), (1, 0), (1, 1)), colours):
        picture[row * half:(row + 1) * half, column * half:(column + 1) * half] = colour
    return picture


# name, picture, largest error allowed in any channel, mean error allowed
CASES = [
    ("flat colour", np.full((4, 4, 3), (200.0, 30.0, 60.0)), 4, 4),
    ("black and white halves", quadrants([(0, 0, 0), (255, 255, 255)] * 2, 4), 0, 0),
    ("four blocks in reading order", quadrants([(255, 0, 0), (0, 255, 0), (0, 0, 255), (250, 250, 10)]), 4, 2),
    # Four palette colours over a 200-step ramp: up to a sixth of it off.
    ("ramp along one colour line", ramp((40, 0, 80), (240, 120, 20)), 34, 10),
    # Its ends come out of the fit in the order that needs a swap for the 4-colour mode.
    ("ramp from cyan to red", ramp((0, 255, 255), (255, 0, 0)), 43, 20),
    ("dark ramp (ends close in RGB565)", ramp((10, 12, 14), (18, 20, 22)), 5, 3),
    ("noise", rng.integers(0, 256, (8, 8, 3)).astype(np.float64), 255, 60),
]


def decoded_top_level(data):
    return np.asarray(Image.open(io.BytesIO(data)).convert("RGB"), np.float64)


def header_faults(data, size):
    faults = []
    levels = size.bit_length()
    magic, header_size, flags, height, width, linear_size, _, mip_count = struct.unpack_from("<4s7I", data)
    pixel_flags, fourcc = struct.unpack_from("<I4s", data, 80)
    caps = struct.unpack_from("<I", data, 108)[0]
    expected = {"magic": (magic, b"DDS "), "header size": (header_size, 124), "flags": (flags, 0xA1007),
                "height": (height, size), "width": (width, size), "linear size": (linear_size, (size // 4) ** 2 * 8),
                "mip count": (mip_count, levels), "pixel flags": (pixel_flags, 0x4), "fourCC": (fourcc, b"DXT1"),
                "caps": (caps, 0x401008),
                "file size": (len(data), 128 + 8 * sum(max(1, (size >> i) // 4) ** 2 for i in range(levels)))}
    for field, (found, wanted) in expected.items():
        if found != wanted:
            faults.append("%s is %r, not %r" % (field, found, wanted))
    # The last level is one flat block: both ends the picture's mean, every index 0.
    first, second, bits = struct.unpack_from("<HHI", data, len(data) - 8)
    return faults, (first, second, bits)


def main():
    failures = []
    for name, picture, largest, mean in CASES:
        data = dxt1.dds_dxt1(picture.astype(np.uint8))
        error = np.abs(decoded_top_level(data) - picture)
        if error.max() > largest or error.mean() > mean:
            failures.append("%s: error largest %.1f (allowed %d), mean %.2f (allowed %d)"
                            % (name, error.max(), largest, error.mean(), mean))
        faults, last_block = header_faults(data, picture.shape[0])
        failures += ["%s: %s" % (name, fault) for fault in faults]
        mean_565 = dxt1.quantise_565(np.rint(picture.mean(axis=(0, 1))))[0]
        if last_block != (mean_565, mean_565, 0):
            failures.append("%s: 1 x 1 level is %r, not the mean colour %#06x" % (name, last_block, mean_565))
    for failure in failures:
        print(failure)
    print("%d of %d cases failed" % (len({f.split(":")[0] for f in failures}), len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
