"""The glass hearts and their gold: smooth meshes with normals and texture coordinates.

A heart is an implicit surface (negative inside) whose gradient gives exact normals: two
round cones from the lobes down to the tip and a third down the middle, smoothly united. It lies in its XY plane with the lobes up (+Y) and
bulges toward +Z and -Z; its origin, the pivot it turns and wobbles about, is its middle.
Triangles wind clockwise seen from outside: the engine's cameras show the scene unmirrored
and materials cull counter-clockwise triangles, as Direct3D does by default.
"""

import math

import numpy as np

# Shape of the unit heart, flattened front to back: about 1.6 wide, 1.6 high and 0.6 thick.
LOBE_CENTRE = (0.37, 0.26)
LOBE_RADIUS = 0.43
TIP = (0.0, -0.82)
TIP_RADIUS = 0.05
FLATTEN = 0.68  # thickness relative to width
BLEND = 0.09     # smooth-union radius in the cleft
SPINE_TOP = 0.04   # a third cone down the middle fills the valley between the other two
SPINE_RADIUS = 0.37
SIDE_BULGE = 0.07
LOWER_PLUMP = 0.55
STAR_CENTRE = np.array([0.0, 0.10, 0.0])


def round_cone(p, a, b, r1, r2):
    """Exact distance to the hull of two spheres (centres a, b; radii r1, r2)."""
    ba = np.asarray(b, np.float64) - np.asarray(a, np.float64)
    l2 = ba @ ba
    rr = r1 - r2
    a2 = l2 - rr * rr
    pa = p - np.asarray(a, np.float64)
    y = pa @ ba
    z = y - l2
    q = pa * l2 - y[..., None] * ba
    x2 = np.einsum("...i,...i->...", q, q)
    y2 = y * y * l2
    z2 = z * z * l2
    k = np.sign(rr) * rr * rr * x2
    tip = np.sqrt(x2 + z2) / l2 - r2
    lobe = np.sqrt(x2 + y2) / l2 - r1
    side = (np.sqrt(x2 * a2 / l2) + y * rr) / l2 - r1
    return np.where(np.sign(z) * a2 * z2 > k, tip, np.where(np.sign(y) * a2 * y2 < k, lobe, side))


def heart_field(p):
    """Implicit of the unit heart: negative inside."""
    y = p[..., 1]
    # Warps that make the sides convex and keep the lower half plump toward the tip.
    bulge = 1.0 + SIDE_BULGE * np.exp(-((y + 0.38) / 0.40) ** 2)
    plump = FLATTEN * (1.0 + LOWER_PLUMP * np.exp(-((y + 0.45) / 0.38) ** 2))
    flat = np.stack([p[..., 0] / bulge, y, p[..., 2] / plump], axis=-1)
    tip = (TIP[0], TIP[1], 0.0)
    a = round_cone(flat, (-LOBE_CENTRE[0], LOBE_CENTRE[1], 0.0), tip, LOBE_RADIUS, TIP_RADIUS)
    b = round_cone(flat, (LOBE_CENTRE[0], LOBE_CENTRE[1], 0.0), tip, LOBE_RADIUS, TIP_RADIUS)
    spine = round_cone(flat, (0.0, SPINE_TOP, 0.0), tip, SPINE_RADIUS, TIP_RADIUS)
    # Blend only toward the cleft: lower down the cones overlap, and a blend there would
    # swell the tip into a knob.
    blend = BLEND * (0.08 + 0.92 * np.clip((y + 0.15) / 0.45, 0.0, 1.0) ** 2)
    return smooth_union(smooth_union(a, b, blend), spine, blend * 0.5)


def smooth_union(a, b, k):
    low = np.minimum(a, b)
    return low - k * np.log(np.exp(-(a - low) / k) + np.exp(-(b - low) / k))


