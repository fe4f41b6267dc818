// Triangle against the cube of half-size 0.5 at the origin: the Graphics Gems III test in its
// revised form (tolerant sign test, guarded diagonals). Cheap rejections by face, edge and
// corner planes come first, then triangle edges against the cube faces, then the cube's
// diagonals against the triangle.

#include "Engine/Utils/Geometry.h"

#include <cmath>
#include <cstdint>

namespace {

// Cross-product components within this of zero count as either sign, and diagonals whose dot with
// the triangle normal is within it are skipped as parallel.
constexpr float kEpsilon = 1e-4f;

// Bits run in the order +x, -x, +y, -y, +z, -z, so face f lies on axis f / 2, positive for even f.
// Zero means inside or on the cube, and (0.7, -0.6, 0) gives 0x09.
uint32_t FacePlaneCode(const D3DXVECTOR3& p)
{
    uint32_t code = 0;
    if (p.x > 0.5f) code |= 0x01;
    if (p.x < -0.5f) code |= 0x02;
    if (p.y > 0.5f) code |= 0x04;
    if (p.y < -0.5f) code |= 0x08;
    if (p.z > 0.5f) code |= 0x10;
    if (p.z < -0.5f) code |= 0x20;
    return code;
}

// A bit is set when the signed sum of two coordinates passes 1, as x + y = 1.2 for (0.6, 0.6, 0):
// the point is then beyond a plane through a cube edge.
uint32_t EdgePlaneCode(const D3DXVECTOR3& p)
{
    const float sums[12] = {p.x + p.y,  p.x - p.y,  -p.x + p.y, -p.x - p.y, p.x + p.z,  p.x - p.z,
                            -p.x + p.z, -p.x - p.z, p.y + p.z,  p.y - p.z,  -p.y + p.z, -p.y - p.z};
    uint32_t code = 0;
    for (int i = 0; i < 12; ++i)
        if (sums[i] > 1.0f)
            code |= 1u << i;
    return code;
}

// Corner planes: a bit is set when the signed sum of all three coordinates passes 1.5.
uint32_t CornerPlaneCode(const D3DXVECTOR3& p)
{
    const float sums[8] = {p.x + p.y + p.z,  p.x + p.y - p.z,  p.x - p.y + p.z,  p.x - p.y - p.z,
                           -p.x + p.y + p.z, -p.x + p.y - p.z, -p.x - p.y + p.z, -p.x - p.y - p.z};
    uint32_t code = 0;
    for (int i = 0; i < 8; ++i)
        if (sums[i] > 1.5f)
            code |= 1u << i;
    return code;
}

// Whether the segment p1-p2 crosses a cube face that its end codes say it might cross at a
// point of that face.
bool SegmentCrossesCubeFace(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, uint32_t outcodeUnion)
{
    for (int face = 0; face < 6; ++face) {
        uint32_t bit = 1u << face;
        if (!(outcodeUnion & bit))
            continue;
        int axis = face / 2;
        float plane = (face % 2 == 0) ? 0.5f : -0.5f;
        float a = (&p1.x)[axis];
        float b = (&p2.x)[axis];
        // The caller passes only ends with no shared bit, so just one end is beyond this plane, b
        // - a is non-zero and alpha is in [0, 1]. For example, (0, 0.7, 0) to (1, 0, 0) crosses
        // face 0 at alpha 0.5, at the point (0.5, 0.35, 0).
        float alpha = (plane - a) / (b - a);
        D3DXVECTOR3 crossing = p1 + (p2 - p1) * alpha;
        // The face's own bit is masked so that rounding just past the plane doesn't reject the
        // crossing.
        if ((FacePlaneCode(crossing) & (0x3F & ~bit)) == 0)
            return true;
    }
    return false;
}

// p must lie in the triangle's plane. Then the three edge cross products point the same way when p
// is inside, and agreement in sign on one axis, within kEpsilon, is enough.
bool PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& v1, const D3DXVECTOR3& v2, const D3DXVECTOR3& v3)
{
    for (int axis = 0; axis < 3; ++axis) {
        float c = (&p.x)[axis];
        float a = (&v1.x)[axis], b = (&v2.x)[axis], d = (&v3.x)[axis];
        if (c > std::fmax(a, std::fmax(b, d)))
            return false;
    }
    for (int axis = 0; axis < 3; ++axis) {
        float c = (&p.x)[axis];
        float a = (&v1.x)[axis], b = (&v2.x)[axis], d = (&v3.x)[axis];
        if (c < std::fmin(a, std::fmin(b, d)))
            return false;
    }

    D3DXVECTOR3 edge, toPoint, c12, c23, c31;
    edge = v1 - v2, toPoint = v1 - p;
    D3DXVec3Cross(&c12, &edge, &toPoint);
    edge = v2 - v3, toPoint = v2 - p;
    D3DXVec3Cross(&c23, &edge, &toPoint);
    edge = v3 - v1, toPoint = v3 - p;
    D3DXVec3Cross(&c31, &edge, &toPoint);
    for (int axis = 0; axis < 3; ++axis) {
        float a = (&c12.x)[axis], b = (&c23.x)[axis], c = (&c31.x)[axis];
        if ((a > -kEpsilon && b > -kEpsilon && c > -kEpsilon) || (a < kEpsilon && b < kEpsilon && c < kEpsilon))
            return true;
    }
    return false;
}

