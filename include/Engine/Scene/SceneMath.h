#pragma once
// Matrix helpers of the scene graph. Matrices are Direct3D row-vector matrices: a point p is
// carried as p × M and the translation is the fourth row.

#include "Engine/ScenePack/Scene.pb.h"

#include <d3dx9math.h>

class CLog;

// The matrix of a scene-file Matrix message: its values row by row (_11, _12, ... _44).
// A message with other than 16 values gives the identity overwritten by the values it holds
// (at most 16) and answers false, so the caller can report it.
bool MatrixFromMessage(const ScenePack::Matrix& message, D3DXMATRIX& matrix);

// a × (1 − t) + b × t, element by element over all 16 values (no re-orthonormalisation).
D3DXMATRIX MatrixLerp(const D3DXMATRIX& a, const D3DXMATRIX& b, float t);

// Four lines "%f %f %f %f\n", one per row.
void LogMatrix(CLog& log, const D3DXMATRIX& matrix);

// Splits m into scale × rotation × translation: the scale is the lengths of the first three
// columns of m's upper 3x3, the rotation is that 3x3 with each column normalised.
struct CDecomposedMatrix {
    D3DXMATRIX scale;
    D3DXMATRIX rotation;
    D3DXMATRIX translation;
};
CDecomposedMatrix DecomposeMatrix(const D3DXMATRIX& m);

// a·x + b·y + c·z + d: positive on the side the plane's normal points to.
inline float PlaneDistance(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

// Vector helpers that answer by value.
inline D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 unit;
    D3DXVec3Normalize(&unit, &v);
    return unit;
}
inline D3DXVECTOR3 CrossProduct(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &a, &b);
    return c;
}
// p × m with the division by w.
inline D3DXVECTOR3 PointTransformed(const D3DXVECTOR3& p, const D3DXMATRIX& m)
{
    D3DXVECTOR3 result;
    D3DXVec3TransformCoord(&result, &p, &m);
    return result;
}
// The inverse; a matrix that has none gives what D3DX leaves (the caller checks where it matters).
inline D3DXMATRIX MatrixInverse(const D3DXMATRIX& m)
{
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m);
    return inverse;
}

// The translation row of a matrix.
inline D3DXVECTOR3 MatrixTranslation(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }

// 0.5 − 0.5 × cos(π × t): [0, 1] onto [0, 1] with zero slope at both ends.
float CosineEase(float t);
