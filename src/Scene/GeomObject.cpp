// A geometry object's construction from the scene file, its copies and clones, its render-state
// overrides, visibility, mesh-wide settings and bounds.
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/SceneMath.h"

#include "Engine/Effects/Material.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Utils/GlobalOrder.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace {

// Returns a fresh identity matrix by value, so each caller has its own copy to pass by address.
D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

LIRABELLE_GLOBAL(kGlobalRowSceneVector) singleton<CObjectRecordList>::CHolder g_ObjectRecordListHolder;

} // namespace

// ---- Object records ----

ObjectRecord::ObjectRecord()
{
    // Reserving up front keeps the first few push_backs on each list from reallocating: six
    // entries each for the first three lists, one for the last.
    m_FirstValues.reserve(6);
    m_SecondValues.reserve(6);
    m_WideValues.reserve(6);
    m_LastValues.reserve(1);
}

ObjectRecord* CObjectRecordList::Add()
{
    // Records are held by shared_ptr, so the returned raw pointer keeps pointing at the same
    // record when the vector grows and moves its elements.
    m_Records.push_back(std::make_shared<ObjectRecord>());
    return m_Records.back().get();
}

void GeomObject::AcquireObjectRecord()
{
    // Lazy: the first call adds one record to the shared list, and later calls reuse it, so
    // repeated calls add no second record.
    if (!m_ObjectRecord)
        m_ObjectRecord = CObjectRecordList::GetInstance()->Add();
}

// ---- Construction and copies ----

GeomObject::GeomObject(const std::string& name) : Object(name) {}

GeomObject::GeomObject(const ScenePack::GeomObject& message, Scene* scene) : Object(message.object())
{
    // Meshes must exist before bounds, because ComputeBounds reads them; with no meshes the bounds
    // stay at the inverted FLT_MAX and -FLT_MAX starting values.
    BuildMeshes(message, scene);
    ComputeBounds();
}

// Frame 0 gives the parts that are drawn and, with more frames, the first animation frame;
// an object of one frame has no key times, so its animation never starts.
void GeomObject::BuildMeshes(const ScenePack::GeomObject& message, Scene* scene)
{
    const int frames = message.meshframe_size();
    // m_MeshFrames gets one entry per frame only for animated objects; a single frame leaves it
    // empty, so BlendMeshFrames returns at once.
    if (frames > 1)
        m_MeshFrames.resize(size_t(frames));
    for (int f = 0; f < frames; ++f) {
        const ScenePack::MeshFrame& frame = message.meshframe(f);
        // Frame times arrive in milliseconds and are kept in seconds: 1500 becomes 1.5.
        const float time = float(frame.time()) * 0.001f;
        if (f == 0) {
            m_Meshes.resize(size_t(frame.mesh_size()));
            // Each drawn part is told its owner, its slot and whether the object has exactly one
            // frame.
            for (int i = 0; i < frame.mesh_size(); ++i)
                m_Meshes[size_t(i)] =
                    CComHolder<Mesh>::Share(new Mesh(frame.mesh(i), scene, this, uint32_t(i), frames == 1));
        }
        if (frames > 1) {
            m_MeshClock.AddKeyTime(time);
            MeshFrameEntry& entry = m_MeshFrames[size_t(f)];
            entry.time = time;
            const int count = frame.mesh_size() & 0xFFFF;
            for (int i = 0; i < count; ++i)
                entry.meshes.push_back(CComHolder<SoftwareMesh>::Share(new SoftwareMesh(frame.mesh(i))));
        }
    }
}

// Caches the local box used by the light range test and the debug bounds; RemoveMesh does not call
// it, so code that changes the meshes has to call it again.
void GeomObject::ComputeBounds()
{
    m_BoundsMin = GetLocalMin();
    m_BoundsMax = GetLocalMax();
}

// Starts from a member-wise copy of source, so m_Meshes first shares source's meshes; the loop
// then replaces each with its own copy, and the parts are dropped because they point at source.
GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool deep) : GeomObject(source)
{
    FinishCopy(name);
    m_Parts.clear();
    for (size_t i = 0; i < m_Meshes.size(); ++i) {
        const Mesh& original = *source.m_Meshes[i].Get();
        // deep chooses Mesh::Clone over Mesh's copy constructor; what each of them shares is up to
        // Mesh.
        Mesh* copy = deep ? original.Clone() : new Mesh(original);
        // Points each new mesh back at this object and its slot i.
        copy->SetOwner(this, uint32_t(i));
        m_Meshes[i] = CComHolder<Mesh>::Share(copy);
    }
}