def heart_normal(p, step=1e-4):
    grad = np.stack([(heart_field(p + e) - heart_field(p - e)) for e in np.eye(3) * step], axis=-1)
    return grad / np.linalg.norm(grad, axis=-1, keepdims=True)


def surface_along(origins, directions, reach=2.0, steps=400, iterations=40):
    """Distance from inside points along unit directions to where the surface is crossed.

    Also returns how many times each ray crosses the surface, so callers can refuse a
    direction that meets the surface more than once.
    """
    samples = np.linspace(0.0, reach, steps)
    inside = np.stack([heart_field(origins + directions * s) < 0 for s in samples])
    crossings = np.count_nonzero(inside[:-1] != inside[1:], axis=0)
    last_inside = steps - 1 - np.argmax(inside[::-1], axis=0)
    lo = samples[last_inside]
    hi = samples[np.minimum(last_inside + 1, steps - 1)]
    for _ in range(iterations):
        mid = 0.5 * (lo + hi)
        now = heart_field(origins + directions * mid[..., None]) < 0
        lo, hi = np.where(now, mid, lo), np.where(now, hi, mid)
    return 0.5 * (lo + hi), crossings


class Mesh:
    """Vertices (position, normal, texture coordinates) and triangles of one mesh part."""

    def __init__(self, positions, normals, uvs, triangles):
        self.positions = np.asarray(positions, np.float64)
        self.normals = np.asarray(normals, np.float64)
        self.uvs = np.asarray(uvs, np.float64)
        self.triangles = np.asarray(triangles, np.int64)
        self.face_outward()

    def face_outward(self):
        """Winds every triangle clockwise seen from the side its vertices' normals face."""
        a, b, c = (self.positions[self.triangles[:, i]] for i in range(3))
        facing = np.einsum("ij,ij->i", np.cross(b - a, c - a), self.normals[self.triangles].sum(axis=1))
        flip = facing > 0
        self.triangles[flip] = self.triangles[flip][:, ::-1]

    @staticmethod
    def merge(meshes):
        offsets = np.cumsum([0] + [len(m.positions) for m in meshes[:-1]])
        return Mesh(np.concatenate([m.positions for m in meshes]), np.concatenate([m.normals for m in meshes]),
                    np.concatenate([m.uvs for m in meshes]),
                    np.concatenate([m.triangles + o for m, o in zip(meshes, offsets)]))

    def scaled(self, factor):
        return Mesh(self.positions * factor, self.normals, self.uvs, self.triangles)

    def vertex_bytes(self):
        data = np.concatenate([self.positions, self.normals, self.uvs], axis=1).astype("<f4")
        return data.tobytes()

    def index_bytes(self):
        if len(self.positions) > 65535:
            raise ValueError("%d vertices do not fit 16-bit indices" % len(self.positions))
        return self.triangles.astype("<u2").tobytes()


def grid_triangles(rows, columns, closed_columns):
    """Two triangles per cell of a rows x columns vertex grid (row-major)."""
    r, c = np.meshgrid(np.arange(rows - 1), np.arange(columns if closed_columns else columns - 1), indexing="ij")
    a = r * columns + c
    b = r * columns + (c + 1) % columns
    d = (r + 1) * columns + c
    e = (r + 1) * columns + (c + 1) % columns
    return np.concatenate([np.stack([a, b, e], -1).reshape(-1, 3), np.stack([a, e, d], -1).reshape(-1, 3)])


def outline_angles(count):
    """Angles about the star centre spaced evenly along the heart's outline."""
    fine = np.linspace(0.0, 2 * np.pi, 4096, endpoint=False)
    directions = np.stack([np.cos(fine), np.sin(fine), np.zeros_like(fine)], -1)
    radius, _ = surface_along(STAR_CENTRE, directions)
    points = STAR_CENTRE + directions * radius[:, None]
    lengths = np.linalg.norm(np.roll(points, -1, axis=0) - points, axis=1)
    travelled = np.concatenate([[0.0], np.cumsum(lengths)])
    wanted = np.linspace(0.0, travelled[-1], count, endpoint=False)
    return np.interp(wanted, travelled, np.append(fine, 2 * np.pi))


