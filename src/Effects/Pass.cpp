/*
 * Records the device state a pass sets, each item as a binding to an effect variable, so values
 * are read only when Apply runs: render, texture stage and sampler states, textures, transforms,
 * shader constants and shader variants. The Add methods fill the lists and wrap fixed values in
 * private variables, so Apply reads both kinds the same way. RebindVariables points the bindings
 * at a technique's variables by name. Apply pushes everything through DeviceStateManager and the
 * device, picking shaders by their match variables at that moment.
 */
#include "Engine/Effects/Pass.h"

#include "Engine/Graphics/DeviceStateManager.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kLastStage = DeviceStateManager::kStageCount - 1;

// Gives a fixed value the same form as a bound one, in a fresh variable made here rather than
// taken from a technique table.
EffectVariablePtr PrivateInt(const char* name, DWORD value)
{
    auto variable = std::make_shared<EffectVariable>(name, "");
    variable->SetInt(static_cast<int>(value));
    return variable;
}

EffectVariablePtr PrivateCopy(const char* name, const EffectVariable& value)
{
    auto variable = std::make_shared<EffectVariable>(name, "");
    *variable = value;
    return variable;
}

// The first variant without a condition or whose match variable holds its value.
template <class Variant>
const Variant* ChooseVariant(const std::vector<Variant>& variants)
{
    // Order decides: variants are tried as added, and one without a match variable takes every
    // case not caught before it. Returns nullptr when none matches.
    for (const Variant& variant : variants)
        if (!variant.matchVariable || variant.matchVariable->GetInt() == variant.matchValue)
            return &variant;
    return nullptr;
}

// Sends each constant's registers through set(register, data, registerCount). Arrays with
// nothing published, or published without data yet, are skipped.
template <class Set>
void UploadConstants(const std::vector<Pass::CShaderConstantBinding>& constants, Set set)
{
    // Counts are in four-float registers: a vector takes 1, a matrix 4, a matrix array four per
    // matrix, and vector or 4x3 arrays one per stored vector. For example, 3 matrices upload 12
    // registers.
    for (const Pass::CShaderConstantBinding& constant : constants) {
        const EffectVariable& v = *constant.variable;
        switch (constant.type) {
        case SCTFloat4:
            set(constant.reg, v.GetVector().data(), 1u);
            break;
        case SCTMatrix:
            set(constant.reg, &v.GetMatrix()._11, 4u);
            break;
        case SCTMatrixArray:
            if (v.GetMatrixCount() > 0 && v.GetMatrixArray())
                set(constant.reg, v.GetMatrixArray(), v.GetMatrixCount() * 4);
            break;
        case SCTMatrixArray4x3:
        case SCTFloat4Array:
            if (v.GetVectorCount() > 0 && v.GetVectorArray())
                set(constant.reg, v.GetVectorArray(), v.GetVectorCount());
            break;
        }
    }
}

// A null binding stays null. A name the table lacks, or holds without a variable, keeps its old
// pointer, so private variables survive unless their name matches.
void Rebind(EffectVariablePtr& bound, const TechniqueVariableTable& table)
{
    if (!bound)
        return;
    auto entry = table.find(bound->GetName());
    if (entry != table.end() && entry->second.variable)
        bound = entry->second.variable;
}

} // namespace

// A given variable wins and value is then ignored; only without one is value kept, in a private
// variable.
void Pass::AddTextureStageState(int stage, int state, DWORD value, EffectVariablePtr variable)
{
    m_TextureStageStates.push_back(
        {stage, state, variable ? std::move(variable) : PrivateInt("LocalTextureStageState", value)});
}

void Pass::AddSamplerState(int sampler, int state, DWORD value, EffectVariablePtr variable)
{
    m_SamplerStates.push_back({sampler, state, variable ? std::move(variable) : PrivateInt("LocalSamplerState", value)});
}

void Pass::AddRenderState(int state, DWORD value, EffectVariablePtr variable)
{
    m_RenderStates.push_back({state, variable ? std::move(variable) : PrivateInt("LocalRenderState", value)});
}

