// The scene's frame: camera publication, hierarchy, camera, occluders, lights and the render
// queue; and the binding of its lights and materials to the tuning parameters.
#include "Engine/Scene/Scene.h"

#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Scene/ControlledCamera.h"
#include "Engine/Storage/Storage.h"
#include "Engine/Tuning/TuningControl.h"

#include <algorithm>

namespace {

// A name as one part of a dotted tuning name.
std::string TuningKey(const std::string& name)
{
    std::string key = name;
    // "Lamp 2.a" becomes "Lamp_2_a.", so a name never adds levels to the dotted tuning path.
    std::replace_if(key.begin(), key.end(), [](char c) { return c == ' ' || c == '.'; }, '_');
    return key + ".";
}

} // namespace

// ---- Frame ----

void Scene::PublishSceneCamera(Camera* camera)
{
    // All three users share one camera, and a null camera clears it from each of them.
    g_pSceneCamera = camera;
    EnvironmentMap::SetSceneCamera(camera);
    ProjectionMap::SetSceneCamera(camera);
}

void Scene::Update()
{
    if (m_CurrentCamera)
        PublishSceneCamera(m_CurrentCamera); // billboards turn toward it in the hierarchy update
    m_Root->UpdateHierarchy();
    if (m_CurrentCamera) {
        // The camera is applied after the hierarchy update, so it uses this frame's transforms.
        m_CurrentCamera->Apply(m_Device);
        m_Octree->Cull(); // against the frustum just applied
    }
    // Occluders are prepared even without a camera, and then receive null.
    m_Occluders->Prepare(m_CurrentCamera);
    m_LightList->Apply();
    // Every part is prepared before the sort, so RenderQueueLess compares parts in their prepared
    // state.
    for (RenderQueueObjectPart* part : m_RenderQueue)
        part->Prepare();
    // Nearly sorted already: the queue keeps last frame's order.
    std::sort(m_RenderQueue.begin(), m_RenderQueue.end(), RenderQueueLess);
    for (RenderQueueObjectPart* part : m_RenderQueue)
        part->Draw();
}

Camera* Scene::SwitchToControlledCamera()
{
    // The previous camera is passed to Create and is not released here.
    m_CurrentCamera = CControlledCamera::Create(m_CurrentCamera);
    return m_CurrentCamera;
}

void Scene::UpdateAndSetUp()
{
    // Unlike Update, this publishes the camera even when it is null and draws nothing.
    PublishSceneCamera(m_CurrentCamera);
    m_Root->UpdateHierarchy();
    if (m_CurrentCamera) {
        m_CurrentCamera->Apply(m_Device);
        m_Octree->Cull();
    }
    m_LightList->Apply();
    m_Occluders->Prepare(m_CurrentCamera);
}

// ---- Tuning ----

void Scene::BindTuning(TuningControl* tuning, const std::string& prefix)
{
    // Registered again at the end, so the scene hears of a re-read effect after its materials.
    EffectManager* effects = EffectManager::GetInstance(Storage::CMainStorage::GetInstance());
    effects->RemoveObserver(this);
    effects->AddObserver(this);
    m_Tuning = tuning;
    // With null tuning the scene stays an observer, but OnEffectsUpdated then does nothing.
    if (!tuning)
        return;
    BindLightTuning(prefix, *tuning);
    BindMaterialTuning(prefix, *tuning);
}

void Scene::BindLightTuning(const std::string& prefix, TuningControl& tuning)
{
    for (Light* light : m_Lights) {
        const std::string key = prefix + TuningKey(light->GetName());
        const D3DLIGHT9& values = light->GetLight();
        // Each parameter is first read with the light's present value as its fallback, before the
        // bindings below are set up.
        tuning.GetFloatOr(key + "AttenuationConst", values.Attenuation0);
        tuning.GetFloatOr(key + "AttenuationLinear", values.Attenuation1);
        tuning.GetFloatOr(key + "AttenuationQuadratic", values.Attenuation2);
        tuning.GetFloatOr(key + "Range", light->GetShaderRange());
        tuning.GetFloatOr(key + "Enable", 1.0f);
        // The three attenuation names feed one callback, which sets them together.
        tuning.BindVector3(key + "AttenuationConst", key + "AttenuationLinear", key + "AttenuationQuadratic",
                           [light](float constant, float linear, float quadratic) {
                               light->SetAttenuation(constant, linear, quadratic);
                           });
        tuning.BindFloat(key + "Range", [light](float range) { light->SetShaderRange(range); });
        tuning.BindFloat(key + "ShaderAttenuationSmooth",
                         [light](float smoothness) { light->SetShaderAttenuationSmooth(smoothness); });
        // A value above 0.5 enables the light, so 1 enables and 0 disables.
        tuning.BindFloat(key + "Enable", [light](float enable) { enable > 0.5f ? light->Enable() : light->Disable(); });

        const std::string colour = key + "Color";
        tuning.GetFloatOr(colour + ".r", values.Diffuse.r);
        tuning.GetFloatOr(colour + ".g", values.Diffuse.g);
        tuning.GetFloatOr(colour + ".b", values.Diffuse.b);
        // One colour sets both diffuse and specular; specular has no parameter of its own.
        tuning.BindVector3(colour + ".r", colour + ".g", colour + ".b", [light](float r, float g, float b) {
            light->SetDiffuseRGB(r, g, b);
            light->SetSpecularRGB(r, g, b);
        });
    }
}

void Scene::BindMaterialTuning(const std::string& prefix, TuningControl& tuning)
{
    for (const auto& [name, material] : m_Materials) {
        if (!material)
            continue;
        // A dirty material is updated first, so the effect and technique checks below see its
        // current state.
        if (material->IsDirty())
            material->Update();
        // Materials without a ready effect or technique are skipped, and are tried again when
        // OnEffectsUpdated rebinds.
        if (material->GetEffectState().IsReady() && material->GetTechnique())
            material->BindTuning(tuning, prefix + "Materials." + TuningKey(name));
    }
    // For example, "Scene.Materials.Bump_Rock_01.Gloss" maps to "BumpMaterials.Rock.Gloss".
    tuning.AddNameMapping(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::OnEffectsUpdated(std::weak_ptr<Effect>)
{
    if (!m_Tuning)
        return;
    // Materials are bound again under the prefix "Scene."; lights are not bound again here.
    m_Tuning->NotifyAll();
    BindMaterialTuning("Scene.", *m_Tuning);
}
