#!/usr/bin/python3
"""Draws the product logo of the renderer's loading screen: the glossy heart of the icon beside
the name in gold and the kind of program in silver, on black (the loading screen's background),
as a JPEG. The loading screen scales it by the screen height / 1080."""

import argparse

from PIL import Image, ImageDraw, ImageFont

import make_icon

WIDTH, HEIGHT = 1000, 400
SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"
SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def gradient_text(size, text, font, top, bottom):
    """The text filled with a vertical gradient, as an RGBA picture of the given size."""
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).text((0, 0), text, font=font, fill=255)
    box = mask.getbbox()
    fill = make_icon.vertical_gradient(max(size), top, bottom).crop((0, box[1], size[0], box[1] + size[1]))
    picture = Image.new("RGBA", size, (0, 0, 0, 0))
    picture.paste(fill.crop((0, 0) + size), (0, 0), mask)
    return picture.crop(box)


def draw_logo():
    name = gradient_text((1000, 200), "Lirabelle", ImageFont.truetype(SERIF, 120),
                         (255, 236, 170), (176, 112, 24))
    kind = gradient_text((800, 80), "3D Screensaver", ImageFont.truetype(SANS, 46),
                         (235, 235, 240), (150, 150, 160))
    heart_size, gap = 260, 36
    text_height = name.height + 26 + kind.height
    left = (WIDTH - (heart_size + gap + max(name.width, kind.width))) // 2
    top = (HEIGHT - text_height) // 2

    logo = Image.new("RGB", (WIDTH, HEIGHT), (0, 0, 0))
    heart = make_icon.draw_heart(1024).resize((heart_size, heart_size), Image.LANCZOS)
    logo.paste(heart, (left, (HEIGHT - heart_size) // 2 + 10), heart)
    text_left = left + heart_size + gap
    logo.paste(name, (text_left, top), name)
    logo.paste(kind, (text_left + (name.width - kind.width) // 2, top + name.height + 26), kind)
    return logo


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--output", required=True, help="the JPEG file to write")
    args = parser.parse_args()
    draw_logo().save(args.output, quality=92)


if __name__ == "__main__":
    main()
