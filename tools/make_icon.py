#!/usr/bin/python3
"""Draws the programs' icon: a glossy heart, the product's emblem, as a Windows .ico.

The heart is drawn once at 1024 x 1024 from its parametric outline (a rose-to-crimson
gradient, a darker rim and a soft highlight) and scaled down with a good filter for every
size the icon carries, so small sizes stay clean.
"""

import argparse
import math

from PIL import Image, ImageChops, ImageDraw, ImageFilter

MASTER = 1024
SIZES = [16, 24, 32, 48, 64, 128, 256]


def heart_outline(size, scale, centre_y):
    """Points of the classic heart curve, scaled to the picture."""
    points = []
    for i in range(720):
        t = 2 * math.pi * i / 720
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        points.append((size / 2 + x * scale, centre_y - y * scale))
    return points


def shape_mask(outline, size):
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).polygon(outline, fill=255)
    return mask


def vertical_gradient(size, top, bottom):
    gradient = Image.new("RGBA", (size, size))
    draw = ImageDraw.Draw(gradient)
    for y in range(size):
        f = y / (size - 1)
        colour = tuple(round(a + (b - a) * f) for a, b in zip(top, bottom)) + (255,)
        draw.line([(0, y), (size, y)], fill=colour)
    return gradient


def draw_heart(size):
    outline = heart_outline(size, size * 0.029, size * 0.47)
    mask = shape_mask(outline, size)

    heart = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    rim = vertical_gradient(size, (150, 10, 45), (95, 0, 25))
    heart.paste(rim, (0, 0), mask)

    inner = mask.filter(ImageFilter.MinFilter(size // 64 * 2 + 1))
    body = vertical_gradient(size, (255, 105, 150), (200, 15, 60))
    heart.paste(body, (0, 0), inner)

    highlight = Image.new("L", (size, size), 0)
    ImageDraw.Draw(highlight).ellipse(
        [size * 0.24, size * 0.22, size * 0.50, size * 0.40], fill=150)
    highlight = highlight.filter(ImageFilter.GaussianBlur(size * 0.03))
    highlight = ImageChops.multiply(highlight, inner)
    white = Image.new("RGBA", (size, size), (255, 255, 255, 255))
    heart.paste(white, (0, 0), highlight)
    return heart


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--output", required=True, help="the .ico file to write")
    args = parser.parse_args()
    master = draw_heart(MASTER)
    master.save(args.output, format="ICO", sizes=[(s, s) for s in SIZES])


if __name__ == "__main__":
    main()
