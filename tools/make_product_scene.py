#!/usr/bin/python3
"""Writes the description of the product's scene (for write_scene_pack.py) and its meshes.

The scene is Z up, in millimetres ("Dummy_meter01" and "Dummy_meter02" stand 1000 apart).
"Camera01" hangs 1250 above a bed of roses and looks straight down; it turns about the
scene's Z axis, which only rolls the picture. Two glass hearts float between: "Heart_01"
high on the left and "Heart_02" lower on the right, both turning about the Z axis, each
holding its red glass body, its gold frame and a gold wire wound round it.

Sizes follow what the product does with the scene:
- the noise moves a heart by up to 36 along each axis and tilts it by up to 0.3 rad (0.5
  about its own Z): the hearts keep that much room from the edges of Camera01's picture
  at any turn of the hearts and roll of the camera, and float 280 and 115 above the roses;
- the refraction projects the rose picture by Camera01's starting view scaled by 1/1600:
  one copy of the picture spans 1600 across the view, so the backdrop maps view x and y to
  u = 0.5 + x / 1600, v = 0.5 - y / 1600 and the refracted roses line up with it;
- the planes the refraction meets lie 30 and 60 behind the hearts' surfaces: the hearts
  are about 95 and 100 thick.
"""

import argparse
import json
import math
import os

import numpy as np

from product_art import hearts

# Layout, in scene units (millimetres).
CAMERA_HEIGHT = 1250.0
CAMERA_FOV = math.pi / 4
CAMERA_NEAR, CAMERA_FAR = 50.0, 4000.0
PICTURE_SPAN = 1600.0          # view units one copy of the rose picture covers
BACKDROP_HALF = 2400.0         # wide enough for both cameras at any roll and aspect
BACKDROP_CELLS = 24
HEARTS = [
    # name, body scale, position, turn about Z (degrees), tilt about Y, bottom depth
    ("01", 155.0, (-140.0, 10.0, 280.0), -10.0, 8.0, 30),
    ("02", 168.0, (142.0, -12.0, 115.0), 8.0, -7.0, 60),
]
BEZEL_RADIUS = 0.036           # of the unit heart
WIRE_RADIUS = 0.016
BAIL = (0.085, 0.022, 0.038)   # ring radius, ring thickness, bead radius


def rotation_z(degrees):
    a = math.radians(degrees)
    return np.array([[math.cos(a), math.sin(a), 0, 0], [-math.sin(a), math.cos(a), 0, 0],
                     [0, 0, 1, 0], [0, 0, 0, 1]])


def rotation_y(degrees):
    a = math.radians(degrees)
    return np.array([[math.cos(a), 0, -math.sin(a), 0], [0, 1, 0, 0],
                     [math.sin(a), 0, math.cos(a), 0], [0, 0, 0, 1]])


def translation(x, y, z):
    m = np.identity(4)
    m[3, :3] = (x, y, z)
    return m


def matrix_values(m):
    """Row-vector matrices, row by row, as the scene file stores them."""
    return [float(v) for v in np.asarray(m).reshape(16)]


def look_at(eye, target, up):
    """Local matrix of a camera at eye looking at target (a camera looks along its -Z)."""
    eye, target, up = (np.asarray(v, np.float64) for v in (eye, target, up))
    back = eye - target
    back /= np.linalg.norm(back)
    right = np.cross(up, back)
    right /= np.linalg.norm(right)
    m = np.identity(4)
    m[0, :3], m[1, :3], m[2, :3], m[3, :3] = right, np.cross(back, right), back, eye
    return m


FVF_XYZ_NORMAL_TEX1 = 0x002 | 0x010 | 0x100


