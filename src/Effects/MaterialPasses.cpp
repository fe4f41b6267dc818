// A material's technique set-up and its passes. A technique named "OmniPass" is drawn in omni
// mode: the ambient technique's passes first, then all its passes once per light enabled on
// the device, each with that light's values; the first pass writes depth and the later ones
// are drawn on top of it with a small depth bias.
#include "Engine/Effects/Material.h"

#include "Engine/Graphics/SceneLights.h"
#include "Engine/Utils/Log.h"

#include <cstring>

namespace {

// One value shared by every material. Omni passes after the first are drawn with this bias.
float g_MultipassDepthBias = 0.001f;

constexpr const char kOmniTechnique[] = "OmniPass";

// Packs a float into the DWORD that D3DRS_DEPTHBIAS expects, which is the reverse of reading float
// render states.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

void SetMultipassDepthBias(float bias)
{
    g_MultipassDepthBias = bias;
}

float GetMultipassDepthBias()
{
    return g_MultipassDepthBias;
}

HRESULT MaterialEffect::SetupTechnique()
{
    // Without an effect there is nothing to set up, and the state stack is not touched.
    if (!m_EffectFound)
        return E_FAIL;
    // Every state the passes set below is put back when the scope closes.
    m_States->PushStates();
    if (m_Effect.GetTechniqueCount() == 0) {
        // Failure pops the states pushed above, so the stack stays balanced on both paths.
        LogPrint("Can't find valid technique in selected effect %s\n%s", m_Effect.GetName().c_str(), "");
        m_Ready = false;
        m_States->PopStates();
        return E_FAIL;
    }
    // Set-up always starts from technique 0. Omni mode applies only when that technique is named
    // "OmniPass".
    m_CurrentTechnique = &m_Effect.GetTechnique(0);
    BindMapVariables();
    m_BoundParameters.clear();
    BindAutoParameters(*m_CurrentTechnique, m_BoundParameters);
    if (m_CurrentTechnique->GetName() == kOmniTechnique) {
        m_Omni = true;
        BindLightVariables();
        SelectAmbientEffect();
        const ISceneLightList* lights = m_States->GetSceneLightList();
        // The first light's values are loaded in advance, but only when the scene list reports
        // applied lights.
        if (lights && lights->GetAppliedCount() > 0)
            SetLightParameters(0);
    } else {
        // Outside omni mode the ambient technique is reset and no light variables are bound.
        ResetAmbientTechnique();
    }
    UpdateAutoParameters(0);
    const int count = GetPassCount();
    UpdateParameters(0);
    // Every pass sets its states once, so the first draw finds them made.
    for (int pass = 0; pass < count; ++pass)
        m_CurrentTechnique->ApplyPass(pass);
    m_Ready = true;
    m_States->PopStates();
    return S_OK;
}

bool MaterialEffect::SetOmni()
{
    // The flag is set even with no technique, and the call always reports success.
    m_Omni = true;
    // Omni passes write the light variables, which only an omni set-up binds otherwise.
    if (m_CurrentTechnique)
        BindLightVariables();
    return true;
}

int MaterialEffect::GetPassCount()
{
    // No technique still counts as one pass, which ApplyPass draws with the fallback states.
    if (!m_CurrentTechnique)
        return 1;
    const int passes = m_CurrentTechnique->GetPassCount();
    // For example, 2 technique passes, 3 enabled lights and 1 ambient pass give 2 × 3 + 1 = 7
    // passes.
    return m_Omni ? passes * m_States->GetEnabledLightCount() + GetAmbientPassCount() : passes;
}

void MaterialEffect::ApplyPass(int pass)
{
    // The missing-effect message is logged once per material, because the flag is cleared after
    // the first report.
    if (!m_EffectFound && m_ReportMissingEffect) {
        const IDrawnObject* object = GetCurrentDrawnObject();
        LogPrint("%s: FAILED to find suitable effect \"%s\" with maps:%s\n",
                 object ? object->GetInformationName().c_str() : (m_Owner ? m_Owner->GetName().c_str() : ""),
                 m_EffectPattern.c_str(), PresentSlotNames().c_str());
        m_ReportMissingEffect = false;
    }
    if (!m_CurrentTechnique) {
        ApplyFallbackStates();
        return;
    }
    RefreshTexCoordIndices();
    // Maps and automatic parameters are refreshed before the pass, with the light that this pass
    // covers.
    UpdateParameters(GetLightForPass(pass));
    if (m_Omni)
        ApplyOmniPass(pass);
    else
        m_CurrentTechnique->ApplyPass(pass);
}

void MaterialEffect::ApplyOmniPass(int pass)
{
    if (pass < GetAmbientPassCount()) {
        ApplyAmbientPass(*m_States, pass);
    } else {
        const int light = GetLightForPass(pass);
        // With no matching light, the failure is logged but the technique pass is still applied,
        // with the light variables keeping their last values.
        if (light == -1)
            LogPrint("FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                     m_Owner ? m_Owner->GetName().c_str() : "");
        else
            SetLightParameters(light);
        m_CurrentTechnique->ApplyPass(GetTechniquePassIndex(pass));
    }
    // Only pass 0, ambient or not, writes depth with no bias. Later passes test against that depth
    // without changing it and are offset by the shared bias.
    m_States->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    m_States->SetRenderState(D3DRS_DEPTHBIAS, pass == 0 ? 0 : FloatBits(g_MultipassDepthBias));
}

void MaterialEffect::ApplyAmbientPass(DeviceStateManager& states, int index)
{
    // The diffuse alpha map takes priority over the diffuse map, and is used whenever it has a
    // texture.
    if (m_DiffuseAlphaMap.GetCurrentTexture())
        m_AmbientDiffuseBinder.Write(m_DiffuseAlphaMap, true);
    else if (m_DiffuseMap.GetCurrentTexture())
        m_AmbientDiffuseBinder.Write(m_DiffuseMap, true);
    if (IsMapPresent(kMapKindLight))
        m_AmbientLightBinder.Write(m_LightMap, true);
    // Bump and environment alpha maps are written only alongside an environment map.
    if (IsMapPresent(kMapKindEnvironment)) {
        m_AmbientEnvironmentBinder.Write(m_EnvironmentMap, true);
        if (IsMapPresent(kMapKindBump))
            m_AmbientBumpBinder.Write(m_BumpMap, true);
        if (IsMapPresent(kMapKindEnvAlpha))
            m_AmbientEnvironmentAlphaBinder.Write(m_EnvironmentAlphaMap, true);
    }
    if (m_AmbientTextureFactor)
        m_AmbientTextureFactor->SetInt(int(states.GetRenderState(D3DRS_AMBIENT)));
    m_AmbientTechnique.ApplyPass(index);
    // The texture times the scene's ambient colour, without fixed-function lighting.
    states.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    states.SetRenderState(D3DRS_LIGHTING, FALSE);
}

void MaterialEffect::ApplyFallbackStates()
{
    // Stage 0 passes the vertex diffuse colour and alpha through unchanged, and stage 1 is
    // switched off.
    m_States->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_States->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_States->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_States->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_States->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_States->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

int MaterialEffect::GetLightForPass(int pass) const
{
    const int passes = m_CurrentTechnique ? m_CurrentTechnique->GetPassCount() : 0;
    if (passes == 0)
        return -1;
    // Example: 1 ambient pass and 2 technique passes make pass 4 give (4 - 1) / 2 = 1, the second
    // enabled slot. With slots 0 and 3 enabled, that is slot 3. A negative quotient or too few
    // enabled lights gives -1.
    int n = (pass - (m_Omni ? GetAmbientPassCount() : 0)) / passes;
    for (DWORD slot = 0; slot < DeviceStateManager::kLightCount; ++slot)
        if (m_States->IsLightEnabled(slot) && n-- == 0)
            return int(slot);
    return -1;
}

int MaterialEffect::GetTechniquePassIndex(int pass) const
{
    const int ambient = GetAmbientPassCount();
    const int passes = m_CurrentTechnique ? m_CurrentTechnique->GetPassCount() : 0;
    if (!m_Omni || pass < ambient || passes == 0)
        return pass;
    // Example: 1 ambient pass and 2 technique passes make pass 4 run technique pass (4 - 1) % 2 =
    // 1.
    return (pass - ambient) % passes;
}

bool MaterialEffect::SelectTechnique(const std::string& name)
{
    // Reselecting the current name reports false without rebinding anything.
    if (!m_EffectFound || name == m_TechniqueName)
        return false;
    for (int i = 0; i < m_Effect.GetTechniqueCount(); ++i) {
        Technique& technique = m_Effect.GetTechnique(i);
        if (technique.GetName() != name)
            continue;
        // This rebinds maps and automatic parameters only. The omni flag and the light variables
        // are left as they were.
        m_CurrentTechnique = &technique;
        BindMapVariables();
        m_BoundParameters.clear();
        BindAutoParameters(technique, m_BoundParameters);
        m_TechniqueName = name;
        return true;
    }
    // An unknown name leaves the current technique in place.
    return false;
}

bool MaterialEffect::NeedsTangents() const
{
    // False when no technique is set.
    return m_CurrentTechnique && m_CurrentTechnique->NeedsTangents();
}
