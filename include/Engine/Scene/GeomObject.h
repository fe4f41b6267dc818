#pragma once
// GeomObject: the scene object that carries geometry. It owns its mesh parts (one render-queue
// part each), can blend mesh frames into them over time, holds per-object render-state
// overrides and the lights that must not light it, and draws a part after its frustum and
// occlusion tests with its own states and lights.
//
// Index:
//   RenderQueueObjectPart, RenderQueueObject   what the scene's render queue holds and asks
//   MeshFrameClock, MeshFrameEntry             the time base and frames of mesh animation
//   GeomObject   ---- Construction and copies ---- ---- Render queue and drawing ----
//                ---- Render states and lights ---- ---- Visibility ---- ---- Meshes ----
//                ---- Bounds ---- ---- Mesh-frame animation ----
//   GeomObjectPart                             one part in the render queue
//
// Ownership: an object holds its meshes and mesh frames through their intrusive counts and
// its parts through shared pointers; the render queue only points at the parts. Excluded
// lights are the scene's. g_pCurrentObject names the object whose part is being drawn.
// Object records belong to the process-wide CObjectRecordList, which frees them at exit;
// an object only points at the record it acquired.

#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Object.h"
#include "Engine/Scene/ObjectInformation.h"
#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/Singleton.h"
#include "Engine/Utils/Timer.h"

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class COctreeManager;
class DeviceStateManager;
class GeomObject;
class GeomObjectPart;
class Light;
class Scene;

// ---- Render queue ----

// Sort groups: opaque parts are grouped by the vertex buffer they are drawn from (first seen
// first), transparent parts come after every opaque one.
constexpr int32_t kSortGroupOpaque = 100000;
constexpr int32_t kSortGroupTransparent = 200000;

class RenderQueueObjectPart {
public:
    virtual void Draw() = 0;
    // Computes the sort key (and, once, the sort group) for this frame's camera.
    virtual void Prepare() = 0;

    int32_t GetSortGroup() const { return m_SortGroup; }
    float GetSortKey() const { return m_SortKey; }

protected:
    ~RenderQueueObjectPart() = default;

    int32_t m_SortGroup = 0;
    float m_SortKey = 0;
};

// The render queue's order: smaller group first, then smaller key; a NaN key orders with
// nothing of its group.
bool RenderQueueLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);

class RenderQueueObject {
public:
    virtual unsigned GetPartCount() const = 0;
    // Parts are made on demand, in index order from 0.
    virtual RenderQueueObjectPart* GetPart(unsigned index) = 0;

protected:
    ~RenderQueueObject() = default;
};

// ---- Mesh-frame animation ----

class MeshFrameClock {
public:
    MeshFrameClock();

    // Plays [start, end] seconds from the given time, loops times (−1 endlessly); at the end
    // of the loops the clock holds the range's end, or its start with rewindAtEnd. Nothing
    // with fewer than two key times or an empty range.
    void Play(float start, float end, float time, float speed, int32_t loops, bool rewindAtEnd);
    void Stop() { m_Playing = false; }
    bool IsPlaying() const { return m_Playing; }
    float GetStart() const { return m_Start; }
    float GetLength() const { return m_Length; }
    void SetSpeed(float speed) { m_Timer.SetSpeed(speed); }
    void AddKeyTime(float seconds) { m_KeyTimes.push_back(seconds); }
    size_t GetKeyCount() const { return m_KeyTimes.size(); }
    float GetKeyTime(size_t index) const { return m_KeyTimes[index]; }
    // The key interval the clock stands in and the fraction through it, and the sampled time
    // (seconds, the range start added). While stopped only the index is written (0). Key
    // times that do not rise give interval 0 at fraction 0.
    void Sample(uint32_t& index, float& fraction, float& time);

private:
    void Locate(float time, uint32_t& index, float& fraction) const;

    float m_Length = 0;
    float m_Start = 0;
    int32_t m_Loops = 0;
    bool m_Playing = false;
    bool m_RewindAtEnd = false;
    CLocalTimer m_Timer;
    std::vector<float> m_KeyTimes;
};

