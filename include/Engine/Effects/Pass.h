#pragma once
// One drawing pass of a technique: a fixed list of bindings whose values come from effect
// variables, applied to the device before each draw call. States and transforms go through
// the device state cache; textures, shaders, declarations and constants go to the device.

#include "Engine/Effects/EffectVariable.h"
#include "Engine/Utils/ComHolder.h"

#include <d3d9.h>

#include <bitset>
#include <string>
#include <vector>

enum ShaderConstantType {
    SCTFloat4 = 0,
    SCTMatrix = 1,
    SCTMatrixArray = 2,
    SCTMatrixArray4x3 = 3,
    SCTFloat4Array = 4,
};

// Vertex streams a pass's vertex shader reads, by bit number.
enum EStreamUsage {
    kStreamPosition = 0,
    kStreamNormal = 1,
    kStreamTexCoord = 2,
    kStreamTangent = 3,
    kStreamBinormal = 4,
    kStreamUsageCount = 5,
};

class Pass {
public:
    struct CStageStateBinding {
        int stage;
        int state;
        EffectVariablePtr variable;
    };
    struct CRenderStateBinding {
        int state;
        EffectVariablePtr variable;
    };
    struct CTextureBinding {
        int stage;
        EffectVariablePtr variable;
    };
    struct CTransformBinding {
        int transform;
        EffectVariablePtr variable;
    };
    struct CShaderConstantBinding {
        int reg;
        ShaderConstantType type;
        EffectVariablePtr variable;
        int elementCount; // as declared in the file; not read when the pass is applied
    };
    // A shader variant is chosen when its match variable is null or holds the match value.
    struct CPixelShaderVariant {
        int matchValue;
        EffectVariablePtr matchVariable;
        CComHolder<IDirect3DPixelShader9> shader;
    };
    struct CVertexShaderVariant {
        int matchValue;
        EffectVariablePtr matchVariable;
        CComHolder<IDirect3DVertexShader9> shader;
        CComHolder<IDirect3DVertexDeclaration9> declaration;
    };

    // Building, in file order. A state, texture or transform without a variable gets a private
    // one holding the literal value.
    void AddTextureStageState(int stage, int state, DWORD value, EffectVariablePtr variable);
    void AddSamplerState(int sampler, int state, DWORD value, EffectVariablePtr variable);
    void AddRenderState(int state, DWORD value, EffectVariablePtr variable);
    void AddTexture(int stage, EffectVariablePtr variable);
    void AddTransform(int transform, EffectVariablePtr variable);
    void AddPixelShaderConstant(int reg, ShaderConstantType type, EffectVariablePtr variable, int elementCount);
    void AddVertexShaderConstant(int reg, ShaderConstantType type, EffectVariablePtr variable, int elementCount);
    // Binds a private variable holding a copy of the literal value.
    void AddPixelShaderConstantValue(int reg, ShaderConstantType type, const EffectVariable& value);
    void AddVertexShaderConstantValue(int reg, ShaderConstantType type, const EffectVariable& value);
    // The pass takes its own reference to every interface.
    void AddPixelShader(int matchValue, EffectVariablePtr matchVariable, IDirect3DPixelShader9* shader);
    void AddVertexShader(int matchValue, EffectVariablePtr matchVariable, IDirect3DVertexShader9* shader,
                         IDirect3DVertexDeclaration9* declaration);
    // Sets the flag of every stream name; a name that is not one of the five sets "Position".
    void SetStreamUsage(const std::vector<std::string>& names);

    // Sends the pass's states, textures, transforms, shaders and constants to the device.
    void Apply() const;
    bool UsesTangents() const { return m_StreamUsage.test(kStreamTangent); }
    bool UsesStream(EStreamUsage stream) const { return m_StreamUsage.test(stream); }
    // Points every binding whose variable name the table holds at the table's variable.
    void RebindVariables(const TechniqueVariableTable& table);
    void Clear();

    const std::vector<CStageStateBinding>& GetTextureStageStates() const { return m_TextureStageStates; }
    const std::vector<CStageStateBinding>& GetSamplerStates() const { return m_SamplerStates; }
    const std::vector<CRenderStateBinding>& GetRenderStates() const { return m_RenderStates; }
    const std::vector<CTextureBinding>& GetTextures() const { return m_Textures; }
    const std::vector<CTransformBinding>& GetTransforms() const { return m_Transforms; }
    const std::vector<CPixelShaderVariant>& GetPixelShaders() const { return m_PixelShaders; }
    const std::vector<CVertexShaderVariant>& GetVertexShaders() const { return m_VertexShaders; }
    const std::vector<CShaderConstantBinding>& GetPixelShaderConstants() const { return m_PixelShaderConstants; }
    const std::vector<CShaderConstantBinding>& GetVertexShaderConstants() const { return m_VertexShaderConstants; }

private:
    std::vector<CStageStateBinding> m_TextureStageStates;
    std::vector<CStageStateBinding> m_SamplerStates;
    std::vector<CRenderStateBinding> m_RenderStates;
    std::vector<CTextureBinding> m_Textures;
    std::vector<CTransformBinding> m_Transforms;
    std::vector<CPixelShaderVariant> m_PixelShaders;
    std::vector<CVertexShaderVariant> m_VertexShaders;
    std::vector<CShaderConstantBinding> m_PixelShaderConstants;
    std::vector<CShaderConstantBinding> m_VertexShaderConstants;
    std::bitset<kStreamUsageCount> m_StreamUsage;
};