def heart_body(columns=192, rows=97):
    """The glass body: rays from the star centre on an ellipsoid-shaped lattice.

    Rows run from the back pole to the front pole; spacing the rays like an ellipsoid of
    the heart's proportions keeps the triangles even over the flat faces and the rim.
    """
    angles = outline_angles(columns)
    rim = np.stack([np.cos(angles), np.sin(angles)], -1)
    latitude = np.linspace(-np.pi / 2, np.pi / 2, rows)[1:-1]
    cos_l, sin_l = np.cos(latitude)[:, None, None], np.sin(latitude)[:, None, None]
    directions = np.concatenate([cos_l * rim[None], sin_l * np.full((1, columns, 1), FLATTEN * 0.55)], axis=-1)
    directions = directions / np.linalg.norm(directions, axis=-1, keepdims=True)
    rays = np.concatenate([[[0.0, 0.0, -1.0]], directions.reshape(-1, 3), [[0.0, 0.0, 1.0]]])
    radius, crossings = surface_along(STAR_CENTRE, rays)
    if np.any(crossings != 1):
        raise ValueError("the heart is not star-shaped about its centre: %d rays cross it more than once"
                         % np.count_nonzero(crossings != 1))
    positions = STAR_CENTRE + rays * radius[:, None]
    normals = heart_normal(positions)

    # Vertex 0 is the back pole, then the rows, then the front pole.
    ring = grid_triangles(rows - 2, columns, True) + 1
    first = np.arange(columns) + 1
    last = first + (rows - 3) * columns
    back = np.stack([np.zeros(columns, int), np.roll(first, -1), first], -1)
    front_pole = len(positions) - 1
    front = np.stack([np.full(columns, front_pole), last, np.roll(last, -1)], -1)
    triangles = np.concatenate([back, ring, front])

    low, high = positions[:, :2].min(axis=0), positions[:, :2].max(axis=0)
    uvs = np.stack([(positions[:, 0] - low[0]) / (high[0] - low[0]),
                    (high[1] - positions[:, 1]) / (high[1] - low[1])], -1)
    return Mesh(positions, normals, uvs, triangles)


def parallel_frames(path, closed):
    """Unit tangents and a normal that turns as little as possible along a polyline."""
    tangents = (np.roll(path, -1, axis=0) - np.roll(path, 1, axis=0)) if closed else np.gradient(path, axis=0)
    tangents /= np.linalg.norm(tangents, axis=1, keepdims=True)
    normals = np.empty_like(path)
    start = np.cross(tangents[0], [0.0, 0.0, 1.0])
    if np.linalg.norm(start) < 1e-3:
        start = np.cross(tangents[0], [1.0, 0.0, 0.0])
    normals[0] = start / np.linalg.norm(start)
    for i in range(1, len(path)):
        n = normals[i - 1] - tangents[i] * (normals[i - 1] @ tangents[i])
        normals[i] = n / np.linalg.norm(n)
    return tangents, normals


def tube(path, radius, sides, closed, normals=None):
    """A round tube along a polyline; for an open path, ends closed by half spheres."""
    tangents, frame = parallel_frames(path, closed)
    if normals is not None:  # a given frame, as for a bezel that must hug the glass
        frame = normals - tangents * np.einsum("ij,ij->i", normals, tangents)[:, None]
        frame /= np.linalg.norm(frame, axis=1, keepdims=True)
    binormals = np.cross(tangents, frame)
    angle = np.linspace(0.0, 2 * np.pi, sides, endpoint=False)
    ring = np.cos(angle)[None, :, None] * frame[:, None] + np.sin(angle)[None, :, None] * binormals[:, None]
    positions = path[:, None] + radius * ring
    along = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.diff(path, axis=0), axis=1))])
    uvs = np.stack(np.broadcast_arrays(along[:, None] / max(along[-1], 1e-9), angle[None] / (2 * np.pi)), -1)
    body = Mesh(positions.reshape(-1, 3), ring.reshape(-1, 3), uvs.reshape(-1, 2),
                grid_triangles(len(path), sides, True) if not closed else
                np.concatenate([grid_triangles(len(path), sides, True),
                                close_loop(len(path), sides)]))
    if closed:
        return body
    return Mesh.merge([body, sphere(path[0], radius, sides), sphere(path[-1], radius, sides)])


