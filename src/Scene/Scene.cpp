// The scene: construction and destruction, registration of objects and materials, lookups,
// lights, textures, load hooks and tangent patterns. Loading a scene file is in SceneLoad.cpp.
#include "Engine/Scene/Scene.h"

#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <regex>

namespace {

constexpr char kRootName[] = "SceneRoot";
// A name starting "bb2_" does not start "bb_", so in AddObject a name takes at most one of the two
// billboard branches.
constexpr char kBillboardPrefix[] = "bb_";
constexpr char kUprightBillboardPrefix[] = "bb2_";
// RegisterGeometry looks for this mark anywhere in the name, so "WallOccluder01" and "Occluder"
// both qualify.
constexpr char kOccluderMark[] = "Occluder";

bool StartsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal, so "bb" does not start with "bb_".
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Whether a lies on the parent chain of b (or is b).
bool IsAncestorOf(const Object* a, const Object* b)
{
    // The walk begins at b itself, so IsAncestorOf(x, x) is true; a null b gives false.
    for (const Object* p = b; p; p = p->GetParent())
        if (p == a)
            return true;
    return false;
}

// Calls the callable with the value of every entry whose whole name matches, in name order.
template <class Map, class Callable>
void ForEachEntryMatching(const Map& map, const std::string& pattern, Callable callable)
{
    // The pattern is compiled once per call, and a malformed one throws std::regex_error out to
    // the caller. regex_match needs the whole name to match, so "Door" does not match "Door1".
    const std::regex expression(pattern);
    for (const auto& [name, value] : map)
        if (std::regex_match(name, expression))
            callable(value);
}

} // namespace

// ---- Construction ----

Scene::Scene(IDirect3DDevice9* device)
    : m_Root(std::make_unique<GeomObject>(kRootName)),
      m_TextureCache(device),
      m_Device(device),
      m_LightList(new SceneLightList),
      m_Occluders(std::make_unique<OccluderSet>()),
      m_Octree(std::make_unique<COctreeManager>(this))
{
}

// Nothing the process keeps a pointer to outlives the scene: the published cameras, the light
// list named by the device state manager and the object last drawn are forgotten with it.
Scene::~Scene()
{
    // Objects are compared by pointer against every registered entry, and a null pointer is never
    // owned. A camera or object that belongs to another scene is therefore left published.
    auto owns = [this](const Object* object) {
        return object && std::any_of(m_Objects.begin(), m_Objects.end(),
                                     [object](const auto& entry) { return entry.second == object; });
    };
    if (owns(g_pSceneCamera))
        PublishSceneCamera(nullptr);
    if (owns(g_pCurrentObject)) {
        // The drawn object is cleared only when it is this same object seen through IDrawnObject.
        if (GetCurrentDrawnObject() == static_cast<const IDrawnObject*>(g_pCurrentObject))
            SetCurrentDrawnObject(nullptr);
        g_pCurrentObject = nullptr;
    }
    // GetExistingInstance is used so that tearing the scene down does not create a manager; with
    // none, there is nothing to unhook.
    DeviceStateManager* states = DeviceStateManager::GetExistingInstance();
    if (states && states->GetSceneLightList() == m_LightList)
        states->SetSceneLightList(nullptr);

    m_Octree.reset(); // its records point at the objects
    // m_Objects owns its objects through raw pointers. The render queue holds their parts, so it
    // is cleared only after they are gone.
    for (auto& [name, object] : m_Objects)
        delete object;
    m_Objects.clear();
    m_RenderQueue.clear();
    for (auto& [name, material] : m_Materials)
        delete material;
    m_Materials.clear();
    m_RetiredMaterials.clear();
    m_DefaultMaterials.clear();
    m_TextureCache.Clear();
    // A list handed in through SetLightList is never deleted here; only the list made in the
    // constructor is.
    if (m_OwnsLightList)
        delete m_LightList;
    m_Root.reset();
    m_Occluders.reset();
}

// ---- Registration and lookup ----

