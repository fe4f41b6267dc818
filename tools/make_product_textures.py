#!/usr/bin/python3
"""Paints the product's pictures and writes its reflection maps.

Into the scene folder (embedded in the scene pack):
  Roses.dds          the rose bed, 2048 x 2048, tiling seamlessly: DXT1 with every mip level,
                     so loading it decodes nothing
  GlassTint.png      the red of the glass hearts, deeper toward the tip
  GoldTint.png       the gold of the frames and wires
Into the resources folder (shipped beside the scene pack):
  Environment.dds    the studio around the hearts: a cube map, 256 per face, every mip level
  Specular.dds       the glints of its lights: a cube map, 128 per face, every mip level
  Sphere_env.jpg     the studio as a mirror ball shows it to the turning camera
  Sphere_spec.jpg    the glints likewise
  Background.bmp     the wallpaper key colour, RGB (16, 0, 16)

Every output is the same, byte for byte, on every run: all randomness is seeded.
"""

import argparse
import os

import numpy as np
from PIL import Image

from product_art import dxt1, maps, roses, studio

ROSE_SEED = 1402
KEY_COLOUR = (16, 0, 16)


def save(image, path, **options):
    partial = path + ".part"
    image.save(partial, format=options.pop("format"), **options)
    os.replace(partial, path)


def write_bytes(data, path):
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.replace(path + ".part", path)


def tint(top, bottom, size=64):
    """A colour that shades gently from the top of the texture to its bottom."""
    v = np.linspace(0.0, 1.0, size)[:, None, None]
    u = np.linspace(-1.0, 1.0, size)[None, :, None]
    top, bottom = np.array(top, np.float64), np.array(bottom, np.float64)
    colour = (top + (bottom - top) * v) * (1.0 - 0.06 * u * u)  # a little deeper toward the sides
    return Image.fromarray(np.clip(colour + 0.5, 0, 255).astype(np.uint8), "RGB")


def camera01_to_cube(directions):
    """Camera01's eye space at the start (x right, y up, z toward it) is the scene's X, Y, Z."""
    return np.stack([directions[..., 0], directions[..., 2], directions[..., 1]], axis=-1)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scene-dir", required=True)
    parser.add_argument("--resources-dir", required=True)
    args = parser.parse_args()
    for folder in (args.scene_dir, args.resources_dir):
        os.makedirs(folder, exist_ok=True)

    scene = lambda name: os.path.join(args.scene_dir, name)
    shipped = lambda name: os.path.join(args.resources_dir, name)

    write_bytes(dxt1.dds_dxt1(roses.paint_rose_picture(2048, ROSE_SEED)), scene("Roses.dds"))
    save(tint((255, 74, 98), (226, 18, 46)), scene("GlassTint.png"), format="PNG")
    save(tint((255, 214, 128), (232, 168, 78)), scene("GoldTint.png"), format="PNG")

    write_bytes(maps.dds_cube(maps.cube_faces(studio.environment, 256)), shipped("Environment.dds"))
    write_bytes(maps.dds_cube(maps.cube_faces(studio.highlights, 128)), shipped("Specular.dds"))
    for name, colours in (("Sphere_env.jpg", studio.environment), ("Sphere_spec.jpg", studio.highlights)):
        save(Image.fromarray(maps.sphere_map(colours, 512, camera01_to_cube), "RGB"), shipped(name),
             format="JPEG", quality=92)
    save(Image.new("RGB", (64, 64), KEY_COLOUR), shipped("Background.bmp"), format="BMP")


if __name__ == "__main__":
    main()