// One mesh frame: its time and the positions and normals of every part.
struct MeshFrameEntry {
    float time = 0; // seconds
    std::vector<CComHolder<SoftwareMesh>> meshes;
};

// ---- Render-queue part ----

class GeomObjectPart : public RenderQueueObjectPart {
public:
    // Transparent (group 200000) when the owner's part is, else opaque (100000) until its
    // first preparation finds its vertex buffer.
    GeomObjectPart(GeomObject* owner, uint32_t index);

    // The part's blending states (kept for the parts after it), then the owner's DrawPart.
    void Draw() override;
    // Key: distance from the current camera to the owner plus index × 1e−4, negated for a
    // transparent part. An opaque part's group is fixed by its first preparation.
    void Prepare() override;

    Mesh* GetMesh() const;
    GeomObject* GetOwner() const { return m_Owner; }
    uint32_t GetIndex() const { return m_Index; }
    // Fixes the group; preparation keeps it.
    void SetSortGroup(int32_t group);
    void SetTransparent(bool transparent) { m_Transparent = transparent; }
    bool IsTransparent() const { return m_Transparent; }

private:
    GeomObject* m_Owner;
    uint32_t m_Index;
    bool m_Prepared = false;
    bool m_Transparent;
};

// ---- Object records ----

// A record a geometry object can acquire. Nothing in the system reads it yet; a new one holds
// the values below, its lists empty with room reserved.
struct ObjectRecord {
    ObjectRecord();

    uint32_t m_Words[4] = {0, 0, 0, 0};
    uint32_t m_One = 1;
    uint32_t m_MoreWords[2] = {0, 0};
    std::vector<uint32_t> m_FirstValues;
    std::vector<uint32_t> m_SecondValues;
    std::vector<uint64_t> m_WideValues;
    std::vector<uint32_t> m_LastValues;
    uint32_t m_LastWord = 0;
};

// Every record made in the process, created with the first record and freed at exit in the
// global order; records outlive the objects that drop them.
class CObjectRecordList : public singleton<CObjectRecordList> {
public:
    // Appends a new record and answers it.
    ObjectRecord* Add();
    const std::vector<std::shared_ptr<ObjectRecord>>& GetRecords() const { return m_Records; }

private:
    std::vector<std::shared_ptr<ObjectRecord>> m_Records;
};

// ---- Geometry object ----

extern GeomObject* g_pCurrentObject;
GeomObject* GetCurrentObject();
// Length of the axis lines of a geometry object's debug drawing (30 at start).
void SetDebugAxisLength(float length);
// The side of the plane the point lies on: −1, 0 or 1.
int ClassifyPoint(const D3DXPLANE& plane, const D3DXVECTOR3& point);

class alignas(16) GeomObject : public Object, public CObjectInformation, public RenderQueueObject {
public:
    using MeshAnimationCallback = std::function<void(int32_t value, GeomObject* object, float time)>;
    using LightSet = std::unordered_set<Light*>;

    // What the debug drawing shows (ShowDebugInfo sets them all).
    enum EDebugDraw : uint32_t {
        kDebugAxes = 1,
        kDebugBounds = 2,
        kDebugReserved = 4,
        kDebugName = 8,
        kDebugOffScreenName = 16,
        kDebugWireframe = 32,
        kDebugAll = 63,
    };

    // ---- Construction and copies ----

    // An object without meshes (the scene's root).
    explicit GeomObject(const std::string& name);
    // The scene file's object: its mesh parts from the first mesh frame, and with more than
    // one frame, every frame's positions and normals and its key time.
    GeomObject(const ScenePack::GeomObject& message, Scene* scene);
    // A copy under a new name, attached to the source's parent, without children, parts or
    // modifiers; deep copies get vertex data and vertex buffers of their own.
    GeomObject(const GeomObject& source, const std::string& name, bool deep);
    ~GeomObject() override;

