#!/usr/bin/python3
"""Makes the still the screensaver module paints into the display settings' preview: the
product's red glass and gold hearts over the rose bed, as Camera01 sees them, rendered from
the scene pack by preview_scene.py at four times the size and scaled down to 152 x 112 JPEG."""

import argparse

from PIL import Image

import preview_scene

WIDTH, HEIGHT, SUPERSAMPLE = 152, 112, 4


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--messages", required=True, help="folder of the generated Scene_pb2.py")
    parser.add_argument("--pack", required=True, help="the scene pack")
    parser.add_argument("--output", required=True, help="the JPEG file to write")
    args = parser.parse_args()
    scene = preview_scene.load_scene(args.messages, args.pack)
    pixels = preview_scene.render(scene, "Camera01", WIDTH * SUPERSAMPLE, HEIGHT * SUPERSAMPLE, 0.0)
    Image.fromarray(pixels).resize((WIDTH, HEIGHT), Image.LANCZOS).save(args.output, quality=92)


if __name__ == "__main__":
    main()
