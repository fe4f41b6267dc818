"""The studio around the hearts, as colour by direction, for the reflection maps.

Directions are in the cube maps' frame: Y up, X and Z horizontal. The scene is Z up, so a
scene direction (x, y, z) is looked up as (x, z, y). The key light stands high on the upper
left of the picture seen from the turning camera, where the rose picture is lit from.
"""

import numpy as np


def scene_to_cube(x, y, z):
    return x, z, y


def unit(v):
    v = np.asarray(v, np.float64)
    return v / np.linalg.norm(v)


class Softbox:
    """A rectangular light seen from the centre of the studio, with soft edges."""

    def __init__(self, direction, up_hint, half_width, half_height, colour, softness):
        self.direction = unit(direction)
        right = np.cross(unit(up_hint), self.direction)
        self.right = right / np.linalg.norm(right)
        self.up = np.cross(self.direction, self.right)
        self.half_width, self.half_height = half_width, half_height
        self.colour = np.asarray(colour, np.float64)
        self.softness = softness

    def light(self, d):
        facing = d @ self.direction
        ahead = np.maximum(facing, 1e-4)
        x = (d @ self.right) / ahead
        y = (d @ self.up) / ahead
        edge_x = np.clip((self.half_width - np.abs(x)) / self.softness + 0.5, 0.0, 1.0)
        edge_y = np.clip((self.half_height - np.abs(y)) / self.softness + 0.5, 0.0, 1.0)
        # The diffuser is brightest in its middle.
        falloff = 1.0 - 0.25 * ((x / self.half_width) ** 2 + (y / self.half_height) ** 2)
        inside = edge_x * edge_y * np.clip(falloff, 0.0, 1.0) * (facing > 0)
        return inside[..., None] * self.colour


class Spot:
    """A compact highlight: the glint a light leaves in a polished surface."""

    def __init__(self, direction, width, colour):
        self.direction = unit(direction)
        self.width = width
        self.colour = np.asarray(colour, np.float64)

    def light(self, d):
        angle = np.arccos(np.clip(d @ self.direction, -1.0, 1.0))
        core = np.exp(-(angle / self.width) ** 2)
        halo = 0.08 * np.exp(-(angle / (self.width * 2.5)) ** 2)
        return (core + halo)[..., None] * self.colour


KEY = scene_to_cube(-0.45, 0.55, 0.70)
FILL = scene_to_cube(0.85, -0.25, 0.45)
STRIP = scene_to_cube(0.15, 0.95, 0.30)

SOFTBOXES = [
    Softbox(KEY, (0, 1, 0), 0.55, 0.38, (3.2, 3.0, 2.8), 0.05),
    Softbox(FILL, (0, 1, 0), 0.16, 0.50, (1.3, 1.15, 1.1), 0.04),
    Softbox(STRIP, (0, 1, 0), 0.75, 0.07, (1.8, 1.75, 1.7), 0.03),
    Softbox(scene_to_cube(0.0, 0.0, 1.0), (0, 0, 1), 0.28, 0.28, (0.9, 0.85, 0.85), 0.10),
]

SPOTS = [
    Spot(KEY, 0.10, (1.0, 0.97, 0.92)),
    Spot(FILL, 0.07, (0.55, 0.50, 0.48)),
    Spot(STRIP, 0.05, (0.65, 0.64, 0.62)),
]


# Tall, dim panels around the horizon give the gold long reflections to follow.
PANELS = [Softbox((np.cos(a), 0.32, np.sin(a)), (0, 1, 0), 0.09, 0.26, (0.45, 0.40, 0.40), 0.05)
          for a in np.radians([20.0, 95.0, 160.0, 230.0, 300.0])]


def rose_bed(d):
    """Blotches of red, pink and leaf green: the roses below, as a reflection shows them."""
    x, z = d[..., 0], d[..., 2]
    blotch = (np.sin(x * 9.0 + 1.3) * np.sin(z * 7.1 - 0.7) + 0.6 * np.sin(x * 5.3 + z * 12.7 + 0.4)
              + 0.5 * np.sin(x * 15.1 - z * 6.2 + 2.1) + 0.3 * np.sin(x * 3.1 - z * 19.3 - 1.0))
    red = np.array([0.11, 0.008, 0.018])
    pink = np.array([0.20, 0.05, 0.07])
    leaf = np.array([0.012, 0.025, 0.012])
    mix = np.clip(blotch * 0.5 + 0.5, 0.0, 1.0)[..., None]
    colour = leaf + (red - leaf) * np.clip(mix * 2.0, 0.0, 1.0)
    return colour + (pink - colour) * np.clip(mix * 2.0 - 1.2, 0.0, 1.0)


def environment(d):
    """Linear colour of the studio in the unit directions d (... x 3, cube frame)."""
    height = d[..., 1]
    # A dim studio: warm grey walls, a darker ceiling, the rose bed below.
    wall = np.array([0.085, 0.070, 0.072])
    ceiling = np.array([0.035, 0.032, 0.036])
    upper = np.clip(height, 0.0, 1.0)[..., None]
    below = np.clip(-height * 4.0, 0.0, 1.0)[..., None]
    colour = wall + (ceiling - wall) * upper ** 0.7
    colour = colour + (rose_bed(d) - colour) * below
    # A soft glow along the horizon, where the studio's sweep catches the lights.
    colour = colour + np.exp(-(height / 0.12) ** 2)[..., None] * np.array([0.12, 0.07, 0.075])
    for box in SOFTBOXES + PANELS:
        colour = colour + box.light(d)
    return colour


def highlights(d):
    """Linear colour of the highlight map: black but for the glints of the lights."""
    colour = np.zeros(d.shape[:-1] + (3,))
    for spot in SPOTS:
        colour = colour + spot.light(d)
    return colour


def encode(colour):
    """Linear colour to 8-bit display values, with a gentle shoulder above white."""
    c = np.maximum(colour, 0.0)
    shoulder = np.where(c > 0.8, 0.8 + 0.2 * (1.0 - np.exp(-(c - 0.8) / 0.2)), c)
    return (np.power(np.clip(shoulder, 0.0, 1.0), 1.0 / 2.2) * 255.0 + 0.5).astype(np.uint8)