def close_loop(count, sides):
    """The cells joining a closed tube's last ring to its first."""
    c = np.arange(sides)
    a = (count - 1) * sides + c
    b = (count - 1) * sides + (c + 1) % sides
    d = c
    e = (c + 1) % sides
    return np.concatenate([np.stack([a, b, e], -1), np.stack([a, e, d], -1)])


def sphere(centre, radius, segments):
    latitude = np.linspace(-np.pi / 2, np.pi / 2, segments // 2 + 1)
    longitude = np.linspace(0.0, 2 * np.pi, segments, endpoint=False)
    lat, lon = np.meshgrid(latitude, longitude, indexing="ij")
    normals = np.stack([np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)], -1).reshape(-1, 3)
    uvs = np.stack([lon / (2 * np.pi), 0.5 - lat / np.pi], -1).reshape(-1, 2)
    return Mesh(centre + radius * normals, normals, uvs, grid_triangles(len(latitude), segments, True))


def torus(centre, major, minor, segments, sides):
    """A ring in the XY plane."""
    u = np.linspace(0.0, 2 * np.pi, segments, endpoint=False)
    path = centre + major * np.stack([np.cos(u), np.sin(u), np.zeros_like(u)], -1)
    return tube(path, minor, sides, True, normals=np.stack([np.cos(u), np.sin(u), np.zeros_like(u)], -1))


def rim_path(count):
    """Points and outward normals of the heart's outline in its middle plane."""
    angles = outline_angles(count)
    directions = np.stack([np.cos(angles), np.sin(angles), np.zeros_like(angles)], -1)
    radius, _ = surface_along(STAR_CENTRE, directions)
    points = STAR_CENTRE + directions * radius[:, None]
    return points, heart_normal(points)


def bezel(radius, count=420, sides=14):
    """The gold frame the glass sits in: a tube along the outline, half sunk into the glass."""
    points, normals = rim_path(count)
    return tube(points + normals * radius * 0.45, radius, sides, True, normals=normals)


def bail(ring_major, ring_minor, bead_radius):
    """The loop at the top of the cleft that the pendant would hang from, with its bead."""
    top, _ = surface_along(STAR_CENTRE, np.array([0.0, 1.0, 0.0]))
    cleft = STAR_CENTRE + np.array([0.0, float(top), 0.0])
    ring = torus(cleft + np.array([0.0, ring_major + bead_radius * 0.9, 0.0]), ring_major, ring_minor, 64, 12)
    return Mesh.merge([ring, sphere(cleft + np.array([0.0, bead_radius * 0.4, 0.0]), bead_radius, 20)])


def wire_wrap(radius, turns, low, high, phase, count=900, sides=10):
    """A wire wound around the heart's lower body, rising as it goes round."""
    t = np.linspace(0.0, 1.0, count)
    angle = phase + 2 * np.pi * turns * t
    heights = low + (high - low) * t
    origins = np.stack([np.zeros_like(t), heights, np.zeros_like(t)], -1)
    directions = np.stack([np.cos(angle), np.zeros_like(t), np.sin(angle)], -1)
    distance, _ = surface_along(origins, directions)
    points = origins + directions * distance[:, None]
    normals = heart_normal(points)
    return tube(points + normals * radius * 1.15, radius, sides, False)