    // A copy named name + suffix. cloneMaterials gives each part the scene's material
    // "<material name><suffix>", copied from the part's material when the scene has none;
    // attach hangs the copy under parent (this object's parent when null); recursive clones
    // the geometry children below the copy; a scene registers the attached copy. Null when
    // the scene refused it (another object has the name).
    GeomObject* Clone(const std::string& suffix, Scene* scene, Object* parent, bool cloneMaterials, bool deep,
                      bool attach, bool recursive);

    int GetType() const override { return kObjectTypeGeometry; }
    bool IsGeometry() const override { return true; }
    // Whether the first part's material has an alpha map.
    bool QueryFirstMaterialFlag() const override;
    bool IsVisible() const override { return m_Visible; }
    bool IsOcclusionTested() const override { return m_OcclusionTest; }
    D3DXVECTOR3 GetWorldPosition() const override { return Object::GetWorldPosition(); }
    void AdvanceFrameAnimation() override;

    // CObjectInformation
    const std::string& GetName() const override { return Object::GetName(); }
    unsigned GetVertexCount() const override;
    unsigned GetFaceCount() const override;
    // The pick ray through the viewport pixel (from the cached view and projection) against
    // the parts in order, skipping parts whose last frustum test failed; the first part hit
    // answers. The distance is that of the hit from the eye, negative behind it.
    bool IntersectRay(int x, int y, float* distance) override;

    // ---- Render queue and drawing ----

    unsigned GetPartCount() const override { return unsigned(m_Meshes.size()); }
    // Null for an index past the parts.
    GeomObjectPart* GetPart(unsigned index) override;
    // Part i after the frustum and occlusion tests, with the object's render states, its
    // excluded lights (and, for omni materials, the lights out of range) switched off.
    void DrawPart(IDirect3DDevice9* device, unsigned index);
    void ApplyRenderStates(DeviceStateManager* states);
    void ApplyExtraRenderStates(DeviceStateManager* states);
    // Switches off, and adds to the set, every active light that must not light this object.
    void DisableExcludedLights(LightSet& lights);
    // Sets the WORLD transform to this object's and tests every part against the frustum.
    bool IsAnyMeshInFrustum(bool update);

    // ---- Render states and lights ----