// A missing variable becomes a private one holding no texture, so Apply unbinds the stage.
void Pass::AddTexture(int stage, EffectVariablePtr variable)
{
    if (!variable) {
        variable = std::make_shared<EffectVariable>("LocalTexture", "");
        variable->SetTexture(nullptr);
    }
    m_Textures.push_back({stage, std::move(variable)});
}

void Pass::AddTransform(int transform, EffectVariablePtr variable)
{
    if (!variable)
        variable = std::make_shared<EffectVariable>("LocalTransformationVariable", "");
    m_Transforms.push_back({transform, std::move(variable)});
}

void Pass::AddPixelShaderConstant(int reg, ShaderConstantType type, EffectVariablePtr variable, int elementCount)
{
    if (!variable)
        variable = std::make_shared<EffectVariable>("LocalPixelShaderConstant", "");
    m_PixelShaderConstants.push_back({reg, type, std::move(variable), elementCount});
}

void Pass::AddVertexShaderConstant(int reg, ShaderConstantType type, EffectVariablePtr variable, int elementCount)
{
    if (!variable)
        variable = std::make_shared<EffectVariable>("LocalVertexShaderConstant", "");
    m_VertexShaderConstants.push_back({reg, type, std::move(variable), elementCount});
}

// The value is copied now, so later changes to the source do not reach the pass.
void Pass::AddPixelShaderConstantValue(int reg, ShaderConstantType type, const EffectVariable& value)
{
    m_PixelShaderConstants.push_back({reg, type, PrivateCopy("LocalPixelShaderConstant", value), 0});
}

void Pass::AddVertexShaderConstantValue(int reg, ShaderConstantType type, const EffectVariable& value)
{
    m_VertexShaderConstants.push_back({reg, type, PrivateCopy("LocalVertexShaderConstant", value), 0});
}

// Variants are kept in the order added, which is the order ChooseVariant tries them.
void Pass::AddPixelShader(int matchValue, EffectVariablePtr matchVariable, IDirect3DPixelShader9* shader)
{
    m_PixelShaders.push_back({matchValue, std::move(matchVariable), CComHolder<IDirect3DPixelShader9>::Share(shader)});
}

void Pass::AddVertexShader(int matchValue, EffectVariablePtr matchVariable, IDirect3DVertexShader9* shader,
                           IDirect3DVertexDeclaration9* declaration)
{
    m_VertexShaders.push_back({matchValue, std::move(matchVariable), CComHolder<IDirect3DVertexShader9>::Share(shader),
                               CComHolder<IDirect3DVertexDeclaration9>::Share(declaration)});
}

// Each name sets the bit at its index in kNames, e.g. Normal sets bit 1. Bits accumulate over
// calls until Clear.
void Pass::SetStreamUsage(const std::vector<std::string>& names)
{
    static const char* const kNames[kStreamUsageCount] = {"Position", "Normal", "TexCoord", "Tangent", "Binormal"};
    for (const std::string& name : names) {
        const auto* found = std::find(std::begin(kNames), std::end(kNames), name);
        // Names outside the table count as bit 0, as the shipped files rely on ("Texcoord").
        m_StreamUsage.set(found == std::end(kNames) ? size_t(kStreamPosition) : size_t(found - std::begin(kNames)));
    }
}

