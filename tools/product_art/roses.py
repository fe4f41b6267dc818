"""The rose picture: a bed of roses seen from above, painted petal by petal.

The picture tiles seamlessly (every rose and leaf is drawn again across the edges it
crosses), so the backdrop and the refraction through the hearts may wrap it freely. It is
lit from the upper left, as the key light of the studio maps is.
"""

import math

import numpy as np

# Light direction in picture space (x right, y down, z toward the viewer).
LIGHT = np.array([-0.45, -0.55, 0.70])
LIGHT = LIGHT / np.linalg.norm(LIGHT)

# Colour families of the roses: shadow, body and highlight colours (linear RGB).
PALETTES = {
    "red": ((0.10, 0.000, 0.010), (0.55, 0.010, 0.035), (0.98, 0.22, 0.24)),
    "crimson": ((0.16, 0.000, 0.030), (0.72, 0.040, 0.120), (1.00, 0.42, 0.52)),
    "pink": ((0.26, 0.030, 0.060), (0.88, 0.300, 0.400), (1.00, 0.78, 0.80)),
    "blush": ((0.34, 0.100, 0.100), (0.95, 0.600, 0.560), (1.00, 0.93, 0.88)),
}
PALETTE_WEIGHTS = (("red", 0.43), ("crimson", 0.27), ("pink", 0.22), ("blush", 0.08))