    void SetAmbient(D3DCOLOR colour) { m_Ambient.Set(colour); }
    void ClearAmbient() { m_Ambient.set = false; }
    bool HasAmbient() const { return m_Ambient.set; }
    D3DCOLOR GetAmbient() const { return m_Ambient.value; }
    void SetSrcBlend(DWORD value) { m_SrcBlend.Set(value); }
    void SetDestBlend(DWORD value) { m_DestBlend.Set(value); }
    void SetFogColor(D3DCOLOR colour) { m_FogColour.Set(colour); }
    D3DCOLOR GetFogColor() const { return m_FogColour.value; }
    void SetAlphaTestEnable(DWORD value) { m_AlphaTest.Set(value); }
    void SetFogEnable(bool enable) { m_FogEnable.Set(enable); }
    void SetDepthBias(float bias) { m_DepthBias.Set(bias); }
    void SetAlphaBlendEnable(bool enable) { m_AlphaBlend.Set(enable); }
    void SetFogDensity(float density) { m_FogDensity.Set(density); }
    // Any further render state, applied after the others in ascending state order.
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value) { m_ExtraRenderStates[state] = value; }
    void RemoveRenderState(D3DRENDERSTATETYPE state) { m_ExtraRenderStates.erase(state); }

    void AddExcludedLight(Light* light);
    const std::vector<Light*>& GetExcludedLights() const { return m_ExcludedLights; }
    bool HasExcludedLights() const { return m_HasExcludedLights; }
    // Whether lights whose range misses the object are switched off for it (omni materials).
    void SetLightRangeTest(bool test) { m_LightRangeTest = test; }

    // ---- Auxiliary value and object record ----

    // A value kept for callers; no render state reads it. The first argument is not used.
    void SetAuxValue(float, float value) { m_AuxValue.Set(value); }
    void ClearAuxValue() { m_AuxValue.set = false; }
    bool HasAuxValue() const { return m_AuxValue.set; }
    float GetAuxValue() const { return m_AuxValue.value; }
    // A new record from the process-wide list, unless the object already holds one.
    void AcquireObjectRecord();
    // Forgets the record; it stays in the list.
    void DropObjectRecord() { m_ObjectRecord = nullptr; }
    ObjectRecord* GetObjectRecord() const { return m_ObjectRecord; }

    // ---- Visibility ----

    // With recursive, the geometry objects below follow as far as an unbroken line of geometry
    // leads: a light, camera or plain object stops it, geometry below that included.
    void SetVisible(bool visible, bool recursive);
    void EnableOcclusionTest() { m_OcclusionTest = true; }
    void DisableOcclusionTest() { m_OcclusionTest = false; }
    bool IsOcclusionTestEnabled() const { return m_OcclusionTest; }
    // Set by the static-object culling: a culled object draws nothing this frame.
    void SetOctreeCulled(bool culled) { m_OctreeCulled = culled; }
    bool IsOctreeCulled() const { return m_OctreeCulled; }
    bool IsOctreeCullable() const { return m_OctreeCullable; }
    void SetOctreeManager(COctreeManager* manager) { m_OctreeManager = manager; }
    COctreeManager* GetOctreeManager() const { return m_OctreeManager; }
    void ShowDebugInfo() { m_DebugDrawFlags |= kDebugAll; }
    void HideDebugInfo() { m_DebugDrawFlags &= ~uint32_t(kDebugAll); }
    uint32_t GetDebugDrawFlags() const { return m_DebugDrawFlags; }

    // ---- Meshes ----

    Mesh* GetMesh(unsigned index) const { return m_Meshes[index].Get(); }
    unsigned GetMeshCount() const { return unsigned(m_Meshes.size()); }
    // Removes the first entry of that mesh, keeping the order of the rest.
    void RemoveMesh(Mesh* mesh);
    void SetCullMode(uint32_t mode);
    void SetRenderDump(bool dump);
    void SetAlphaRef(int32_t value);
    void SetMapFrameRate(unsigned rate, int32_t mapKind);
    void ReplaceMaterial(Material* newMaterial, Material* oldMaterial);
    void SetSkinned(bool skinned);
    // True when every part is skinned (and without parts).
    bool IsSkinned() const;
    void BuildMeshTriangleOctrees();
    // Every part's triangles re-sorted by distance to the world point, with this object's
    // world matrix.
    void SortTriangles(const D3DXVECTOR3& point, bool farFirst);
    // The hit nearest to the start over every part (the earlier part on a tie).
    bool FindRayHit(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, D3DXVECTOR3& hit) const;

    // ---- Bounds ----

    // Per-axis extremes of every part's vertices in object space (±FLT_MAX without vertices).
    D3DXVECTOR3 GetLocalMin() const;
    D3DXVECTOR3 GetLocalMax() const;
    D3DXVECTOR3 GetLocalSize() const { return GetLocalMax() - GetLocalMin(); }
    // The same carried by the world matrix; recursive takes in the geometry objects below.
    D3DXVECTOR3 GetWorldMin(bool recursive) const;
    D3DXVECTOR3 GetWorldMax(bool recursive) const;
    const D3DXVECTOR3& GetBoundsMin() const { return m_BoundsMin; }
    const D3DXVECTOR3& GetBoundsMax() const { return m_BoundsMax; }
    // The pixel rectangle the world box covers in the camera's view; when nothing of the box
    // is in view the minima stay above the maxima.
    void GetScreenRect(Camera* camera, float& minX, float& minY, float& maxX, float& maxY) const;

    // ---- Mesh-frame animation ----

    // Plays the frames between startMs and endMs from timeMs; nothing with fewer than two
    // key times or an empty range. Resumes suspended updates, and makes every part's vertex
    // buffer dynamic, since blending rewrites it each frame.
    void PlayMeshAnimation(uint32_t startMs, uint32_t endMs, uint32_t timeMs, float speed, int32_t loops,
                           bool rewindAtEnd);
    bool IsMeshAnimationPlaying() const { return m_MeshClock.IsPlaying(); }
    void SetMeshAnimationSpeed(float speed) { m_MeshClock.SetSpeed(speed); }
    // Sampled time over the range length, in [0, 1].
    float GetMeshAnimationProgress();
    // Key times of the first and last frame in ms; 0 without frames.
    uint32_t GetFirstMeshFrameTime() const;
    uint32_t GetLastMeshFrameTime() const;
    // The key time (whole seconds) of the interval the clock stands in; 0 without key times.
    uint32_t GetCurrentMeshFrameTime();
    // Appends a frame (no key time is added).
    void AddMeshFrame(uint32_t timeMs, const std::vector<CComHolder<SoftwareMesh>>& meshes);
    size_t GetMeshFrameCount() const { return m_MeshFrames.size(); }
    const MeshFrameEntry& GetMeshFrame(size_t index) const { return m_MeshFrames[index]; }
    // Calls the callback whenever the sampled time passes time (seconds) within the range.
    void AddMeshAnimationEvent(float time, MeshAnimationCallback callback, int32_t value);
    MeshFrameClock& GetMeshFrameClock() { return m_MeshClock; }

