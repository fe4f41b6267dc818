/*
 * Geometry helpers for Direct3D 9 vectors: ray and sphere tests against axis-aligned boxes, a
 * sphere against a box under a world matrix, yaw and pitch from a direction, wrapped angle steps
 * and vertex-format offsets. The box tests work one axis at a time through Component, which reads
 * x, y and z as consecutive floats.
 */
#include "Engine/Utils/Geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kParallelLimit = 1e-5f;

float Component(const D3DXVECTOR3& v, int axis) { return (&v.x)[axis]; }

bool IsFinite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// Slab test: each axis narrows the ray parameter interval [nearT, farT], and the ray hits when
// that interval stays non-empty and does not lie wholly behind the start. A start inside the box
// counts as a hit.
bool RayIntersectsBox(const D3DXVECTOR3& direction, const D3DXVECTOR3& start, const D3DXVECTOR3& boxMin,
                      const D3DXVECTOR3& boxMax)
{
    float nearT = -FLT_MAX;
    float farT = FLT_MAX;
    for (int axis = 0; axis < 3; ++axis) {
        float d = Component(direction, axis);
        float o = Component(start, axis);
        float lo = Component(boxMin, axis);
        float hi = Component(boxMax, axis);
        // A near-zero component means the ray runs parallel to this slab, so it hits only if the
        // start already lies between the two planes.
        if (std::fabs(d) < kParallelLimit) {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        // A start outside the slab with a direction moving away from it can never enter.
        if ((o < lo && d < 0) || (o > hi && d > 0))
            return false;
        float inverse = 1.0f / d;
        float t1 = (lo - o) * inverse;
        float t2 = (hi - o) * inverse;
        // For start x 0, direction x 1 and slab [2, 4], t1 is 2 and t2 is 4; a negative direction
        // would give them in the other order.
        if (t1 > t2)
            std::swap(t1, t2);
        nearT = std::max(nearT, t1);
        farT = std::min(farT, t2);
        // A farT below zero means the whole box lies behind the start.
        if (nearT > farT || farT < 0)
            return false;
    }
    return true;
}

void DirectionToAngles(const D3DXVECTOR3& direction, float* yaw, float* pitch)
{
    if (yaw) {
        // asin gives -pi/2 to pi/2, and a negative x mirrors the result to pi - angle, so (-1, 0,
        // 0) gives pi. A zero-length projection on the plane gives 0/0, which yields NaN and then
        // yaw 0.
        float planeLength = std::sqrt(direction.x * direction.x + direction.y * direction.y);
        float angle = std::asin(direction.y / planeLength);
        if (std::isnan(angle))
            angle = 0;
        else if (direction.x < 0)
            angle = kPi - angle;
        *yaw = angle;
    }
    if (pitch) {
        // z is taken as the sine of the pitch, which fits a unit direction; a |z| above 1 gives
        // NaN and so a pitch of 0.
        float angle = -std::asin(direction.z);
        *pitch = std::isnan(angle) ? 0 : angle;
    }
}

// Sums the squared distance from the centre to the box per axis; a sphere that only touches still
// counts. For box [0,1]³, centre (2, 0.5, 0.5) and radius 1, the squared distance is 1, so the
// result is true.
bool SphereIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                         const D3DXVECTOR3& centre)
{
    float distanceSquared = 0;
    for (int axis = 0; axis < 3; ++axis) {
        float c = Component(centre, axis);
        float lo = Component(boxMin, axis);
        float hi = Component(boxMax, axis);
        if (c < lo)
            distanceSquared += (c - lo) * (c - lo);
        else if (c > hi)
            distanceSquared += (c - hi) * (c - hi);
    }
    return distanceSquared <= radius * radius;
}

bool SphereIntersectsTransformedBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                    const D3DXMATRIX& world, const D3DXVECTOR3& centre)
{
    static const D3DXVECTOR3 kUnitZ(0, 0, 1);
    D3DXMATRIX inverse;
    // A world matrix with no inverse is reported as an intersection without testing.
    if (!D3DXMatrixInverse(&inverse, nullptr, &world))
        return true;

    D3DXVECTOR3 objectCentre;
    D3DXVec3TransformCoord(&objectCentre, &centre, &inverse);
    // The radius is carried into object space as a point offset along z, so under unequal scaling
    // only the scale along that axis counts.
    D3DXVECTOR3 surfacePoint = centre + kUnitZ * radius;
    D3DXVec3TransformCoord(&surfacePoint, &surfacePoint, &inverse);
    D3DXVECTOR3 radiusVector = surfacePoint - objectCentre;
    float objectRadius = D3DXVec3Length(&radiusVector);
    // A nearly singular or projective matrix can still give no usable point.
    if (!IsFinite(objectCentre) || !std::isfinite(objectRadius))
        return true;
    return SphereIntersectsBox(boxMin, boxMax, objectRadius, objectCentre);
}

float AdvanceAngle(float angle, float step)
{
    constexpr float kFullTurn = 2 * kPi;
    // fmod keeps the sign of angle + step, which gives (-2pi, 2pi); the shift below moves it to
    // [0, 2pi). For angle 0.1 and step -0.2, the value -0.1 becomes about 6.183.
    float next = std::fmod(angle + step, kFullTurn);
    if (next < 0)
        next += kFullTurn;
    // A tiny negative remainder plus a full turn rounds up to the full turn itself.
    return next < kFullTurn ? next : 0.0f;
}

CFvfLayout DecodeFvfLayout(DWORD fvf)
{
    // Offsets are in bytes after a 12-byte position. A normal adds 12 more, which moves the
    // diffuse and texture-coordinate offsets to 24.
    CFvfLayout layout = {0, 12, 0, 12, 0, 12};
    if (fvf & D3DFVF_NORMAL) {
        layout.hasNormal = 1;
        layout.diffuseOffset = 24;
        layout.texCoordOffset = 24;
    }
    layout.texCoordSets = static_cast<uint8_t>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // With no texture-coordinate sets, the diffuse and specular flags are never examined.
    if (layout.texCoordSets == 0)
        return layout;
    if (fvf & D3DFVF_DIFFUSE) {
        layout.hasDiffuse = 1;
        // Diffuse and specular colours take 4 bytes each. Position, normal, diffuse and one
        // texture set put the coordinates at 28, and adding specular moves them to 32.
        layout.texCoordOffset += 4;
    }
    if (fvf & D3DFVF_SPECULAR)
        layout.texCoordOffset += 4;
    return layout;
}
