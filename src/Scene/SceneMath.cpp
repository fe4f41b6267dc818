/*
 * Matrix helpers for scene data: filling a D3DX matrix from a message, blending two matrices
 * element by element, logging rows, splitting a matrix into rotation, scale and translation, and a
 * cosine ease curve. The functions share no state.
 */
#include "Engine/Scene/SceneMath.h"

#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cmath>

bool MatrixFromMessage(const ScenePack::Matrix& message, D3DXMATRIX& matrix)
{
    // Starting from identity means a short message keeps the identity in the remaining entries.
    // With 12 values, the row-major fill leaves row 4 as 0 0 0 1.
    D3DXMatrixIdentity(&matrix);
    float* values = &matrix._11;
    const int count = std::min(message.values_size(), 16);
    for (int i = 0; i < count; ++i)
        values[i] = message.values(i);
    // Any count other than 16 returns false, although the matrix is still filled; values past 16
    // are ignored.
    return message.values_size() == 16;
}

D3DXMATRIX MatrixLerp(const D3DXMATRIX& a, const D3DXMATRIX& b, float t)
{
    D3DXMATRIX result;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            result(row, column) = a(row, column) * (1.0f - t) + b(row, column) * t;
    return result;
}

void LogMatrix(CLog& log, const D3DXMATRIX& m)
{
    for (int row = 0; row < 4; ++row)
        LogPrint(log, "%f %f %f %f\n", m(row, 0), m(row, 1), m(row, 2), m(row, 3));
}

CDecomposedMatrix DecomposeMatrix(const D3DXMATRIX& m)
{
    CDecomposedMatrix parts;
    D3DXMatrixIdentity(&parts.rotation);
    float lengths[3];
    for (int column = 0; column < 3; ++column) {
        D3DXVECTOR3 axis(m(0, column), m(1, column), m(2, column));
        lengths[column] = D3DXVec3Length(&axis);
        D3DXVec3Normalize(&axis, &axis);
        for (int row = 0; row < 3; ++row)
            parts.rotation(row, column) = axis[row];
    }
    D3DXMatrixScaling(&parts.scale, lengths[0], lengths[1], lengths[2]);
    // The translation is read from the fourth row, where D3DX keeps it.
    D3DXMatrixTranslation(&parts.translation, m._41, m._42, m._43);
    return parts;
}

float CosineEase(float t)
{
    // The curve runs t=0→0, 0.5→0.5, 1→1, with zero slope at both ends.
    return static_cast<float>(0.5 - 0.5 * std::cos(D3DX_PI * double(t)));
}