bool Scene::AddObject(Object* object)
{
    if (!object)
        return false;
    const std::string& name = object->GetName();
    // On a duplicate name the object is deleted by Refuse, so the caller's pointer is no longer
    // valid once this returns false.
    if (IsNameRegistered(name)) {
        LogPrint("ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        Refuse(object);
        return false;
    }
    m_Objects[name] = object;
    if (StartsWith(name, kBillboardPrefix))
        object->SetBillboard(true);
    if (StartsWith(name, kUprightBillboardPrefix)) {
        object->SetBillboard(true);
        object->ClearBillboardAboutZ();
    }
    // LinkParents attaches each object before calling this, so only objects with no parent yet
    // fall to the root.
    if (!object->GetParent())
        m_Root->AttachChild(object);
    // Both the type tag and the dynamic_cast must agree before an object is queued for drawing or
    // lit.
    if (object->GetType() == kObjectTypeGeometry)
        if (auto* geometry = dynamic_cast<GeomObject*>(object))
            RegisterGeometry(geometry);
    if (object->GetType() == kObjectTypeLight)
        if (auto* light = dynamic_cast<Light*>(object))
            RegisterLight(light);
    return true;
}

// A refused object would otherwise stay in its parent's children, be updated every frame and
// never be freed. Its children go to the object that holds the name.
void Scene::Refuse(Object* object)
{
    if (Object* parent = object->GetParent())
        parent->DetachChild(object);
    if (object->GetChildCount() > 0) {
        Object* namesake = m_Objects.at(object->GetName());
        // If the refused object lies above its namesake, handing its children to the namesake
        // would close a loop. For example, if refused A holds B and B holds the namesake A', the
        // children go to the root instead.
        Object* heir = IsAncestorOf(object, namesake) ? m_Root.get() : namesake;
        // This always reads index 0 and relies on AttachChild taking the child out of object's
        // list; otherwise the loop would not end.
        while (object->GetChildCount() > 0)
            heir->AttachChild(object->GetChild(0));
    }
    // The current camera is cleared so it does not point at the deleted object.
    if (m_CurrentCamera == object)
        m_CurrentCamera = nullptr;
    delete object;
}

void Scene::RegisterGeometry(GeomObject* object)
{
    const unsigned parts = object->GetPartCount();
    // With no parts, the object is not queued, its meshes get no occluder set, and it never
    // becomes an occluder, whatever its name.
    if (parts == 0)
        return;
    for (unsigned i = 0; i < parts; ++i)
        m_RenderQueue.push_back(object->GetPart(i));
    for (unsigned i = 0; i < object->GetMeshCount(); ++i)
        object->GetMesh(i)->SetOccluderSet(m_Occluders.get());
    const std::string& name = object->GetName();
    if (name.size() >= std::char_traits<char>::length(kOccluderMark) && name.find(kOccluderMark) != std::string::npos) {
        m_Occluders->AddOccluder(object);
        // An occluder only hides other objects: it is not itself tested for occlusion and is not
        // drawn.
        object->DisableOcclusionTest();
        object->SetVisible(false, false);
    }
}

void Scene::RegisterLight(Light* light)
{
    light->SetDevice(m_Device);
    light->Enable();
    m_LightList->AddLight(light, true);
    // m_Lights lets SetLightList, EnableAllLights and DisableAllLights reach every light later.
    m_Lights.push_back(light);
}

void Scene::RemoveObject(Object* object)
{
    // The search is by pointer and takes linear time; an object that is not registered leaves the
    // scene untouched.
    const auto found = std::find_if(m_Objects.begin(), m_Objects.end(),
                                    [object](const auto& entry) { return entry.second == object; });
    if (found == m_Objects.end())
        return;
    m_Objects.erase(found);
    // The object is neither deleted nor detached from its parent here, so ownership returns to the
    // caller.
    m_Octree->RemoveStaticObjectOf(object); // a forgotten object may be deleted by its caller
    if (auto* geometry = dynamic_cast<GeomObject*>(object))
        for (unsigned i = 0; i < geometry->GetPartCount(); ++i) {
            // Only the first queue entry of each part is removed.
            const auto part = std::find(m_RenderQueue.begin(), m_RenderQueue.end(), geometry->GetPart(i));
            if (part != m_RenderQueue.end())
                m_RenderQueue.erase(part);
        }
}

Object* Scene::FindObject(const std::string& name, int kind) const
{
    auto found = m_Objects.find(name);
    if (found == m_Objects.end() || kind == kObjectTypeAny)
        return found == m_Objects.end() ? nullptr : found->second;
    // If the entry under the name is of another kind, later entries in map order are tried in
    // turn.
    for (; found != m_Objects.end(); ++found)
        if (found->second->GetType() == kind)
            return found->second;
    return nullptr;
}

Camera* Scene::FindCamera(const std::string& name) const
{
    // The cast rests on GetType: an object that reports kObjectTypeCamera is taken to be a Camera.
    return static_cast<Camera*>(FindObject(name, kObjectTypeCamera));
}

GeomObject* Scene::FindGeomObject(const std::string& name) const
{
    return static_cast<GeomObject*>(FindObject(name, kObjectTypeGeometry));
}

Light* Scene::FindLight(const std::string& name) const
{
    return static_cast<Light*>(FindObject(name, kObjectTypeLight));
}

void Scene::ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*)>& callable)
{
    ForEachEntryMatching(m_Objects, pattern, [&](Object* object) { callable(object); });
}

