// What a geometry object answers about its parts' triangles: pick rays, line hits, the
// triangle octrees and the back-to-front order; and its leaving the static-object octree.
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Octree.h"
#include "Engine/Scene/SceneMath.h"

#include <cfloat>

void GeomObject::ResumeOwnUpdates()
{
    if (m_OctreeManager)
        m_OctreeManager->RemoveStaticObject(this);
    Object::ResumeOwnUpdates();
}

void GeomObject::BuildMeshTriangleOctrees()
{
    for (const CComHolder<Mesh>& mesh : m_Meshes)
        mesh->BuildTriangleOctree();
}

void GeomObject::SortTriangles(const D3DXVECTOR3& point, bool farFirst)
{
    for (const CComHolder<Mesh>& mesh : m_Meshes)
        mesh->SortTriangles(point, GetWorldMatrix(), farFirst);
}

bool GeomObject::FindRayHit(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, D3DXVECTOR3& hit) const
{
    float nearest = FLT_MAX;
    bool found = false;
    for (const CComHolder<Mesh>& mesh : m_Meshes) {
        D3DXVECTOR3 point;
        uint32_t triangle = 0;
        if (!mesh->Intersect(point, triangle, start, direction, GetWorldMatrix()))
            continue;
        const D3DXVECTOR3 offset = point - start;
        const float distance = D3DXVec3Length(&offset);
        if (distance < nearest) {
            nearest = distance;
            hit = point;
            found = true;
        }
    }
    return found;
}

// The far point of the pixel's ray is taken at depth 2, which for a perspective projection
// lies behind the eye: the ray from the eye along its opposite runs into the scene.
bool GeomObject::IntersectRay(int x, int y, float* distance)
{
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    IDirect3DDevice9* device = states->GetDevice();
    D3DVIEWPORT9 viewport = {};
    if (!device || FAILED(device->GetViewport(&viewport)) || !viewport.Width || !viewport.Height)
        return false;
    const D3DXMATRIX& view = *states->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX unproject = MatrixInverse(view * *states->GetTransform(D3DTS_PROJECTION));
    const D3DXVECTOR3 pixel(float(unsigned(x)) / float(viewport.Width) * 2 - 1,
                            1 - float(unsigned(y)) / float(viewport.Height) * 2, 2.0f);
    D3DXVECTOR3 farPoint, eye;
    D3DXVec3TransformCoord(&farPoint, &pixel, &unproject);
    const D3DXVECTOR3 origin(0, 0, 0);
    const D3DXMATRIX viewInverse = MatrixInverse(view);
    D3DXVec3TransformCoord(&eye, &origin, &viewInverse);
    const D3DXVECTOR3 d = farPoint - eye;

    for (const CComHolder<Mesh>& mesh : m_Meshes) {
        if (mesh->AreCullTestsEnabled() && !mesh->IsInFrustum(false))
            continue;
        D3DXVECTOR3 hit;
        uint32_t triangle = 0;
        if (!mesh->Intersect(hit, triangle, eye, -d, GetWorldMatrix()))
            continue;
        if (distance) {
            const D3DXVECTOR3 offset = hit - eye;
            *distance = D3DXVec3Length(&offset);
            if (D3DXVec3Dot(&offset, &d) >= 0)
                *distance = -*distance;
        }
        return true;
    }
    return false;
}
