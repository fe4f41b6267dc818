#pragma once
// Small 3-D geometry tests used by the scene graph: rays, spheres and triangles against boxes,
// the yaw and pitch of a direction, the step of a turning angle, and the vertex layout of a
// flexible vertex format.

#include <d3dx9math.h>

#include <cstdint>

// A ray from start along direction (t >= 0) against the closed box [boxMin, boxMax].
bool RayIntersectsBox(const D3DXVECTOR3& direction, const D3DXVECTOR3& start, const D3DXVECTOR3& boxMin,
                      const D3DXVECTOR3& boxMax);

// Yaw is the angle of (x, y) from the x axis, in [-pi/2, 3pi/2); pitch is -asin(z) of a unit
// direction. Each is 0 where it is undefined. Either output may be null.
void DirectionToAngles(const D3DXVECTOR3& direction, float* yaw, float* pitch);

// The angle after a step of a turn, kept in [0, 2π): an angle that only grew would lose the
// small steps of a slow turn to float rounding after days of running, and the turn would stall.
float AdvanceAngle(float angle, float step);

// Whether a sphere touches the closed box [boxMin, boxMax].
bool SphereIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                         const D3DXVECTOR3& centre);

// The same for a box in an object's own space and a sphere in world space. The radius is carried
// along the world z axis, so the test is exact for uniform scale only. A world matrix that cannot
// be inverted answers true: the object is kept rather than lost.
bool SphereIntersectsTransformedBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                    const D3DXMATRIX& world, const D3DXVECTOR3& centre);

// Whether a triangle touches the cube of half-size 0.5 centred at the origin.
bool TriangleCubeIntersect(const D3DXVECTOR3& v1, const D3DXVECTOR3& v2, const D3DXVECTOR3& v3);

// Whether a triangle touches the closed box [boxMin, boxMax] (of positive size on every axis):
// the vertices are mapped into the box's unit cube first.
bool TriangleIntersectsBox(const D3DXVECTOR3& v1, const D3DXVECTOR3& v2, const D3DXVECTOR3& v3,
                           const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);

// Where the normal, the diffuse colour and the first texture coordinate set lie in a vertex of
// a flexible vertex format. The position is always taken as three floats; the diffuse colour
// only counts when the format also has texture coordinates.
struct CFvfLayout {
    uint8_t hasNormal;
    uint8_t normalOffset;
    uint8_t hasDiffuse;
    uint8_t diffuseOffset;
    uint8_t texCoordSets;
    uint8_t texCoordOffset;
};
static_assert(sizeof(CFvfLayout) == 6, "the layout record is six bytes");

CFvfLayout DecodeFvfLayout(DWORD fvf);
