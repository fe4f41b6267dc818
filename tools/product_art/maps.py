"""Cube maps written as DDS files byte by byte, and sphere maps, from a colour function.

A colour function takes an array of unit directions (... x 3, cube frame) and returns
linear colours (... x 3).
"""

import struct

import numpy as np

from . import studio

# Face order and texel directions of Direct3D cube maps: for the texel at column s and
# row t (both -1 .. 1, rows downward) each face looks along its axis.
FACES = ("+X", "-X", "+Y", "-Y", "+Z", "-Z")


def face_directions(face, size):
    t, s = np.meshgrid((np.arange(size) + 0.5) / size * 2 - 1, (np.arange(size) + 0.5) / size * 2 - 1,
                       indexing="ij")
    one = np.ones_like(s)
    d = {
        "+X": (one, -t, -s), "-X": (-one, -t, s),
        "+Y": (s, one, t), "-Y": (s, -one, -t),
        "+Z": (s, -t, one), "-Z": (-s, -t, -one),
    }[face]
    d = np.stack(d, axis=-1)
    return d / np.linalg.norm(d, axis=-1, keepdims=True)


def supersampled(colour_function, directions_of, size, samples=2):
    """Average of samples x samples directions per texel, so sharp light edges do not alias."""
    fine = colour_function(directions_of(size * samples))
    return fine.reshape(size, samples, size, samples, 3).mean(axis=(1, 3))


def mip_chain(level):
    levels = [level]
    while level.shape[0] > 1:
        h, w = level.shape[0] // 2, level.shape[1] // 2
        level = level.reshape(h, 2, w, 2, 3).mean(axis=(1, 3))
        levels.append(level)
    return levels


DDSD_CAPS, DDSD_HEIGHT, DDSD_WIDTH, DDSD_PITCH = 0x1, 0x2, 0x4, 0x8
DDSD_PIXELFORMAT, DDSD_MIPMAPCOUNT, DDSD_LINEARSIZE = 0x1000, 0x20000, 0x80000
DDPF_ALPHAPIXELS, DDPF_FOURCC, DDPF_RGB = 0x1, 0x4, 0x40
DDSCAPS_COMPLEX, DDSCAPS_TEXTURE, DDSCAPS_MIPMAP = 0x8, 0x1000, 0x400000
DDSCAPS2_CUBEMAP_ALL_FACES = 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000


def dds_header(size, mip_count, size_flag, pitch_or_linear_size, pixel_format, caps2=0):
    """"DDS " and the 124-byte header of a square picture with every mip level; size_flag says
    whether the fifth field is a row pitch or the top level's byte size."""
    flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | size_flag | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT
    header = struct.pack("<7I", 124, flags, size, size, pitch_or_linear_size, 0, mip_count)
    header += b"\0" * 44 + pixel_format
    header += struct.pack("<5I", DDSCAPS_COMPLEX | DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, caps2, 0, 0, 0)
    assert len(header) == 124
    return b"DDS " + header


def dds_cube_header(size, mip_count):
    pixel_format = struct.pack("<8I", 32, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32,
                               0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    return dds_header(size, mip_count, DDSD_PITCH, size * 4, pixel_format, DDSCAPS2_CUBEMAP_ALL_FACES)


def cube_faces(colour_function, size):
    """Linear colour images of the six faces, in file order."""
    return [supersampled(colour_function, lambda n, f=face: face_directions(f, n), size) for face in FACES]


def dds_cube(faces):
    """A32 R8 G8 B8 cube map with every mip level: all levels of +X, then of -X, and so on."""
    size = faces[0].shape[0]
    chains = [mip_chain(face) for face in faces]
    out = bytearray(dds_cube_header(size, len(chains[0])))
    for chain in chains:
        for level in chain:
            rgb = studio.encode(level)
            bgra = np.concatenate([rgb[..., ::-1], np.full(rgb.shape[:2] + (1,), 255, np.uint8)], axis=-1)
            out += bgra.tobytes()
    return bytes(out)


def sphere_map(colour_function, size, view_to_cube):
    """The surroundings as a mirror ball shows them to a camera looking down its view Z.

    view_to_cube turns directions of the camera's eye space (x right, y up, z toward the
    viewer) into the cube frame. Texels outside the ball repeat its rim.
    """
    samples = 2
    n = size * samples
    centres = (np.arange(n) + 0.5) / n * 2 - 1
    y, x = np.meshgrid(-centres, centres, indexing="ij")
    radius = np.sqrt(x * x + y * y)
    scale = np.where(radius > 0.999, 0.999 / np.maximum(radius, 1e-9), 1.0)
    x, y = x * scale, y * scale
    z = np.sqrt(np.clip(1.0 - x * x - y * y, 0.0, 1.0))
    # The eye ray (0, 0, -1) reflected about the ball's normal (x, y, z).
    reflected = np.stack([2 * z * x, 2 * z * y, 2 * z * z - 1], axis=-1)
    colour = colour_function(view_to_cube(reflected))
    return studio.encode(colour.reshape(size, samples, size, samples, 3).mean(axis=(1, 3)))