class SceneDescription:
    def __init__(self, folder):
        self.folder = folder
        self.description = {"textureImage": [], "material": [], "geomObject": [], "camera": [],
                            "environment": {"ambient": [1, 1, 1, 1]},
                            "metadata": json.dumps({"title": "Lirabelle", "units": "millimetres"})}

    def texture(self, name):
        self.description["textureImage"].append({"name": name, "data": {"file": name}})

    def material(self, name, diffuse, specular, power, texture, size):
        self.description["material"].append({
            "name": name, "diffuse": diffuse, "ambient": diffuse, "specular": specular,
            "emissive": [0, 0, 0, 1], "power": power, "twoSided": False,
            "textureMap": [{"typeName": "Diffuse", "addressModes": 0, "texCoordChannel": 0,
                            "width": size, "height": size, "texture": [texture]}]})

    def mesh(self, object_name, material, mesh, part):
        base = "%s.%d" % (object_name, part)
        for suffix, data in (("vb", mesh.vertex_bytes()), ("ib", mesh.index_bytes())):
            with open(os.path.join(self.folder, base + "." + suffix), "wb") as f:
                f.write(data)
        return {"materialName": material, "vertexFormat": FVF_XYZ_NORMAL_TEX1,
                "numVertices": len(mesh.positions), "vertices": {"file": base + ".vb"},
                "numIndices": mesh.triangles.size, "indices": {"file": base + ".ib"}}

    def geometry(self, name, parent, matrix, parts=()):
        entry = {"object": {"name": name, "parentName": parent, "animTimeStart": 0, "animTimeEnd": 0,
                            "matrixFrame": [{"time": 0, "matrix": matrix_values(matrix)}]}}
        if parts:
            entry["meshFrame"] = [{"time": 0, "mesh": [self.mesh(name, material, mesh, i)
                                                       for i, (material, mesh) in enumerate(parts)]}]
        self.description["geomObject"].append(entry)

    def camera(self, name, matrix, fov, aspect):
        y_scale = 1.0 / math.tan(fov / 2)
        near, far = CAMERA_NEAR, CAMERA_FAR
        projection = [y_scale / aspect, 0, 0, 0, 0, y_scale, 0, 0, 0, 0, far / (far - near), 1,
                      0, 0, -near * far / (far - near), 0]
        self.description["camera"].append({
            "object": {"name": name, "parentName": "", "animTimeStart": 0, "animTimeEnd": 0,
                       "matrixFrame": [{"time": 0, "matrix": matrix_values(matrix)}]},
            "projectionMatrix": projection})

    def write(self, name):
        """Written last and whole, so a description on disk always names finished meshes."""
        path = os.path.join(self.folder, name)
        with open(path + ".part", "w") as f:
            json.dump(self.description, f, indent=1)
        os.replace(path + ".part", path)


def backdrop():
    """The rose bed: a flat grid at Z = 0 facing up, mapped as the refraction maps it."""
    n = BACKDROP_CELLS + 1
    xs = np.linspace(-BACKDROP_HALF, BACKDROP_HALF, n)
    y, x = np.meshgrid(xs, xs, indexing="ij")
    positions = np.stack([x, y, np.zeros_like(x)], -1).reshape(-1, 3)
    normals = np.tile([0.0, 0.0, 1.0], (len(positions), 1))
    uvs = np.stack([0.5 + positions[:, 0] / PICTURE_SPAN, 0.5 - positions[:, 1] / PICTURE_SPAN], -1)
    return hearts.Mesh(positions, normals, uvs, hearts.grid_triangles(n, n, False))


def heart_parts():
    """Glass body, gold frame with its loop, and wire of the unit heart."""
    body = hearts.heart_body()
    frame = hearts.Mesh.merge([hearts.bezel(BEZEL_RADIUS), hearts.bail(*BAIL)])
    wire = hearts.wire_wrap(WIRE_RADIUS, 1.75, -0.55, 0.22, 0.9)
    return body, frame, wire


def build(folder):
    scene = SceneDescription(folder)
    for name in ("Roses.dds", "GlassTint.png", "GoldTint.png"):
        scene.texture(name)
    scene.material("Rosescreen 01", [1, 1, 1, 1], [0, 0, 0, 1], 0, "Roses.dds", 2048)
    scene.material("Red glass", [0.86, 0.06, 0.12, 1], [1, 1, 1, 1], 90, "GlassTint.png", 64)
    scene.material("Gold", [1.0, 0.76, 0.33, 1], [1, 0.92, 0.7, 1], 60, "GoldTint.png", 64)

    scene.geometry("Rosescreen01", "", np.identity(4), [("Rosescreen 01", backdrop())])
    body, frame, wire = heart_parts()
    for number, scale, position, turn, tilt, _ in HEARTS:
        heart = "Heart_" + number
        scene.geometry(heart, "", rotation_y(tilt) @ rotation_z(turn) @ translation(*position))
        scene.geometry("Heart_red" + number, heart, np.identity(4), [("Red glass", body.scaled(scale))])
        scene.geometry("Heart_gold" + number, heart, np.identity(4), [("Gold", frame.scaled(scale))])
        scene.geometry("Goldwire" + number, heart, np.identity(4), [("Gold", wire.scaled(scale))])
    scene.geometry("Dummy_meter01", "", translation(-500.0, -900.0, 0.0))
    scene.geometry("Dummy_meter02", "", translation(500.0, -900.0, 0.0))

    scene.camera("Camera01", translation(0.0, 0.0, CAMERA_HEIGHT), CAMERA_FOV, 4.0 / 3.0)
    scene.camera("Camera02", look_at((200.0, -620.0, 820.0), (0.0, 0.0, 140.0), (0.0, 0.0, 1.0)),
                 math.radians(50.0), 4.0 / 3.0)
    scene.write("lirabelle.json")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--output-dir", required=True, help="folder for the description and its mesh files")
    args = parser.parse_args()
    os.makedirs(args.output_dir, exist_ok=True)
    build(args.output_dir)


if __name__ == "__main__":
    main()