protected:
    // Leaves the static objects of its octree, then resumes like any object.
    void ResumeOwnUpdates() override;

private:
    // A render state the object sets only once a value was given.
    template <class T>
    struct CStateOverride {
        void Set(T newValue)
        {
            value = newValue;
            set = true;
        }
        bool set = false;
        T value;
    };
    struct CMeshAnimationEvent {
        float time;
        MeshAnimationCallback callback;
        int32_t value;
    };
    using MeshList = std::vector<CComHolder<Mesh>>;

    GeomObject(const GeomObject& source) = default;
    void BuildMeshes(const ScenePack::GeomObject& message, Scene* scene);
    void ComputeBounds();
    void SwitchLightOff(Light* light, LightSet& lights);
    bool HasOnlyOmniMaterials() const;
    void FireMeshAnimationEvents(float time);
    void BlendMeshFrames(uint32_t index, float fraction);
    D3DXVECTOR3 WorldExtreme(bool recursive, bool maximum) const;
    void DrawDebug(unsigned index);
    void DrawDebugAxes() const;
    void DrawDebugName() const;
    void DrawDebugBounds() const;

    MeshList m_Meshes;
    std::vector<Light*> m_ExcludedLights;
    bool m_HasExcludedLights = false;
    MeshFrameClock m_MeshClock;
    std::vector<MeshFrameEntry> m_MeshFrames;
    bool m_Visible = true;
    CStateOverride<D3DCOLOR> m_Ambient = {false, 0};
    DWORD m_ZWrite = TRUE;
    CStateOverride<float> m_DepthBias = {false, 0};
    CStateOverride<DWORD> m_SrcBlend = {false, 0};
    CStateOverride<DWORD> m_DestBlend = {false, 0};
    CStateOverride<D3DCOLOR> m_FogColour = {false, 0};
    CStateOverride<DWORD> m_AlphaTest = {false, 0};
    CStateOverride<bool> m_AlphaBlend = {false, false};
    CStateOverride<float> m_AuxValue = {false, 0};
    CStateOverride<bool> m_FogEnable = {false, true};
    float m_LastEventTime = 0;
    std::vector<CMeshAnimationEvent> m_Events;
    uint32_t m_DebugDrawFlags = 0;
    bool m_OcclusionTest = true;
    COctreeManager* m_OctreeManager = nullptr;
    bool m_OctreeCullable = true;
    bool m_OctreeCulled = false;
    D3DXVECTOR3 m_BoundsMin = {0, 0, 0};
    D3DXVECTOR3 m_BoundsMax = {0, 0, 0};
    std::vector<std::shared_ptr<GeomObjectPart>> m_Parts;
    bool m_LightRangeTest = true;
    CStateOverride<float> m_FogDensity = {false, 0};
    std::map<D3DRENDERSTATETYPE, DWORD> m_ExtraRenderStates;
    ObjectRecord* m_ObjectRecord = nullptr;
};