// Does nothing without a device. The order is render states, stage and sampler states, textures,
// the stage that ends the cascade, and transforms. Then come the pixel shader with its constants
// and the vertex shader with its constants.
void Pass::Apply() const
{
    DeviceStateManager& states = *DeviceStateManager::GetInstance();
    IDirect3DDevice9* device = states.GetDevice();
    if (!device)
        return;

    for (const CRenderStateBinding& b : m_RenderStates)
        states.SetRenderState(D3DRENDERSTATETYPE(b.state), DWORD(b.variable->GetInt()));
    // Stays -1 when the pass uses no stage, so stage 0 is disabled. With stages 0 and 1 in use,
    // stage 2 is disabled; when the last stage is used, none is.
    int lastStage = -1;
    for (const CStageStateBinding& b : m_TextureStageStates) {
        states.SetTextureStageState(DWORD(b.stage), D3DTEXTURESTAGESTATETYPE(b.state), DWORD(b.variable->GetInt()));
        lastStage = std::max(lastStage, b.stage);
    }
    for (const CStageStateBinding& b : m_SamplerStates) {
        states.SetSamplerState(DWORD(b.stage), D3DSAMPLERSTATETYPE(b.state), DWORD(b.variable->GetInt()));
        lastStage = std::max(lastStage, b.stage);
    }
    for (const CTextureBinding& b : m_Textures) {
        device->SetTexture(DWORD(b.stage), b.variable->GetTexture());
        lastStage = std::max(lastStage, b.stage);
    }
    // The stage after the last one the pass uses ends the texture cascade.
    if (lastStage < kLastStage) {
        const DWORD end = DWORD(lastStage + 1);
        states.SetTextureStageState(end, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states.SetTextureStageState(end, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTexture(end, nullptr);
    }
    for (const CTransformBinding& b : m_Transforms)
        states.SetTransform(D3DTRANSFORMSTATETYPE(b.transform), &b.variable->GetMatrix());

    // Pixel constants are uploaded only with a chosen shader; otherwise a null pixel shader
    // selects the fixed-function pixel pipeline.
    if (const CPixelShaderVariant* pixel = ChooseVariant(m_PixelShaders)) {
        UploadConstants(m_PixelShaderConstants, [device](int reg, const float* data, unsigned count) {
            device->SetPixelShaderConstantF(UINT(reg), data, count);
        });
        device->SetPixelShader(pixel->shader.Get());
    } else {
        device->SetPixelShader(nullptr);
    }

    // Without a vertex shader variant the device keeps whatever vertex processing was set.
    const CVertexShaderVariant* vertex = ChooseVariant(m_VertexShaders);
    if (!vertex)
        return;
    UploadConstants(m_VertexShaderConstants, [device](int reg, const float* data, unsigned count) {
        device->SetVertexShaderConstantF(UINT(reg), data, count);
    });
    // Runs after the pass's own stage states, so with a vertex shader every stage reads its own
    // texture coordinate set untransformed. This holds whatever the pass set for these two states.
    for (DWORD stage = 0; stage <= DWORD(kLastStage); ++stage) {
        states.SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        states.SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    device->SetVertexShader(vertex->shader.Get());
    device->SetVertexDeclaration(vertex->declaration.Get());
}

// Technique's copy assignment calls this after copying its variables, so each binding, shader
// match variables included, points at the copy's variable of the same name.
void Pass::RebindVariables(const TechniqueVariableTable& table)
{
    for (CStageStateBinding& b : m_TextureStageStates)
        Rebind(b.variable, table);
    for (CStageStateBinding& b : m_SamplerStates)
        Rebind(b.variable, table);
    for (CRenderStateBinding& b : m_RenderStates)
        Rebind(b.variable, table);
    for (CTextureBinding& b : m_Textures)
        Rebind(b.variable, table);
    for (CTransformBinding& b : m_Transforms)
        Rebind(b.variable, table);
    for (CShaderConstantBinding& b : m_PixelShaderConstants)
        Rebind(b.variable, table);
    for (CShaderConstantBinding& b : m_VertexShaderConstants)
        Rebind(b.variable, table);
    for (CPixelShaderVariant& v : m_PixelShaders)
        Rebind(v.matchVariable, table);
    for (CVertexShaderVariant& v : m_VertexShaders)
        Rebind(v.matchVariable, table);
}

// Drops every binding and every stream usage bit; nothing is sent to the device.
void Pass::Clear()
{
    m_TextureStageStates.clear();
    m_SamplerStates.clear();
    m_RenderStates.clear();
    m_Textures.clear();
    m_Transforms.clear();
    m_PixelShaders.clear();
    m_VertexShaders.clear();
    m_PixelShaderConstants.clear();
    m_VertexShaderConstants.clear();
    m_StreamUsage.reset();
}
