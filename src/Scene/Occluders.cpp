#include "Engine/Scene/Occluders.h"

#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/SceneMath.h"
#include "Engine/Utils/Log.h"

namespace {

D3DXPLANE PlaneThrough(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &a, &b, &c);
    return plane;
}

bool AllBehind(const D3DXPLANE& plane, const std::array<D3DXVECTOR3, 4>& corners)
{
    for (const D3DXVECTOR3& corner : corners)
        if (PlaneDistance(plane, corner) > 0)
            return false;
    return true;
}

} // namespace

// A part without vertices has no extremes: its infinite corners would make planes of NaN, and
// a volume of NaN planes would hide everything.
void OccluderSet::AddOccluder(GeomObject* object)
{
    const Mesh* mesh = object->GetMeshCount() ? object->GetMesh(0) : nullptr;
    if (!mesh || mesh->GetVertexCount() == 0) {
        LogPrint("Occluder \"%s\" has no vertices; it hides nothing\n", object->GetName().c_str());
        return;
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DXVECTOR3 a = mesh->GetMinimum(identity), b = mesh->GetMaximum(identity);
    OccluderRecord quad;
    quad.corners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, b.y, b.z),
                    D3DXVECTOR3(b.x, a.y, b.z)};
    quad.object = object;
    m_Quads.push_back(quad);
    m_Enabled = true;
}

// The planes are wound so that the camera lies on the positive side of the quad's plane and
// the space behind the quad, as the camera sees it, on the non-positive side of all five.
void OccluderSet::Prepare(Camera* camera)
{
    if (!m_Enabled)
        return;
    m_Volumes.clear();
    m_Camera = camera;
    m_FrustumPlanes = &g_CurrentFrustumPlanes;
    if (!camera)
        return;
    const D3DXVECTOR3 c = camera->GetWorldPosition();
    m_CameraPosition = c;
    for (const OccluderRecord& quad : m_Quads) {
        OccluderRecord volume;
        volume.object = quad.object;
        for (size_t i = 0; i < 4; ++i)
            D3DXVec3TransformCoord(&volume.corners[i], &quad.corners[i], &quad.object->GetWorldMatrix());
        bool outside = false;
        for (const D3DXPLANE& plane : m_FrustumPlanes->planes)
            outside = outside || AllBehind(plane, volume.corners);
        if (outside)
            continue;
        const auto& [w0, w1, w2, w3] = volume.corners;
        const D3DXPLANE facing = PlaneThrough(w0, w3, w1);
        if (PlaneDistance(facing, c) > 0)
            volume.planes = {facing, PlaneThrough(c, w1, w0), PlaneThrough(c, w3, w2), PlaneThrough(c, w2, w1),
                             PlaneThrough(c, w0, w3)};
        else
            volume.planes = {PlaneThrough(w0, w1, w3), PlaneThrough(c, w2, w3), PlaneThrough(c, w0, w1),
                             PlaneThrough(c, w1, w2), PlaneThrough(c, w3, w0)};
        m_Volumes.push_back(volume);
    }
}

void OccluderSet::Clear()
{
    m_Quads.clear();
    m_Volumes.clear();
}