GeomObject::~GeomObject() = default;

GeomObject* GeomObject::Clone(const std::string& suffix, Scene* scene, Object* parent, bool cloneMaterials,
                              bool deep, bool attach, bool recursive)
{
    // The copy is named by appending suffix: "door" with "_2" gives "door_2".
    GeomObject* copy = new GeomObject(*this, GetName() + suffix, deep);
    if (cloneMaterials && scene) {
        for (const CComHolder<Mesh>& mesh : copy->m_Meshes) {
            Material* source = mesh->GetMaterial();
            // The key is the source material's name plus suffix, so clones made with the same
            // suffix reuse one material copy stored in the scene; a mesh without a material looks
            // up just the suffix.
            const std::string key = (source ? source->GetName() : std::string()) + suffix;
            Material* material = scene->FindMaterial(key);
            if (!material && source) {
                material = new Material(*source, key);
                scene->SetMaterial(key, material);
            }
            if (material) {
                mesh->SetMaterial(material);
                // Forgetting the remembered technique makes the mesh choose one again for the new
                // material.
                mesh->ForgetLastTechnique();
            }
        }
    }
    if (attach) {
        // An explicit parent wins; otherwise the copy joins this object's own parent, and a root
        // with no parent leaves the copy unattached.
        if (Object* to = parent ? parent : GetParent())
            to->AttachChild(copy);
    }
    // Only geometry children are cloned, each under the new copy with the same options; children
    // of other kinds, with their subtrees, are skipped.
    if (recursive)
        for (int i = 0; i < GetChildCount(); ++i)
            if (GetChild(i)->IsGeometry())
                static_cast<GeomObject*>(GetChild(i))
                    ->Clone(suffix, scene, copy, cloneMaterials, deep, attach, recursive);
    // Registration happens after the children are cloned; if the scene refuses the copy, the call
    // returns nullptr.
    if (scene && attach && !scene->AddObject(copy))
        return nullptr;
    return copy;
}

bool GeomObject::QueryFirstMaterialFlag() const
{
    // Only the first mesh's material is asked; an object with no meshes, or whose first mesh has
    // no material, answers false.
    const Material* material = m_Meshes.empty() ? nullptr : m_Meshes[0]->GetMaterial();
    return material && material->HasAlphaMap();
}

unsigned GeomObject::GetVertexCount() const
{
    unsigned count = 0;
    for (const CComHolder<Mesh>& mesh : m_Meshes)
        count += mesh->GetVertexCount();
    return count;
}

unsigned GeomObject::GetFaceCount() const
{
    unsigned count = 0;
    // Indices are read as triangle lists: 36 indices count as 12 faces, and a remainder below 3 is
    // dropped.
    for (const CComHolder<Mesh>& mesh : m_Meshes)
        count += mesh->GetIndexCount() / 3;
    return count;
}

// ---- Render states and lights ----

void GeomObject::AddExcludedLight(Light* light)
{
    // Duplicates are not filtered; the flag lets drawing skip the list without looking at it.
    m_ExcludedLights.push_back(light);
    m_HasExcludedLights = true;
}

// ---- Visibility ----

// Only through geometry: an object of another kind ends the walk on its branch, so geometry
// below it keeps its own flag. Without recursion: the application shows and hides its hearts
// this way every frame, and a scene may nest geometry tens of thousands deep.
void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_Visible = visible;
    if (!recursive)
        return;
    ForEachDescendantPruned([visible](Object* descendant) {
        if (descendant->GetType() != kObjectTypeGeometry)
            return false;
        static_cast<GeomObject*>(descendant)->m_Visible = visible;
        return true;
    });
}

// ---- Meshes ----

void GeomObject::RemoveMesh(Mesh* mesh)
{
    // Only the first entry holding that pointer is removed; parts with higher indices now resolve
    // to the meshes that moved down, and the cached bounds are not recomputed.
    const auto found =
        std::find_if(m_Meshes.begin(), m_Meshes.end(), [mesh](const CComHolder<Mesh>& held) { return held.Get() == mesh; });
    if (found != m_Meshes.end())
        m_Meshes.erase(found);
}

void GeomObject::SetCullMode(uint32_t mode)
{
    for (const CComHolder<Mesh>& mesh : m_Meshes)
        mesh->SetCullMode(mode);
}

