/*
 * Holds one effect parameter whose kind is fixed by the first scalar setter, while array setters
 * may change it at any time. Scalar values are copied into the object. Array setters keep the
 * caller's float pointer with a count clamped to the capacity. Dump logs the current value by
 * kind, and reads array data through those stored pointers, so that data has to stay alive as long
 * as the variable may be dumped.
 */
#include "Engine/Effects/EffectVariable.h"

#include "Engine/Utils/Log.h"

#include <algorithm>

namespace {

// The value m_Matrix holds until SetMatrix succeeds.
constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// Four rows of four floats; every row after the first starts with the indent.
void DumpMatrixRows(const float* m, const char* indent)
{
    // The caller has already logged the opening "(". The indent lines rows up under it:
    // "TVMatrix:(" is ten characters and its indent is ten spaces, and "TVMatrixArray[0]:("
    // matches the eighteen-space indent for a one-digit index.
    for (int row = 0; row < 4; ++row) {
        const float* r = m + row * 4;
        LogPrint("%s%f, %f, %f, %f%s", row == 0 ? "" : indent, r[0], r[1], r[2], r[3], row == 3 ? ")" : "\n");
    }
}

} // namespace

EffectVariable::EffectVariable(const char* name, const char* ownerEffectName)
    : m_Matrix(kIdentity), m_Name(name ? name : ""), m_OwnerEffectName(ownerEffectName ? ownerEffectName : "")
{
}

// The first scalar setter claims the kind. Later setters succeed only for that same kind. For
// example, SetInt followed by SetVector leaves the int and silently drops the vector.
bool EffectVariable::TakeScalarKind(EffectVariableKind kind)
{
    if (m_Kind == TVUndefined)
        m_Kind = kind;
    return m_Kind == kind;
}

void EffectVariable::SetInt(int value)
{
    if (TakeScalarKind(TVDWORD))
        m_IntValue = value;
}

void EffectVariable::SetVector(float x, float y, float z, float w)
{
    if (TakeScalarKind(TVVector))
        m_Vector = {x, y, z, w};
}

void EffectVariable::SetMatrix(const D3DMATRIX& matrix)
{
    if (TakeScalarKind(TVMatrix))
        m_Matrix = matrix;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* texture)
{
    if (TakeScalarKind(TVTexture))
        m_Texture = texture;
}

void EffectVariable::SetMatrixArray(const float* data, unsigned count)
{
    PublishArray(TVMatrixArray, data, count);
}

void EffectVariable::SetVectorArray(const float* data, unsigned count)
{
    PublishArray(TVVectorArray, data, count);
}

// Array setters bypass TakeScalarKind: they always overwrite the kind, even a scalar one. Once an
// array is set, every scalar setter fails.
void EffectVariable::PublishArray(EffectVariableKind kind, const float* data, unsigned count)
{
    const bool matrices = kind == TVMatrixArray;
    // An oversized count is logged but still published, clamped: count 10 with capacity 8 stores
    // 8.
    if (count > m_Capacity)
        LogPrint("Error: constant %s array too big (%u > %u) [%s: %s]\n", matrices ? "float4x4 matrix" : "float4 vector",
                 count, m_Capacity, m_OwnerEffectName.c_str(), m_Name.c_str());
    (matrices ? m_MatrixArray : m_VectorArray) = data;
    (matrices ? m_MatrixCount : m_VectorCount) = std::min(count, m_Capacity);
    m_Kind = kind;
}

void EffectVariable::Dump() const
{
    // Each case prints only the member that belongs to its kind; the other members keep whatever
    // they held.
    switch (m_Kind) {
    case TVUndefined:
        LogPrint("TVUndefined:?;");
        break;
    case TVDWORD:
        LogPrint("TVDWORD:%i", m_IntValue);
        break;
    case TVVector:
        LogPrint("TVVector:(%f, %f, %f, %f)", m_Vector[0], m_Vector[1], m_Vector[2], m_Vector[3]);
        break;
    case TVMatrix:
        LogPrint("TVMatrix:(");
        DumpMatrixRows(&m_Matrix._11, "          ");
        break;
    case TVTexture:
        LogPrint("TVTexture:(-----)");
        break;
    case TVVectorArray:
        // A null array pointer prints nothing, even with a nonzero count.
        for (unsigned i = 0; m_VectorArray && i < m_VectorCount; ++i) {
            const float* v = m_VectorArray + i * 4;
            LogPrint("TVVectorArray[%i]:(%f, %f, %f, %f)", int(i), v[0], v[1], v[2], v[3]);
        }
        break;
    case TVMatrixArray:
        for (unsigned i = 0; m_MatrixArray && i < m_MatrixCount; ++i) {
            LogPrint("TVMatrixArray[%i]:(", int(i));
            DumpMatrixRows(m_MatrixArray + i * 16, "                  ");
        }
        break;
    }
}
