#!/usr/bin/python3
"""Turns a testing-mode shot of the renderer into the kept reference picture of the tests.

The reference is the shot reduced to the average colour of each 16 x 16 block (64 x 48 for
a 1024 x 768 shot), written as a plain-text PPM so that a change to it reads in a diff. The
renderer's run tests reduce their own shot the same way and compare it with this one within
a tolerance. Run by hand when the product's picture changes on purpose, for example:

    tools/make_reference_shot.py build/run/<run>/Lirabelle01.jpg \\
        tests/D3DApplication/EndToEnd/BoxShot.ppm

after looking at the shot (a `./run.sh /TESTINGMODE=2,3,1` run gives the same picture as the
test's first shot).
"""

import argparse

from PIL import Image

BLOCK = 16


def reduce_to_blocks(path):
    picture = Image.open(path).convert("RGB")
    width, height = picture.size
    if width % BLOCK or height % BLOCK:
        raise SystemExit("%s: %d x %d is not a multiple of %d" % (path, width, height, BLOCK))
    return picture.reduce(BLOCK)


def write_plain_ppm(picture, path):
    width, height = picture.size
    pixels = list(picture.getdata())
    with open(path, "w", newline="\n") as out:
        out.write("P3\n# %d x %d blocks of %d x %d pixels, each their average colour\n" % (width, height, BLOCK, BLOCK))
        out.write("%d %d\n255\n" % (width, height))
        for row in range(height):
            line = pixels[row * width:(row + 1) * width]
            out.write(" ".join("%d %d %d" % rgb for rgb in line) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("shot", help="a JPEG shot of a testing-mode run")
    parser.add_argument("reference", help="the plain-text PPM to write")
    arguments = parser.parse_args()
    write_plain_ppm(reduce_to_blocks(arguments.shot), arguments.reference)


if __name__ == "__main__":
    main()