void GeomObject::SetRenderDump(bool dump)
{
    for (const CComHolder<Mesh>& mesh : m_Meshes)
        mesh->SetRenderDump(dump);
}

void GeomObject::SetAlphaRef(int32_t value)
{
    // A material shared by several meshes receives the value once for each mesh that uses it.
    for (const CComHolder<Mesh>& mesh : m_Meshes)
        if (Material* material = mesh->GetMaterial())
            material->SetAlphaRef(value);
}

void GeomObject::SetMapFrameRate(unsigned rate, int32_t mapKind)
{
    // A mapKind outside 0 to kMaterialSlotCount - 1 is ignored.
    if (mapKind < 0 || mapKind >= kMaterialSlotCount)
        return;
    for (const CComHolder<Mesh>& mesh : m_Meshes)
        if (Material* material = mesh->GetMaterial())
            material->SetMapFrameRate(rate, mapKind);
}

void GeomObject::ReplaceMaterial(Material* newMaterial, Material* oldMaterial)
{
    for (const CComHolder<Mesh>& mesh : m_Meshes) {
        // Matching is by pointer, so passing nullptr as oldMaterial gives newMaterial to every
        // mesh that has no material.
        if (mesh->GetMaterial() != oldMaterial)
            continue;
        mesh->SetMaterial(newMaterial);
        // The technique is only forgotten when a material is actually set.
        if (newMaterial)
            mesh->ForgetLastTechnique();
    }
}

void GeomObject::SetSkinned(bool skinned)
{
    for (const CComHolder<Mesh>& mesh : m_Meshes)
        mesh->SetSkinned(skinned);
}

bool GeomObject::IsSkinned() const
{
    // all_of answers true for an object with no meshes.
    return std::all_of(m_Meshes.begin(), m_Meshes.end(), [](const CComHolder<Mesh>& mesh) { return mesh->IsSkinned(); });
}

// ---- Bounds ----

D3DXVECTOR3 GeomObject::GetLocalMin() const
{
    // Starting at FLT_MAX lets the first mesh set every axis; with no meshes FLT_MAX is returned.
    D3DXVECTOR3 extreme(FLT_MAX, FLT_MAX, FLT_MAX);
    for (const CComHolder<Mesh>& mesh : m_Meshes) {
        const D3DXVECTOR3 part = mesh->GetMinimum(Identity());
        D3DXVec3Minimize(&extreme, &extreme, &part);
    }
    return extreme;
}

D3DXVECTOR3 GeomObject::GetLocalMax() const
{
    D3DXVECTOR3 extreme(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const CComHolder<Mesh>& mesh : m_Meshes) {
        const D3DXVECTOR3 part = mesh->GetMaximum(Identity());
        D3DXVec3Maximize(&extreme, &extreme, &part);
    }
    return extreme;
}

D3DXVECTOR3 GeomObject::WorldExtreme(bool recursive, bool maximum) const
{
    // Min starts at FLT_MAX and max at -FLT_MAX, so an object without meshes reflects only its
    // geometry children, and one with neither returns these starting values.
    D3DXVECTOR3 extreme = maximum ? D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX) : D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    auto take = [&](const D3DXVECTOR3& value) {
        if (maximum)
            D3DXVec3Maximize(&extreme, &extreme, &value);
        else
            D3DXVec3Minimize(&extreme, &extreme, &value);
    };
    // Each mesh is measured under the world matrix itself rather than by transforming the cached
    // local box.
    for (const CComHolder<Mesh>& mesh : m_Meshes)
        take(maximum ? mesh->GetMaximum(GetWorldMatrix()) : mesh->GetMinimum(GetWorldMatrix()));
    if (recursive)
        for (int i = 0; i < GetChildCount(); ++i)
            if (GetChild(i)->IsGeometry())
                take(static_cast<const GeomObject*>(GetChild(i))->WorldExtreme(true, maximum));
    return extreme;
}

D3DXVECTOR3 GeomObject::GetWorldMin(bool recursive) const
{
    return WorldExtreme(recursive, false);
}

D3DXVECTOR3 GeomObject::GetWorldMax(bool recursive) const
{
    return WorldExtreme(recursive, true);
}

int ClassifyPoint(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    // Returns 1 on the positive side, -1 on the negative side, and 0 only when the distance is
    // exactly zero.
    const float side = PlaneDistance(plane, point);
    return side > 0 ? 1 : (side < 0 ? -1 : 0);
}
