// Debug drawing of an object: its axes, its name on the screen and its key-frame path.
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/ScreenProjection.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/DebugOverlay.h"
#include "Engine/Scene/SceneMath.h"
#include "Engine/Utils/Geometry.h"

#include <algorithm>

namespace {

IDebugOverlay* g_DebugOverlay = nullptr;

constexpr float kAxisLength = 10;
// Distance of the point that places an off-screen label vertically.
constexpr float kLabelProbeDistance = 1000;

const D3DXCOLOR kAxisColours[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
const D3DXCOLOR kVisibleLabelColour(1, 1, 1, 1);
const D3DXCOLOR kOffScreenLabelColour(1, 0.7f, 0.7f, 1);
const D3DXCOLOR kPathColour(1, 1, 1, 0.5f);

// Height on the screen of an off-screen point: a point far along the camera's heading at
// the elevation of the direction to the object, projected.
float OffScreenLabelY(const D3DXVECTOR3& position, float screenY, float height)
{
    if (const Camera* camera = g_pCurrentCamera) {
        const D3DXVECTOR3 eye = MatrixTranslation(camera->GetWorldMatrix());
        D3DXVECTOR3 direction = position - eye;
        D3DXVec3Normalize(&direction, &direction);
        const D3DXMATRIX& view = camera->GetViewMatrix();
        float cameraHeading = 0, directionHeading = 0;
        DirectionToAngles(D3DXVECTOR3(view._13, view._23, view._33), &cameraHeading, nullptr);
        DirectionToAngles(direction, &directionHeading, nullptr);
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, cameraHeading - directionHeading + 0.5f * camera->GetAspectRatio() * camera->GetFov());
        D3DXVec3TransformNormal(&direction, &direction, &turn);
        D3DXVECTOR3 probe;
        ProjectToScreen(probe, eye + kLabelProbeDistance * direction);
        screenY = probe.y;
    }
    return std::clamp(screenY, 0.0f, height);
}

} // namespace

IDebugOverlay* GetDebugOverlay() { return g_DebugOverlay; }

void SetDebugOverlay(IDebugOverlay* overlay) { g_DebugOverlay = overlay; }

void Object::DrawDebug()
{
    IDebugOverlay* overlay = GetDebugOverlay();
    if (!overlay)
        return;
    const D3DXVECTOR3 position = MatrixTranslation(m_World);
    for (int axis = 0; axis < 3; ++axis) {
        D3DXVECTOR3 direction(0, 0, 0);
        direction[axis] = 1;
        D3DXVec3TransformNormal(&direction, &direction, &m_World);
        D3DXVec3Normalize(&direction, &direction);
        overlay->AddLine(position, position + kAxisLength * direction, kAxisColours[axis]);
    }
    DrawDebugLabel(*overlay, position);
    if (!HasAnimation())
        return;
    D3DXMATRIX parentWorld;
    D3DXMatrixIdentity(&parentWorld);
    if (m_Parent)
        parentWorld = m_Parent->m_World;
    D3DXVECTOR3 previous = position;
    for (const D3DXMATRIX& key : *m_KeyFrames) {
        const D3DXVECTOR3 next = MatrixTranslation(key * parentWorld);
        overlay->AddLine(previous, next, kPathColour);
        previous = next;
    }
}

// A name off the screen or behind the camera is drawn at the screen's edge, moved in so that
// it fits.
void Object::DrawDebugLabel(IDebugOverlay& overlay, const D3DXVECTOR3& position) const
{
    IDirect3DDevice9* device = DeviceStateManager::GetInstance()->GetDevice();
    D3DVIEWPORT9 viewport = {};
    if (!device || FAILED(device->GetViewport(&viewport)))
        return;
    const float width = float(viewport.Width), height = float(viewport.Height);
    D3DXVECTOR3 screen;
    ProjectToScreen(screen, position);
    const bool inFront = screen.z > 0;
    if (inFront && screen.x >= 0 && screen.x <= width && screen.y >= 0 && screen.y <= height) {
        overlay.AddText(screen.x, screen.y, m_Name, kVisibleLabelColour, false);
        return;
    }
    const float textWidth = float(overlay.GetTextWidth(m_Name));
    const float rightmost = std::max(0.0f, width - textWidth);
    float x;
    if (inFront)
        x = std::clamp(screen.x, 0.0f, rightmost);
    else
        x = screen.x < width / 2 ? rightmost : 0.0f;
    overlay.AddText(x, OffScreenLabelY(position, screen.y, height), m_Name, kOffScreenLabelColour, false);
}
