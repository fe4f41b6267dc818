"""DXT1 (BC1) compression of an RGB picture into a DDS file with its full mip chain.

Each 4 x 4 block keeps two RGB565 end colours and a 2-bit index per pixel into the four
colours between them. The ends start at the extremes of the block's pixels along their
principal axis, then one least-squares refit to the chosen indices moves them where the
block's error is smaller. Each mip level halves the one before it, down to 1 x 1.
"""

import struct

import numpy as np

from .maps import DDPF_FOURCC, DDSD_LINEARSIZE, dds_header, mip_chain

# Weight of the first end colour in each of the four palette entries (4-colour mode).
PALETTE_WEIGHTS = np.array([1.0, 0.0, 2.0 / 3.0, 1.0 / 3.0])


def to_blocks(picture):
    """H x W x 3 (both multiples of 4) as (H / 4 * W / 4) x 16 x 3, blocks row by row."""
    h, w = picture.shape[:2]
    return picture.reshape(h // 4, 4, w // 4, 4, 3).transpose(0, 2, 1, 3, 4).reshape(-1, 16, 3)


def principal_axis(blocks):
    """The unit direction of largest spread of each block's colours (power iteration)."""
    centred = blocks - blocks.mean(axis=1, keepdims=True)
    covariance = np.einsum("nki,nkj->nij", centred, centred)
    axis = np.ones(blocks.shape[::2])
    for _ in range(8):
        axis = np.einsum("nij,nj->ni", covariance, axis)
        axis /= np.maximum(np.linalg.norm(axis, axis=1, keepdims=True), 1e-12)
    return axis


def quantise_565(colours):
    """0..255 colours to the nearest RGB565 values, and those values back as 0..255 colours."""
    levels = np.array([31.0, 63.0, 31.0])
    q = np.clip(np.rint(colours / 255.0 * levels), 0, levels).astype(np.uint32)
    packed = (q[..., 0] << 11) | (q[..., 1] << 5) | q[..., 2]
    expanded = np.stack([(q[..., 0] << 3) | (q[..., 0] >> 2), (q[..., 1] << 2) | (q[..., 1] >> 4),
                         (q[..., 2] << 3) | (q[..., 2] >> 2)], axis=-1).astype(np.float64)
    return packed, expanded


def palette(first, second):
    w = PALETTE_WEIGHTS[None, :, None]
    return w * first[:, None, :] + (1.0 - w) * second[:, None, :]


def nearest_indices(blocks, first, second):
    """The palette entry nearest to each pixel, and each block's summed squared error."""
    distances = ((blocks[:, :, None, :] - palette(first, second)[:, None, :, :]) ** 2).sum(axis=-1)
    indices = distances.argmin(axis=2)
    return indices, np.take_along_axis(distances, indices[..., None], axis=2).sum(axis=(1, 2))


def refit(blocks, indices, first, second):
    """The end colours that fit the chosen indices best in the least-squares sense."""
    w = PALETTE_WEIGHTS[indices]                  # n x 16
    v = 1.0 - w
    aa, bb, ab = (w * w).sum(1), (v * v).sum(1), (w * v).sum(1)
    ax, bx = np.einsum("nk,nkc->nc", w, blocks), np.einsum("nk,nkc->nc", v, blocks)
    determinant = aa * bb - ab * ab
    solvable = np.abs(determinant) > 1e-9
    d = np.where(solvable, determinant, 1.0)[:, None]
    new_first = np.where(solvable[:, None], (bb[:, None] * ax - ab[:, None] * bx) / d, first)
    new_second = np.where(solvable[:, None], (aa[:, None] * bx - ab[:, None] * ax) / d, second)
    return np.clip(new_first, 0, 255), np.clip(new_second, 0, 255)


def encode_ends(blocks, first, second):
    """Quantised ends with their indices and the block errors."""
    first_565, first_colour = quantise_565(first)
    second_565, second_colour = quantise_565(second)
    indices, error = nearest_indices(blocks, first_colour, second_colour)
    return first_565, second_565, indices, error


def compress_blocks(blocks):
    """n x 16 x 3 colours (0..255) to n 8-byte DXT1 blocks."""
    axis = principal_axis(blocks)
    mean = blocks.mean(axis=1)
    reach = np.einsum("nkc,nc->nk", blocks - mean[:, None, :], axis)
    first = np.clip(mean + reach.max(axis=1)[:, None] * axis, 0, 255)
    second = np.clip(mean + reach.min(axis=1)[:, None] * axis, 0, 255)
    first_565, second_565, indices, error = encode_ends(blocks, first, second)
    refined = encode_ends(blocks, *refit(blocks, indices, first, second))
    better = refined[3] < error
    first_565, second_565 = np.where(better, refined[0], first_565), np.where(better, refined[1], second_565)
    indices = np.where(better[:, None], refined[2], indices)

    # 4-colour mode needs the first end numerically greater: swap ends (and index pairs) where
    # it is smaller; equal ends use index 0 alone, which means that colour in either mode.
    swap = first_565 < second_565
    first_565, second_565 = np.where(swap, second_565, first_565), np.where(swap, first_565, second_565)
    indices = np.where(swap[:, None], indices ^ 1, indices)
    indices = np.where((first_565 == second_565)[:, None], 0, indices)

    bits = (indices.astype(np.uint32) << (2 * np.arange(16, dtype=np.uint32))).sum(axis=1, dtype=np.uint32)
    out = np.zeros(len(blocks), dtype=[("first", "<u2"), ("second", "<u2"), ("bits", "<u4")])
    out["first"], out["second"], out["bits"] = first_565, second_565, bits
    return out.tobytes()


def compress_level(picture, chunk=16384):
    """One level; one smaller than a block repeats itself across the block, as a tiling does.
    The blocks go in chunks to bound the memory of the palette distances."""
    h, w = picture.shape[:2]
    blocks = to_blocks(np.tile(picture, (max(1, 4 // h), max(1, 4 // w), 1)))
    return b"".join(compress_blocks(blocks[start:start + chunk]) for start in range(0, len(blocks), chunk))


def dxt1_header(size, mip_count):
    pixel_format = struct.pack("<2I4s5I", 32, DDPF_FOURCC, b"DXT1", 0, 0, 0, 0, 0)
    return dds_header(size, mip_count, DDSD_LINEARSIZE, max(1, size // 4) ** 2 * 8, pixel_format)


def dds_dxt1(picture):
    """A square power-of-two H x W x 3 uint8 picture as DXT1 DDS bytes with every mip level."""
    assert picture.shape[0] == picture.shape[1] and picture.shape[0] & (picture.shape[0] - 1) == 0
    levels = mip_chain(picture.astype(np.float64))
    return dxt1_header(picture.shape[0], len(levels)) + b"".join(
        compress_level(np.rint(level)) for level in levels)