void Scene::ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*, int32_t)>& callable,
                                  int32_t value)
{
    ForEachEntryMatching(m_Objects, pattern, [&](Object* object) { callable(object, value); });
}

void Scene::ForEachMaterialMatching(const std::string& pattern, void (*callable)(Material*, void*), void* value)
{
    ForEachEntryMatching(m_Materials, pattern, [&](Material* material) { callable(material, value); });
}

void Scene::ForEachMaterialMatching(const std::string& pattern, void (*callable)(Material*))
{
    ForEachEntryMatching(m_Materials, pattern, callable);
}

// Parts may still draw with a material whose name was reused: it is kept until the scene goes.
void Scene::SetMaterial(const std::string& name, Material* material)
{
    // A new name gets a null entry from operator[], which the following check treats as having
    // nothing to retire.
    Material*& entry = m_Materials[name];
    // Setting the same pointer again retires nothing, so one material is never both registered and
    // retired.
    if (entry && entry != material)
        m_RetiredMaterials.emplace_back(entry);
    entry = material;
}

Material* Scene::FindMaterial(const std::string& name)
{
    const auto found = m_Materials.find(name);
    return found == m_Materials.end() ? nullptr : found->second;
}

Material* Scene::GetMaterial(size_t index) const
{
    // Indices count in map order, and any index past the end gives null rather than throwing.
    if (index >= m_Materials.size())
        return nullptr;
    return std::next(m_Materials.begin(), std::ptrdiff_t(index))->second;
}

Material* Scene::KeepDefaultMaterial(std::unique_ptr<Material> material)
{
    // The scene takes ownership, so the returned pointer stays valid until the destructor clears
    // the list.
    m_DefaultMaterials.push_back(std::move(material));
    return m_DefaultMaterials.back().get();
}

// ---- Lights and cameras ----

void Scene::SetLightList(SceneLightList* list)
{
    // A null list is ignored, and the current list stays in use.
    if (!list)
        return;
    if (m_OwnsLightList) {
        // The device state manager is unhooked before the owned list is deleted, so it never keeps
        // a pointer to a freed list.
        DeviceStateManager* states = DeviceStateManager::GetInstance();
        if (states->GetSceneLightList() == m_LightList)
            states->SetSceneLightList(nullptr);
        delete m_LightList;
    }
    m_OwnsLightList = false;
    m_LightList = list;
    // Lights are added with false and the list is renumbered once at the end; the previous list is
    // not emptied.
    for (Light* light : m_Lights)
        list->AddLight(light, false);
    list->Renumber();
}

void Scene::EnableAllLights()
{
    for (Light* light : m_Lights)
        light->Enable();
    // The list is renumbered after the loop so that it reflects every light's new state together.
    m_LightList->Renumber();
}

void Scene::DisableAllLights()
{
    for (Light* light : m_Lights)
        light->Disable();
    m_LightList->Renumber();
}

// ---- Textures ----

IDirect3DBaseTexture9* Scene::GetCachedTexture(const std::string& name, int32_t kind) const
{
    return m_TextureCache.Find(name, kind);
}

void Scene::CacheTexture(const std::string& name, int32_t kind, IDirect3DBaseTexture9* texture)
{
    m_TextureCache.Store(name, kind, texture);
}

// ---- Hooks and patterns ----

void Scene::AddLoadHook(const std::string& pattern, LoadHook hook)
{
    // A pattern that is already registered has its hook replaced, not added a second time.
    m_LoadHooks[pattern] = std::move(hook);
}

void Scene::RunLoadHooks(const std::string& name, bool starting)
{
    // Each pattern is compiled again on every call. Every matching hook runs, in the map's key
    // order.
    for (const auto& [pattern, hook] : m_LoadHooks)
        if (std::regex_match(name, std::regex(pattern)))
            hook(starting);
}

bool Scene::MatchesTangentPattern(const std::string& objectName)
{
    // The first pattern that matches ends the search, and an empty pattern list gives false.
    for (const std::string& pattern : m_TangentPatterns)
        if (std::regex_match(objectName, std::regex(pattern)))
            return true;
    return false;
}
