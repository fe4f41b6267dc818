// The product's frame: the camera, the clear colour, the hearts' turn, the scene, and the
// glass hearts drawn last, each with its own refraction values.
#include "LirabelleApp.h"

#include "Engine/Utils/Geometry.h"

#include <algorithm>
#include <cmath>

namespace {

const char kParamsVariable[] = "RefractPerVertexParams";
const char kDirectionVariable[] = "CameraDirection";
const char kMatrixVariable[] = "RefractionMatrix";

// The distinct materials of the object's meshes, in mesh order.
std::vector<Material*> MaterialsOf(const GeomObject& object)
{
    std::vector<Material*> materials;
    for (unsigned i = 0; i < object.GetMeshCount(); ++i) {
        Material* material = object.GetMesh(i)->GetMaterial();
        if (material && std::find(materials.begin(), materials.end(), material) == materials.end())
            materials.push_back(material);
    }
    return materials;
}

void TurnHeart(Object* heart, const D3DXMATRIX& base, const D3DXMATRIX& turn)
{
    if (!heart)
        return;
    D3DXMatrixMultiply(&heart->GetLocalMatrix(), &base, &turn);
    if (heart->AreUpdatesSuspended())
        heart->ResumeUpdates();
}

} // namespace

HRESULT CLirabelleApp::UpdateFrame()
{
    UpdateFadeIn(); // picture, sounds and music rise together over the first seconds
    UpdateMusic();  // the first frame starts the music; every frame feeds the player
    return S_OK;
}

void CLirabelleApp::AnimateScene()
{
    if (!m_pMainScene)
        return;
    if (m_pRotatingCamera)
        m_pMainScene->SetCurrentCamera(m_pRotatingCamera);
    // This frame is cleared already: a new colour shows from the next one.
    m_ClearColour = ClearColourFromTuning(*m_Tuning.GetFloat("ClearColorR"), *m_Tuning.GetFloat("ClearColorG"),
                                          *m_Tuning.GetFloat("ClearColorB"));
    RotateHearts();
    m_pMainScene->Update();
    DrawRefractiveHearts();
}

void CLirabelleApp::RotateHearts()
{
    const float speed = *m_Tuning.GetFloat("HeartRotationSpeed");
    m_HeartAngle = AdvanceAngle(m_HeartAngle, float(m_AppClock.GetDelta()) * speed);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, m_HeartAngle);
    TurnHeart(m_pHeart01, m_Heart01Base, turn);
    TurnHeart(m_pHeart02, m_Heart02Base, turn);
}

// The glass is kept out of the scene's queue and drawn over everything else, one heart at a
// time: the hearts share their material, whose refraction values must be the drawn heart's.
void CLirabelleApp::DrawRefractiveHearts()
{
    for (GeomObject* heart : m_RefractiveHearts) {
        heart->SetVisible(true, true);
        SetRefractionParameters(heart->GetName());
        for (unsigned part = 0; part < heart->GetPartCount(); ++part)
            heart->DrawPart(m_pd3dDevice.Get(), part);
        heart->SetVisible(false, true);
    }
}

// Every material holds its own copy of its effect, so the values go into the technique of the
// object's own materials, where its passes read them.
void CLirabelleApp::SetRefractionParameters(const std::string& objectName)
{
    Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (!camera || !(std::abs(camera->GetFov()) > 0))
        return;
    Object* object = m_pMainScene->FindObject(objectName, kObjectTypeAny);
    if (!object || object->GetType() != kObjectTypeGeometry)
        return;
    D3DXMATRIX matrix;
    D3DXMatrixTranspose(&matrix, &m_RefractionMatrix);
    for (Material* material : MaterialsOf(*static_cast<GeomObject*>(object))) {
        Technique* technique = material->GetTechnique();
        if (!technique)
            continue;
        if (technique->HasVariableUsage(kParamsVariable)) {
            const float bottomDepth = *m_Tuning.GetFloat("RefractPerVertexBottomDepth" + objectName);
            const float expansion = *m_Tuning.GetFloat("RefractPerVertexExpansionFactor" + objectName);
            const float displacement = *m_Tuning.GetFloat("RefractPerVertexDisplFactor" + objectName);
            technique->GetVariable(kParamsVariable)
                ->SetVector(1 / camera->GetFov(), bottomDepth, 1 - expansion, displacement);
        }
        // A technique enters every variable its passes use, so a used one is always there.
        if (technique->HasVariableUsage(kDirectionVariable))
            technique->GetVariable(kDirectionVariable)->SetVector(0, 0, 1, 0);
        if (technique->HasVariableUsage(kMatrixVariable))
            technique->GetVariable(kMatrixVariable)->SetMatrix(matrix);
    }
}
