#pragma once
// Named values that the passes of an effect read when they are applied. Variables are shared
// through std::shared_ptr: a technique's table, every pass binding that names the variable and
// a material's parameter binding hold the same object, so one write reaches them all.

#include <d3d9.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

enum EffectVariableKind {
    TVUndefined = 0,
    TVDWORD = 1,
    TVVector = 2,
    TVMatrix = 3,
    TVTexture = 4,
    TVMatrixArray = 5,
    TVVectorArray = 6,
};

class EffectVariable {
public:
    EffectVariable(const char* name, const char* ownerEffectName);

    // Scalar setters: the first one called fixes the kind; a setter of another scalar kind is
    // then ignored.
    void SetInt(int value);
    void SetVector(float x, float y, float z, float w);
    void SetMatrix(const D3DMATRIX& matrix);
    // Borrowed: the variable takes no reference.
    void SetTexture(IDirect3DBaseTexture9* texture);

    // Array setters always switch to their own kind and publish at most the capacity; the data
    // is borrowed and must outlive every pass applied with it.
    void SetMatrixArray(const float* data, unsigned count);
    void SetVectorArray(const float* data, unsigned count);
    void SetCapacity(unsigned capacity) { m_Capacity = capacity; }
    unsigned GetCapacity() const { return m_Capacity; }

    EffectVariableKind GetKind() const { return m_Kind; }
    int GetInt() const { return m_IntValue; }
    const std::array<float, 4>& GetVector() const { return m_Vector; }
    const D3DMATRIX& GetMatrix() const { return m_Matrix; }
    IDirect3DBaseTexture9* GetTexture() const { return m_Texture; }
    const float* GetMatrixArray() const { return m_MatrixArray; }
    unsigned GetMatrixCount() const { return m_MatrixCount; }
    const float* GetVectorArray() const { return m_VectorArray; }
    unsigned GetVectorCount() const { return m_VectorCount; }

    std::string GetName() const { return m_Name; }
    const std::string& GetOwnerEffectName() const { return m_OwnerEffectName; }
    void SetOwnerEffectName(const char* name) { m_OwnerEffectName = name ? name : ""; }

    // Writes the kind and value to the main log.
    void Dump() const;

private:
    bool TakeScalarKind(EffectVariableKind kind);
    void PublishArray(EffectVariableKind kind, const float* data, unsigned count);

    int32_t m_IntValue = 0;
    std::array<float, 4> m_Vector = {0, 0, 0, 0};
    D3DMATRIX m_Matrix;
    IDirect3DBaseTexture9* m_Texture = nullptr;
    EffectVariableKind m_Kind = TVUndefined;
    std::string m_Name;
    std::string m_OwnerEffectName;
    const float* m_MatrixArray = nullptr;
    unsigned m_MatrixCount = 0;
    const float* m_VectorArray = nullptr;
    unsigned m_VectorCount = 0;
    unsigned m_Capacity = 0;
};

using EffectVariablePtr = std::shared_ptr<EffectVariable>;

// One entry of a technique's variable table: the shared variable and, per vector component
// x, y, z, w, the tuning parameter that drives it (empty: not tuned).
struct TechniqueVariable {
    EffectVariablePtr variable;
    std::array<std::string, 4> tuningParameter;
};

// A technique's variables by exact name.
using TechniqueVariableTable = std::unordered_map<std::string, TechniqueVariable>;
