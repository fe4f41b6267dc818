#pragma once
// Occluders: invisible flat quads placed by the artist. Each frame every quad the camera can
// see becomes an occlusion volume, the space behind it as seen from the camera: its own plane
// and four planes through the camera and its edges. A mesh whose box lies wholly inside one
// volume is not drawn that frame (Mesh::IsOccluded).
//
// The scene owns one set; the quads' objects are the scene's.

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Mesh.h"

#include <d3dx9math.h>

#include <array>
#include <vector>

class GeomObject;

// A quad (corners in object space, zero planes) or a prepared volume (corners in world space,
// the quad plane and then the four side planes).
struct OccluderRecord {
    std::array<D3DXVECTOR3, 4> corners;
    GeomObject* object = nullptr;
    std::array<D3DXPLANE, 5> planes = {};
};

class OccluderSet : public IOcclusionVolumes {
public:
    // The quad of the object's first part: P0 (min x, min y, min z), P1 (min x, max y, max z),
    // P2 (max x, max y, max z), P3 (max x, min y, max z) of its vertex extremes, which for a
    // quad modelled flat in its XY plane go round the rectangle. Enables the set. An object
    // without a part with vertices is refused with a log line.
    void AddOccluder(GeomObject* object);
    // Builds this frame's volumes for the camera, from the quads inside the current frustum.
    // Nothing while disabled; no volumes without a camera.
    void Prepare(Camera* camera);
    const std::vector<OccluderRecord>& GetQuads() const { return m_Quads; }
    const std::vector<OccluderRecord>& GetVolumes() const { return m_Volumes; }
    void Clear();
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    bool IsEnabled() const { return m_Enabled; }

    size_t GetVolumeCount() const override { return m_Volumes.size(); }
    const D3DXPLANE* GetVolumePlanes(size_t volume) const override { return m_Volumes[volume].planes.data(); }

private:
    std::vector<OccluderRecord> m_Quads;
    std::vector<OccluderRecord> m_Volumes;
    bool m_Enabled = false;
    const CFrustumPlanes* m_FrustumPlanes = nullptr;
    D3DXVECTOR3 m_CameraPosition = {0, 0, 0};
    Camera* m_Camera = nullptr;
};
