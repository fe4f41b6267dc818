#!/usr/bin/python3
"""Bakes a TrueType font into the renderer's "fnt0" bitmap font file.

The glyphs of one 8-bit code page are rasterised with FreeType (through Pillow) into a
512 x 512 texture, one cell per glyph: as high as the line, as wide as the glyph's advance,
ink in the alpha channel over white. Advances and the kerning between every pair of baked
characters come from the font's own layout tables.

File layout (little-endian):
  "fnt0", code form '0', three filler bytes, line height, texture width and height,
  image size, glyph count, kerning count, then 32-byte glyph records, 8-byte kerning
  records and the texture as an uncompressed 32-bit TGA stored top row first.
"""

import argparse
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

TEXTURE_SIZE = 512
LINE_HEIGHT = 43
CELL_GAP = 1  # transparent texels between cells, so scaled text does not bleed
FILLER = 0xCC
# Printable ASCII and the upper quarter of the code page (the accented Latin letters of
# 1252, the Cyrillic alphabet of 1251).
CODE_RANGES = [(0x20, 0x7E), (0xC0, 0xFF)]
NO_LIGATURES = ["-liga", "-clig", "-dlig", "-calt"]


def baked_characters(codepage):
    chars = []
    for first, last in CODE_RANGES:
        for code in range(first, last + 1):
            chars.append((code, bytes([code]).decode(codepage)))
    return chars


def load_font(path):
    """The largest size whose ascent and descent fill exactly one line."""
    for size in range(LINE_HEIGHT, 8, -1):
        font = ImageFont.truetype(path, size, layout_engine=ImageFont.Layout.RAQM)
        ascent, descent = font.getmetrics()
        if ascent + descent <= LINE_HEIGHT:
            return font
    sys.exit("bake_font: no size of %s fits a line of %d pixels" % (path, LINE_HEIGHT))


def text_length(font, text):
    return font.getlength(text, features=NO_LIGATURES)


def render_cell(font, char, advance):
    """A cell of one glyph: white ink coverage in the alpha channel, pen at the left edge.

    Ink that would hang over either edge of the advance box (a 'j' tail, a 'T' bar) is
    nudged inside, so no cell clips its glyph."""
    ascent, _ = font.getmetrics()
    left, _, right, _ = font.getbbox(char, anchor="ls", features=NO_LIGATURES)
    shift = 0
    if left < 0:
        shift = -left
    elif right > advance:
        shift = max(advance - right, -left)
    coverage = Image.new("L", (advance, LINE_HEIGHT), 0)
    ImageDraw.Draw(coverage).text((shift, ascent), char, font=font, fill=255, anchor="ls",
                                  features=NO_LIGATURES)
    cell = Image.new("RGBA", (advance, LINE_HEIGHT), (255, 255, 255, 0))
    cell.putalpha(coverage)
    return cell


def layout_cells(advances):
    """Places cells row by row; returns the top-left corner of every cell."""
    corners = []
    x = y = 0
    for advance in advances:
        if x + advance > TEXTURE_SIZE:
            x = 0
            y += LINE_HEIGHT + CELL_GAP
        if y + LINE_HEIGHT > TEXTURE_SIZE:
            sys.exit("bake_font: the glyphs do not fit a %d x %d texture" % (TEXTURE_SIZE, TEXTURE_SIZE))
        corners.append((x, y))
        x += advance + CELL_GAP
    return corners


def kerning_pairs(font, chars, advances_exact):
    pairs = []
    for (_, first), first_advance in zip(chars, advances_exact):
        for (_, second), second_advance in zip(chars, advances_exact):
            amount = round(text_length(font, first + second) - first_advance - second_advance)
            if amount:
                pairs.append((ord(first), ord(second), amount))
    return pairs


def tga_image(texture):
    width, height = texture.size
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    return header + texture.tobytes("raw", "BGRA")


def bake(font_path, codepage):
    font = load_font(font_path)
    chars = baked_characters(codepage)
    advances_exact = [text_length(font, c) for _, c in chars]
    advances = [max(1, round(a)) for a in advances_exact]
    corners = layout_cells(advances)

    texture = Image.new("RGBA", (TEXTURE_SIZE, TEXTURE_SIZE), (255, 255, 255, 0))
    glyphs = b""
    for (code, char), advance, (x, y) in zip(chars, advances, corners):
        texture.paste(render_cell(font, char, advance), (x, y))
        glyphs += struct.pack("<B3B7i", code, FILLER, FILLER, FILLER, 0, 0, x, y, advance, LINE_HEIGHT, advance)

    pairs = kerning_pairs(font, chars, advances_exact)
    kerning = b"".join(struct.pack("<HHi", *pair) for pair in pairs)
    image = tga_image(texture)
    header = b"fnt0" + b"0" + bytes([FILLER] * 3) + struct.pack(
        "<iiiIII", LINE_HEIGHT, TEXTURE_SIZE, TEXTURE_SIZE, len(image), len(chars), len(pairs))
    return header + glyphs + kerning + image, texture


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--font", required=True, help="TrueType font file")
    parser.add_argument("--codepage", required=True, help="Python codec of the 8-bit codes, e.g. cp1252")
    parser.add_argument("--output", required=True, help="fnt0 file to write")
    parser.add_argument("--preview", help="also write the texture as a PNG")
    args = parser.parse_args()

    data, texture = bake(args.font, args.codepage)
    with open(args.output, "wb") as out:
        out.write(data)
    if args.preview:
        background = Image.new("RGBA", texture.size, (40, 40, 60, 255))
        Image.alpha_composite(background, texture).save(args.preview)


if __name__ == "__main__":
    main()
