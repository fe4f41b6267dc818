#!/usr/bin/python3
"""Renders a scene pack from one of its cameras into a PNG, without the engine.

For looking at the product's data while it is made: it reads the pack the build wrote,
places the objects by their matrices and parents, views them as the engine's cameras do
(looking along local -Z, Z up, Direct3D's clockwise front faces), and shades the hearts
roughly as their effects are meant to: the rose bed through the glass, the studio maps in
the glass and gold. It is not the product's renderer and is not run by the build.

  preview_scene.py --messages build/tools/scenepack --pack build/resources/LIRABELLE.QPK \
                   --output preview.png [--camera Camera01] [--size 1024x768] [--turn 0.6]
"""

import argparse
import io
import math
import sys

import numpy as np
from PIL import Image

from product_art import studio

REFRACTION_SPAN = 1600.0
BOTTOM_DEPTH = {"Heart_red01": 30.0, "Heart_red02": 60.0}


def load_scene(messages_dir, path):
    sys.path.insert(0, messages_dir)
    import Scene_pb2
    scene = Scene_pb2.Scene()
    with open(path, "rb") as f:
        scene.ParseFromString(f.read())
    return scene


def matrix(message):
    return np.array(message.values, np.float64).reshape(4, 4)


def world_matrices(scene, turn):
    """World matrix of every object; the two hearts turned by `turn` radians about Z."""
    items = {g.object.name: g.object for g in scene.geomObject}
    items.update({c.object.name: c.object for c in scene.camera})
    cache = {}
    c, s = math.cos(turn), math.sin(turn)
    spin = np.array([[c, s, 0, 0], [-s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])

    def world(name):
        if name not in cache:
            item = items[name]
            local = matrix(item.matrixFrame[0].matrix)
            if name in ("Heart_01", "Heart_02"):
                local = local @ spin
            parent = item.parentName
            cache[name] = local @ world(parent) if parent in items else local
        return cache[name]

    return {name: world(name) for name in items}


def view_matrix(camera_world):
    turned = camera_world.copy()
    turned[2] = -turned[2]
    return np.linalg.inv(turned)


def projection(fov, aspect, near, far):
    y = 1.0 / math.tan(fov / 2)
    return np.array([[y / aspect, 0, 0, 0], [0, y, 0, 0], [0, 0, far / (far - near), 1],
                     [0, 0, -near * far / (far - near), 0]])


def mesh_arrays(mesh):
    vertices = np.frombuffer(mesh.vertices, "<f4").reshape(mesh.numVertices, -1).astype(np.float64)
    indices = np.frombuffer(mesh.indices, "<u2").reshape(-1, 3).astype(np.int64)
    return vertices[:, 0:3], vertices[:, 3:6], vertices[:, 6:8], indices


class Rasterizer:
    """Depth-tested fragments of many triangles, resolved to the nearest per pixel."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.fragments = []  # (pixel, depth, triangle, b0, b1, b2)

    def add(self, screen, inv_w, depth, triangles, ids):
        """screen: vertex pixel positions; triangles kept when clockwise on screen."""
        a, b, c = (screen[triangles[:, i]] for i in range(3))
        area = (b[:, 0] - a[:, 0]) * (c[:, 1] - a[:, 1]) - (b[:, 1] - a[:, 1]) * (c[:, 0] - a[:, 0])
        keep = np.nonzero(area > 1e-9)[0]  # y runs down: clockwise on screen is a positive area
        lo = np.floor(np.minimum(np.minimum(a, b), c)[keep]).astype(np.int64)
        hi = np.ceil(np.maximum(np.maximum(a, b), c)[keep]).astype(np.int64)
        size = np.maximum((hi - lo).max(axis=1), 1)
        for bucket in (2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 4096):
            chosen = keep[(size <= bucket) & (size > bucket // 2 if bucket > 2 else True)]
            if len(chosen) == 0:
                continue
            for start in range(0, len(chosen), max(1, 2_000_000 // (bucket * bucket))):
                self.cover(screen, inv_w, depth, triangles, chosen[start:start + 2_000_000 // (bucket * bucket)],
                           bucket, ids)

    def cover(self, screen, inv_w, depth, triangles, chosen, bucket, ids):
        t = triangles[chosen]
        a, b, c = screen[t[:, 0]], screen[t[:, 1]], screen[t[:, 2]]
        origin = np.floor(np.minimum(np.minimum(a, b), c))
        oy, ox = np.meshgrid(np.arange(bucket + 1), np.arange(bucket + 1), indexing="ij")
        px = origin[:, 0, None] + ox.reshape(-1)[None] + 0.5
        py = origin[:, 1, None] + oy.reshape(-1)[None] + 0.5

        def edge(p, q):
            return (q[:, 0, None] - p[:, 0, None]) * (py - p[:, 1, None]) \
                - (q[:, 1, None] - p[:, 1, None]) * (px - p[:, 0, None])

        area = ((b[:, 0] - a[:, 0]) * (c[:, 1] - a[:, 1]) - (b[:, 1] - a[:, 1]) * (c[:, 0] - a[:, 0]))[:, None]
        w0, w1, w2 = edge(b, c) / area, edge(c, a) / area, edge(a, b) / area
        inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0) & (px >= 0) & (py >= 0) & (px < self.width) & (py < self.height)
        rows, cols = np.nonzero(inside)
        if len(rows) == 0:
            return
        w0, w1, w2 = w0[rows, cols], w1[rows, cols], w2[rows, cols]
        tri = t[rows]
        z = w0 * depth[tri[:, 0]] + w1 * depth[tri[:, 1]] + w2 * depth[tri[:, 2]]
        # Perspective-correct weights for the attributes.
        p0, p1, p2 = w0 * inv_w[tri[:, 0]], w1 * inv_w[tri[:, 1]], w2 * inv_w[tri[:, 2]]
        total = p0 + p1 + p2
        pixel = py[rows, cols].astype(np.int64) * self.width + px[rows, cols].astype(np.int64)
        self.fragments.append((pixel, z, ids[chosen[rows]], p0 / total, p1 / total, p2 / total))

    def resolve(self):
        pixel, z, tri, b0, b1, b2 = (np.concatenate(part) for part in zip(*self.fragments))
        order = np.lexsort((z, pixel))
        first = np.ones(len(order), bool)
        first[1:] = pixel[order][1:] != pixel[order][:-1]
        pick = order[first]
        return pixel[pick], tri[pick], np.stack([b0[pick], b1[pick], b2[pick]], -1)


def sample(image, uv):
    """Bilinear, wrapping texture lookup of a float image."""
    h, w = image.shape[:2]
    x = uv[:, 0] * w - 0.5
    y = uv[:, 1] * h - 0.5
    x0, y0 = np.floor(x).astype(np.int64), np.floor(y).astype(np.int64)
    fx, fy = (x - x0)[:, None], (y - y0)[:, None]
    x0, y0, x1, y1 = x0 % w, y0 % h, (x0 + 1) % w, (y0 + 1) % h
    top = image[y0, x0] * (1 - fx) + image[y0, x1] * fx
    bottom = image[y1, x0] * (1 - fx) + image[y1, x1] * fx
    return top * (1 - fy) + bottom * fy


def decode(image_bytes):
    rgb = np.asarray(Image.open(io.BytesIO(image_bytes)).convert("RGB"), np.float64) / 255.0
    return rgb ** 2.2


def cube(d):
    return np.stack([d[:, 0], d[:, 2], d[:, 1]], -1)


def normalize(v):
    return v / np.maximum(np.linalg.norm(v, axis=-1, keepdims=True), 1e-12)


def render(scene, camera_name, width, height, turn):
    worlds = world_matrices(scene, turn)
    camera = next(c for c in scene.camera if c.object.name == camera_name)
    p = matrix(camera.projectionMatrix)
    far = p[3, 2] / (1 - p[2, 2])
    near = (1 - 1 / p[2, 2]) * far
    view = view_matrix(worlds[camera_name])
    start_view = view_matrix(matrix(next(c for c in scene.camera if c.object.name == "Camera01")
                                    .object.matrixFrame[0].matrix))
    eye = worlds[camera_name][3, :3]
    clip_matrix = view @ projection(2 * math.atan(1 / p[1, 1]), width / height, near, far)

    images = {t.name: t.data for t in scene.textureImage}
    materials = {m.name: m for m in scene.material}
    textures = {name: decode(data) for name, data in images.items()}
    roses = textures[materials["Rosescreen 01"].textureMap[0].texture[0]]

    raster = Rasterizer(width, height)
    parts = []  # (object name, material, world positions, world normals, uvs, triangles, first id)
    first_id = 0
    for item in scene.geomObject:
        for frame in item.meshFrame[:1]:
            for mesh in frame.mesh:
                positions, normals, uvs, triangles = mesh_arrays(mesh)
                world = worlds[item.object.name]
                wp = np.c_[positions, np.ones(len(positions))] @ world
                wn = normalize(normals @ world[:3, :3])
                clip = wp @ clip_matrix
                w = clip[:, 3]
                ndc = clip[:, :3] / w[:, None]
                screen = np.stack([(ndc[:, 0] + 1) * 0.5 * width, (1 - ndc[:, 1]) * 0.5 * height], -1)
                visible = np.all(w[triangles] > near * 0.5, axis=1)
                ids = np.arange(first_id, first_id + len(triangles))
                raster.add(screen, 1.0 / w, ndc[:, 2], triangles[visible], ids[visible])
                parts.append((item.object.name, materials[mesh.materialName], wp[:, :3], wn, uvs,
                              triangles[visible], ids[visible]))
                first_id += len(triangles)

    pixel, tri, bary = raster.resolve()
    out = np.zeros((height * width, 3))
    for name, material, wp, wn, uvs, triangles, ids in parts:
        lookup = np.full(first_id, -1, np.int64)
        lookup[ids] = np.arange(len(ids))
        mine = (tri >= ids.min()) & (tri <= ids.max()) if len(ids) else np.zeros(len(tri), bool)
        mine &= lookup[np.clip(tri, 0, first_id - 1)] >= 0
        if not mine.any():
            continue
        t = triangles[lookup[tri[mine]]]
        b = bary[mine][:, :, None]
        position = (wp[t] * b).sum(axis=1)
        normal = normalize((wn[t] * b).sum(axis=1))
        uv = (uvs[t] * b).sum(axis=1)
        diffuse = sample(textures[material.textureMap[0].texture[0]], uv)
        to_eye = normalize(eye - position)
        facing = np.clip(np.einsum("ij,ij->i", normal, to_eye), 0.0, 1.0)
        reflected = normalize(2 * facing[:, None] * normal - to_eye)
        environment = studio.environment(cube(reflected))
        glints = studio.highlights(cube(reflected))
        if material.name == "Rosescreen 01":
            colour = diffuse
        elif name.startswith("Heart_red"):
            # The view ray bent into the glass meets a plane behind it; the rose picture is
            # read there through Camera01's starting view, as the refraction effect reads it.
            ray = -to_eye
            cosi = -np.einsum("ij,ij->i", ray, normal)
            eta = 1.0 / 1.5
            k = np.clip(1 - eta * eta * (1 - cosi * cosi), 0.0, 1.0)
            bent = eta * ray + (eta * cosi - np.sqrt(k))[:, None] * normal
            forward = normalize(worlds[camera_name][2, :3] * -1)
            depth = BOTTOM_DEPTH.get(name, 30.0)
            hit = position + bent * (depth / np.maximum(np.einsum("ij,j->i", bent, forward), 0.2))[:, None]
            seen = np.c_[hit, np.ones(len(hit))] @ start_view
            rose = sample(roses, np.stack([0.5 + seen[:, 0] / REFRACTION_SPAN,
                                           0.5 - seen[:, 1] / REFRACTION_SPAN], -1))
            fresnel = (0.06 + 0.94 * (1 - facing) ** 5)[:, None]
            colour = rose * diffuse * 1.15 * (1 - fresnel) + environment * fresnel + glints
        else:
            fresnel = (0.55 + 0.45 * (1 - facing) ** 5)[:, None]
            colour = environment * diffuse * 1.4 * fresnel + glints * diffuse * 1.2
        out[pixel[mine]] = colour
    return (np.clip(out, 0, 1) ** (1 / 2.2) * 255 + 0.5).astype(np.uint8).reshape(height, width, 3)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--messages", required=True)
    parser.add_argument("--pack", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--camera", default="Camera01")
    parser.add_argument("--size", default="1024x768")
    parser.add_argument("--turn", type=float, default=0.0, help="the hearts' turn about Z, radians")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    scene = load_scene(args.messages, args.pack)
    Image.fromarray(render(scene, args.camera, width, height, args.turn)).save(args.output)


if __name__ == "__main__":
    main()