def smoothstep(edge0, edge1, x):
    t = np.clip((x - edge0) / (edge1 - edge0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def wrap_angle(a):
    return (a + math.pi) % (2.0 * math.pi) - math.pi


class Canvas:
    """An RGB picture that tiles: shapes are drawn at every copy that reaches into it."""

    def __init__(self, size, background):
        self.size = size
        self.rgb = np.empty((size, size, 3), np.float32)
        self.rgb[:] = background

    def regions(self, cx, cy, radius):
        """(ys, xs slices, local x, local y grids) of each wrapped copy of a disc."""
        s = self.size
        for oy in (-s, 0, s):
            for ox in (-s, 0, s):
                x0, x1 = int(math.floor(cx + ox - radius)), int(math.ceil(cx + ox + radius)) + 1
                y0, y1 = int(math.floor(cy + oy - radius)), int(math.ceil(cy + oy + radius)) + 1
                x0, x1, y0, y1 = max(x0, 0), min(x1, s), max(y0, 0), min(y1, s)
                if x0 >= x1 or y0 >= y1:
                    continue
                xs = np.arange(x0, x1, dtype=np.float32) + 0.5 - (cx + ox)
                ys = np.arange(y0, y1, dtype=np.float32) + 0.5 - (cy + oy)
                lx, ly = np.meshgrid(xs, ys)
                yield (slice(y0, y1), slice(x0, x1)), lx, ly


def lambert(nx, ny, nz):
    length = np.sqrt(nx * nx + ny * ny + nz * nz)
    return np.clip((nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]) / length, 0.0, 1.0)


class Petal:
    """One petal of a rose: a rounded sector whose rim curls back, cupped toward the centre."""

    def __init__(self, angle, half_width, radius, depth, rng):
        self.angle = angle
        self.half_width = half_width
        self.radius = radius
        self.depth = depth  # 0 for the outer ring, 1 at the heart of the rose
        self.notch = rng.uniform(0.02, 0.07)
        self.wobble = rng.uniform(-0.07, 0.07)
        self.vein_phase = rng.uniform(0, 2 * math.pi)
        self.curl = rng.uniform(0.6, 1.4)

    def box(self, margin):
        """Local bounding box (x0, y0, x1, y1) of the petal's sector."""
        angles = self.angle + np.linspace(-self.half_width, self.half_width, 9)
        xs = np.concatenate([[0.0], self.radius * np.cos(angles)])
        ys = np.concatenate([[0.0], self.radius * np.sin(angles)])
        return xs.min() - margin, ys.min() - margin, xs.max() + margin, ys.max() + margin

    def field(self, rho, phi):
        """(signed distance in pixels, relative radius s, across-petal t)."""
        t = wrap_angle(phi - self.angle) * (1.0 / self.half_width)
        tc = np.clip(t, -1.0, 1.0)
        t2 = tc * tc
        rim = self.radius * (1.0 - 0.16 * t2 - 0.10 * t2 * t2 + self.wobble * tc) \
            * (1.0 - self.notch * np.exp(-t2 * 39.0))
        d_side = (1.0 - np.abs(t)) * self.half_width * np.maximum(rho, 1.0)
        return np.minimum(rim - rho, d_side), rho / rim, t

    def draw(self, view, rho, phi, shifted_rho, shifted_phi, reach, palette):
        deep, body, light = palette

        # The shadow this petal casts on what lies below it, away from the light.
        sd, _, _ = self.field(shifted_rho, shifted_phi)
        shadow = smoothstep(-reach, reach, sd)

        sdf, s, t = self.field(rho, phi)
        mask = np.clip(sdf * (1.0 / 1.1) + 0.5, 0.0, 1.0)
        if not mask.any():
            view *= (1.0 - 0.72 * shadow)[..., None]
            return

        # Surface normal: the cup leans the petal toward the rose's centre, the rim curls
        # outward, and the petal's sides lift toward its midline.
        s = np.clip(s, 0.0, 1.0)
        cup = -0.9 * s ** 1.4 * (1.0 - 0.3 * self.depth)
        curl = 2.0 * self.curl * smoothstep(0.82, 1.0, s) * (1.0 - 0.6 * self.depth)
        radial = cup + curl
        across = -0.6 * t * (0.4 + s)
        c, sn = np.cos(phi), np.sin(phi)
        diffuse = lambert(radial * c - across * sn, radial * sn + across * c, 1.0)

        # Depth: the base of each petal and the heart of the rose lie in shadow.
        occlusion = (0.18 + 0.82 * smoothstep(0.0, 0.85, s)) * (1.0 - 0.62 * self.depth ** 1.2)
        veins = 1.0 + 0.02 * s * np.sin(t * 61.0 + s * 13.0 + self.vein_phase)
        shade = np.clip((0.12 + 1.0 * diffuse) * occlusion * veins, 0.0, 1.3)

        # The curled rim catches the light as a thin, velvety line.
        glint = np.exp(-(np.maximum(sdf, 0.0) / (1.0 + 0.014 * self.radius)) ** 2) \
            * (0.2 + 0.9 * diffuse) * (1.0 - 0.7 * self.depth)

        colour = deep + (body - deep) * np.clip(shade, 0.0, 1.0)[..., None]
        over = np.clip(shade - 0.8, 0.0, 0.5)[..., None] * 1.1 + (0.55 * glint)[..., None]
        colour += (light - colour) * np.clip(over, 0.0, 1.0)

        view *= (1.0 - 0.72 * shadow * (1.0 - mask))[..., None]
        view += (colour - view) * mask[..., None]


def rose_petals(radius, rng):
    """Rings of petals from the open outer ones to the tight bud in the middle."""
    rings = [  # (relative radius, petals, widening of the overlap)
        (1.00, 5, 1.30), (0.90, 5, 1.30), (0.78, 5, 1.35), (0.66, 5, 1.40),
        (0.54, 4, 1.45), (0.42, 4, 1.55), (0.31, 3, 1.70), (0.21, 3, 1.90), (0.12, 2, 2.30)]
    spin = rng.uniform(0, 2 * math.pi)
    result = []
    for index, (scale, count, overlap) in enumerate(rings):
        depth = index / (len(rings) - 1)
        spin += 2.39996 + rng.uniform(-0.3, 0.3)  # golden angle: rings do not line up
        ring = []
        for i in range(count):
            angle = spin + 2 * math.pi * i / count + rng.uniform(-0.25, 0.25)
            size = radius * scale * rng.uniform(0.90, 1.06 if index else 1.12)
            ring.append(Petal(angle, math.pi / count * overlap * rng.uniform(0.9, 1.1), size, depth, rng))
        result.append(ring)
    return result, spin


def draw_rose(canvas, cx, cy, radius, palette, rng):
    palette = tuple(np.array(c, np.float32) for c in palette)
    rings, spin = rose_petals(radius, rng)
    for region, lx, ly in canvas.regions(cx, cy, radius * 1.15 + 8):
        x00, y00 = float(lx[0, 0]), float(ly[0, 0])
        rho = np.sqrt(lx * lx + ly * ly)
        phi = np.arctan2(ly, lx)
        view = canvas.rgb[region]

        # The rose's own shadow on the leaves below it.
        off = radius * 0.14
        shifted = np.sqrt((lx + LIGHT[0] * off) ** 2 + (ly + LIGHT[1] * off) ** 2)
        view *= (1.0 - 0.7 * smoothstep(radius * 1.15, radius * 0.75, shifted))[..., None]

        for ring in rings:
            reach = 0.07 * ring[0].radius + 2.0
            sx, sy = lx + LIGHT[0] * reach * 1.5, ly + LIGHT[1] * reach * 1.5
            shifted_rho = np.sqrt(sx * sx + sy * sy)
            shifted_phi = np.arctan2(sy, sx)
            for petal in ring:
                x0, y0, x1, y1 = petal.box(reach * 2.5 + 3)
                i0, i1 = max(int(y0 - y00), 0), max(int(math.ceil(y1 - y00)) + 1, 0)
                j0, j1 = max(int(x0 - x00), 0), max(int(math.ceil(x1 - x00)) + 1, 0)
                if i0 >= rho.shape[0] or j0 >= rho.shape[1] or i1 <= i0 or j1 <= j0:
                    continue
                box = (slice(i0, i1), slice(j0, j1))
                petal.draw(view[box], rho[box], phi[box], shifted_rho[box], shifted_phi[box], reach, palette)

        # The heart of the rose: tightly wound petal edges sinking into shadow.
        wound = np.sin(phi * 1.0 + np.log(rho + 2.0) * 7.0 + spin)
        core = smoothstep(radius * 0.16, radius * 0.02, rho)
        view *= (1.0 - core * (0.55 + 0.3 * wound))[..., None]


def draw_leaf(canvas, cx, cy, length, angle, rng, dim=1.0):
    """A serrated rose leaf with its midrib, folded slightly along it."""
    width = length * rng.uniform(0.42, 0.52)
    green = np.array([(0.012, 0.038, 0.012), (0.018, 0.046, 0.010), (0.008, 0.030, 0.016)][rng.integers(3)],
                     np.float32) * dim
    ca, sa = math.cos(angle), math.sin(angle)
    teeth = rng.uniform(26, 36)
    for region, lx, ly in canvas.regions(cx, cy, length * 0.55):
        u = (lx * ca + ly * sa) * (2.0 / length)      # along the leaf, -1 .. 1
        v = (-lx * sa + ly * ca) * (2.0 / width)      # across the leaf
        half = np.sqrt(np.clip(1.0 - u * u, 0.0, 1.0)) * (1.0 - 0.3 * u)
        serration = 0.06 * np.abs(np.sin(u * teeth))
        edge = (half * (1.0 - serration) - np.abs(v)) * width * 0.5
        mask = np.clip(edge / 1.2 + 0.5, 0.0, 1.0)
        if not mask.any():
            continue
        tilt = 0.8 * v  # the blade folds up along its midrib
        shade = 0.15 + 1.4 * lambert(-sa * tilt - 0.3 * ca * u, ca * tilt - 0.3 * sa * u, 1.0) ** 2
        shade *= 0.6 + 0.4 * smoothstep(-1.0, 0.2, -u)  # the tip lies deeper in the foliage
        rib = np.exp(-(v * width * 0.5 / 1.4) ** 2) * (np.abs(u) < 0.95)
        veins = np.exp(-np.sin((u - np.abs(v) * 0.55) * 10.0) ** 2 * 30.0) * (np.abs(v) < half * 0.9)
        colour = green * (shade * (1.0 + 0.9 * rib + 0.25 * veins))[..., None]
        view = canvas.rgb[region]
        view *= (1.0 - 0.5 * np.clip(edge / (0.08 * length) + 1.0, 0.0, 1.0) * (1.0 - mask))[..., None]
        view += (colour - view) * mask[..., None]


def place_roses(size, rng, count_limit, radii, packing):
    """Rose centres and radii on the torus, packed so that roses squeeze each other."""
    roses = []
    for _ in range(count_limit):
        radius = rng.uniform(*radii) * size
        x, y = rng.uniform(0, size), rng.uniform(0, size)
        fits = True
        for ox, oy, other in roses:
            dx = (x - ox + size / 2) % size - size / 2
            dy = (y - oy + size / 2) % size - size / 2
            if math.hypot(dx, dy) < packing * (radius + other):
                fits = False
                break
        if fits:
            roses.append((x, y, radius))
    return roses


def pick_palette(rng, dim=1.0):
    names = [name for name, _ in PALETTE_WEIGHTS]
    weights = np.array([w for _, w in PALETTE_WEIGHTS])
    palette = PALETTES[names[rng.choice(len(names), p=weights / weights.sum())]]
    return tuple(tuple(channel * dim for channel in colour) for colour in palette)


def film_grain(size, rng):
    """Fine grain that tiles, so the picture does not look computer-flat."""
    noise = rng.normal(0.0, 1.0, (size // 4, size // 4)).astype(np.float32)
    noise = np.kron(noise, np.ones((4, 4), np.float32))
    for axis in (0, 1):
        noise = (noise + np.roll(noise, 1, axis) + np.roll(noise, -1, axis)) / 3.0
    return noise


def paint_rose_picture(size=2048, seed=1402):
    rng = np.random.default_rng(seed)
    canvas = Canvas(size, (0.006, 0.014, 0.008))

    # Back to front: foliage and roses in the shade below, leaves, then the open roses on top.
    for _ in range(160):
        draw_leaf(canvas, rng.uniform(0, size), rng.uniform(0, size), rng.uniform(0.05, 0.09) * size,
                  rng.uniform(0, 2 * math.pi), rng, dim=0.45)
    for x, y, radius in place_roses(size, rng, 900, (0.035, 0.055), 1.1):
        draw_rose(canvas, x, y, radius, pick_palette(rng, 0.45), rng)
    for _ in range(150):
        draw_leaf(canvas, rng.uniform(0, size), rng.uniform(0, size), rng.uniform(0.06, 0.10) * size,
                  rng.uniform(0, 2 * math.pi), rng)
    for x, y, radius in place_roses(size, rng, 8000, (0.055, 0.09), 0.84):
        draw_rose(canvas, x, y, radius, pick_palette(rng), rng)

    rgb = np.clip(canvas.rgb * (1.0 + 0.035 * film_grain(size, rng))[..., None], 0.0, 1.0)
    return (np.power(rgb, 1.0 / 2.2) * 255.0 + 0.5).astype(np.uint8)