// Whether the triangle's plane meets one of the cube's four diagonals inside the cube at a point
// of the triangle.
bool DiagonalCrossesTriangle(const D3DXVECTOR3& v1, const D3DXVECTOR3& v2, const D3DXVECTOR3& v3)
{
    static const D3DXVECTOR3 kDiagonals[4] = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
    D3DXVECTOR3 e1 = v1 - v2, e2 = v1 - v3, normal;
    D3DXVec3Cross(&normal, &e1, &e2);
    float d = D3DXVec3Dot(&normal, &v1);
    for (const D3DXVECTOR3& diagonal : kDiagonals) {
        float denominator = D3DXVec3Dot(&normal, &diagonal);
        if (std::fabs(denominator) <= kEpsilon)
            continue;
        // h = d / (normal . diagonal) puts h * diagonal on the plane, and |h| <= 0.5 keeps it in
        // the cube. The plane x + y + z = 0.3 gives h = 0.1 on (1, 1, 1).
        float h = d / denominator;
        if (std::fabs(h) <= 0.5f && PointInTriangle(diagonal * h, v1, v2, v3))
            return true;
    }
    return false;
}

} // namespace

bool TriangleCubeIntersect(const D3DXVECTOR3& v1, const D3DXVECTOR3& v2, const D3DXVECTOR3& v3)
{
    uint32_t c1 = FacePlaneCode(v1), c2 = FacePlaneCode(v2), c3 = FacePlaneCode(v3);
    if (c1 == 0 || c2 == 0 || c3 == 0)
        return true;
    if (c1 & c2 & c3)
        return false;

    // Edge codes take bits 8-19 and corner codes bits 24-31, clear of the face bits. A bit shared
    // by all three vertices means they all lie beyond one plane.
    c1 |= EdgePlaneCode(v1) << 8, c2 |= EdgePlaneCode(v2) << 8, c3 |= EdgePlaneCode(v3) << 8;
    if (c1 & c2 & c3)
        return false;

    c1 |= CornerPlaneCode(v1) << 24, c2 |= CornerPlaneCode(v2) << 24, c3 |= CornerPlaneCode(v3) << 24;
    if (c1 & c2 & c3)
        return false;

    if (!(c1 & c2) && SegmentCrossesCubeFace(v1, v2, c1 | c2))
        return true;
    if (!(c1 & c3) && SegmentCrossesCubeFace(v1, v3, c1 | c3))
        return true;
    if (!(c2 & c3) && SegmentCrossesCubeFace(v2, v3, c2 | c3))
        return true;

    // Every edge can miss the cube while the triangle still cuts through it; one of the diagonals
    // then pierces it.
    return DiagonalCrossesTriangle(v1, v2, v3);
}

bool TriangleIntersectsBox(const D3DXVECTOR3& v1, const D3DXVECTOR3& v2, const D3DXVECTOR3& v3,
                           const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax)
{
    // Each point is shifted by the centre and divided by the full size: box (0,0,0)-(4,2,2) maps
    // (4,1,1) to (0.5,0,0), on a face.
    D3DXVECTOR3 centre = (boxMin + boxMax) * 0.5f;
    D3DXVECTOR3 size = boxMax - boxMin;
    auto toUnitCube = [&](const D3DXVECTOR3& p) {
        return D3DXVECTOR3((p.x - centre.x) / size.x, (p.y - centre.y) / size.y, (p.z - centre.z) / size.z);
    };
    return TriangleCubeIntersect(toUnitCube(v1), toUnitCube(v2), toUnitCube(v3));
}
