// The scene: construction and destruction, loading a scene file, registration of objects and
// materials, lookups, lights, textures, load hooks and tangent patterns.
#include "Engine/Scene/Scene.h"

#include "Engine/Graphics/EnvironmentMap.h"
#include "Engine/ScenePack/SceneFile.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

namespace {

constexpr char kRootName[] = "SceneRoot";
constexpr char kBillboardPrefix[] = "bb_";
constexpr char kUprightBillboardPrefix[] = "bb2_";
constexpr char kOccluderMark[] = "Occluder";

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Whether a lies on the parent chain of b (or is b).
bool IsAncestorOf(const Object* a, const Object* b)
{
    for (const Object* p = b; p; p = p->GetParent())
        if (p == a)
            return true;
    return false;
}

// Calls the callable with the value of every entry whose whole name matches, in name order.
template <class Map, class Callable>
void ForEachEntryMatching(const Map& map, const std::string& pattern, Callable callable)
{
    const std::regex expression(pattern);
    for (const auto& [name, value] : map)
        if (std::regex_match(name, expression))
            callable(value);
}

uint32_t ColourByte(float value)
{
    if (value >= 1)
        return 255;
    if (!(value > 0))
        return 0;
    return uint32_t(std::trunc(value * 255 + 0.5f));
}

} // namespace

// ---- Environment ----

SceneEnvironment::SceneEnvironment(const ScenePack::Environment& message)
    : hasAmbient(message.has_ambient()),
      excludedObjects(message.ambientexcludedobject().begin(), message.ambientexcludedobject().end())
{
    if (hasAmbient) {
        ambient[0] = message.ambient().r();
        ambient[1] = message.ambient().g();
        ambient[2] = message.ambient().b();
    }
}

bool SceneEnvironment::IsExcluded(const std::string& name) const
{
    return hasAmbient && std::find(excludedObjects.begin(), excludedObjects.end(), name) != excludedObjects.end();
}

D3DCOLOR SceneEnvironment::GetAmbientColour() const
{
    return ColourByte(ambient[3]) << 24 | ColourByte(ambient[0]) << 16 | ColourByte(ambient[1]) << 8 |
           ColourByte(ambient[2]);
}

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
    auto owns = [this](const Object* object) {
        return object && std::any_of(m_Objects.begin(), m_Objects.end(),
                                     [object](const auto& entry) { return entry.second == object; });
    };
    if (owns(g_pSceneCamera))
        PublishSceneCamera(nullptr);
    if (owns(g_pCurrentObject)) {
        if (GetCurrentDrawnObject() == static_cast<const IDrawnObject*>(g_pCurrentObject))
            SetCurrentDrawnObject(nullptr);
        g_pCurrentObject = nullptr;
    }
    DeviceStateManager* states = DeviceStateManager::GetExistingInstance();
    if (states && states->GetSceneLightList() == m_LightList)
        states->SetSceneLightList(nullptr);

    m_Octree.reset(); // its records point at the objects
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
    if (m_OwnsLightList)
        delete m_LightList;
    m_Root.reset();
    m_Occluders.reset();
}

// ---- Loading ----

int32_t Scene::ParseSceneFile(const std::string& fileName)
{
    m_ProgressTotal = 0;
    std::unique_ptr<ScenePack::Scene> message = ScenePack::ParseSceneFile(fileName.c_str());
    if (!message)
        return 0;
    m_ProgressTotal = message->textureimage_size() + message->material_size() + message->geomobject_size() +
                      message->camera_size() + message->light_size();
    m_ParsedScenes[fileName] = std::move(message);
    return m_ProgressTotal;
}

// Objects are linked only after every item is built, so a parent may come after its child in
// the file. Names decide at registration which of two namesakes is kept (the one built first,
// or the one an earlier load registered): a light that will be refused lights nothing and is
// nobody's excluded light, and a refused camera never becomes the current one.
void Scene::LoadScene(const std::string& fileName, CLoadingProgressHandler* progress)
{
    m_Name = fileName;
    if (m_FirstName.empty())
        m_FirstName = fileName;
    const ScenePack::CSceneTextureFolder textureFolder(fileName);
    if (!m_ParsedScenes.count(fileName))
        ParseSceneFile(fileName);
    const auto parsed = m_ParsedScenes.find(fileName);
    if (parsed == m_ParsedScenes.end() || !parsed->second) {
        LogPrint("FAILED to load scene file: %s\n", fileName.c_str());
        return;
    }
    const std::unique_ptr<ScenePack::Scene> message = std::move(parsed->second);
    m_ParsedScenes.erase(parsed);

    int item = 0;
    const int total = m_ProgressTotal;
    auto reportItem = [&] {
        if (progress)
            progress->OnLoadingProgress(item, total);
        ++item;
    };
    std::vector<CLoadedItem> built;
    std::set<std::string> namesBuilt;
    // Enters a built object; answers whether registration will keep it.
    auto enter = [&](const std::string& name, Object* object) {
        const bool kept = !IsNameRegistered(name) && !namesBuilt.count(name);
        built.push_back({name, object});
        namesBuilt.insert(name);
        return kept;
    };

    TextureImageMap images;
    for (const ScenePack::TextureImage& image : message->textureimage()) {
        images[image.name()] = &image;
        reportItem();
    }
    for (const ScenePack::Material& entry : message->material()) {
        RunLoadHooks(entry.name(), true);
        auto* material = new Material(entry, images, m_TextureCache);
        SetMaterial(entry.name(), material);
        RunLoadHooks(entry.name(), false);
        reportItem();
    }
    std::unique_ptr<SceneEnvironment> environment;
    if (message->has_environment()) {
        environment = std::make_unique<SceneEnvironment>(message->environment());
        if (environment->hasAmbient)
            m_AmbientColour = environment->GetAmbientColour();
    }
    std::vector<Light*> lights;
    for (const ScenePack::Light& entry : message->light()) {
        const std::string& name = entry.object().name();
        RunLoadHooks(name, true);
        auto* light = new Light(entry);
        if (enter(name, light))
            lights.push_back(light);
        RunLoadHooks(name, false);
        reportItem();
    }
    for (const ScenePack::GeomObject& entry : message->geomobject()) {
        const std::string& name = entry.object().name();
        RunLoadHooks(name, true);
        auto* object = new GeomObject(entry, this);
        RunLoadHooks(name, false);
        if (environment && environment->hasAmbient && !environment->IsExcluded(name))
            object->SetAmbient(m_AmbientColour);
        for (Light* light : lights)
            if (light->IsExcluded(name))
                object->AddExcludedLight(light);
        enter(name, object);
        reportItem();
    }
    for (const ScenePack::Camera& entry : message->camera()) {
        const std::string& name = entry.object().name();
        RunLoadHooks(name, true);
        auto* camera = new Camera(entry);
        const bool kept = enter(name, camera);
        RunLoadHooks(name, false);
        reportItem();
        if (!m_CurrentCamera && kept)
            m_CurrentCamera = camera;
    }

    std::stable_sort(built.begin(), built.end(),
                     [](const CLoadedItem& a, const CLoadedItem& b) { return a.name < b.name; });
    LinkParents(built);
    m_Root->UpdateHierarchy();
}

// Every parent is found by name before anything is linked: an object an earlier load
// registered under that name, else the first object of this load with it (the one that will
// be registered), else the root. Then every parent chain of this load is walked once, so a
// file of any depth links in linear time; a chain that comes back to itself is broken at its
// member last in name order, which goes under the root. Objects are linked and registered in
// name order.
void Scene::LinkParents(const std::vector<CLoadedItem>& built)
{
    constexpr size_t kNone = SIZE_MAX; // the root or an object of an earlier load
    const size_t count = built.size();
    std::vector<Object*> parents(count, m_Root.get());
    std::vector<size_t> parentIndex(count, kNone);
    for (size_t i = 0; i < count; ++i) {
        const std::string& parentName = built[i].object->GetParentName();
        const auto registered = m_Objects.find(parentName);
        const auto first = std::lower_bound(built.begin(), built.end(), parentName,
                                            [](const CLoadedItem& item, const std::string& name) { return item.name < name; });
        if (registered != m_Objects.end() && registered->second) {
            parents[i] = registered->second;
        } else if (first != built.end() && first->name == parentName) {
            parentIndex[i] = size_t(first - built.begin());
            parents[i] = first->object;
        }
    }

    // walk[i]: the first object whose walk up the chain reached object i.
    std::vector<size_t> walk(count, kNone);
    for (size_t start = 0; start < count; ++start) {
        size_t i = start;
        for (; i != kNone && walk[i] == kNone; i = parentIndex[i])
            walk[i] = start;
        if (i == kNone || walk[i] != start)
            continue; // reached the root, or a chain already walked
        size_t last = i;
        for (size_t j = parentIndex[i]; j != i; j = parentIndex[j])
            last = std::max(last, j);
        LogPrint("Object \"%s\": parent \"%s\" lies below it; placed under the scene root\n", built[last].name.c_str(),
                 built[last].object->GetParentName().c_str());
        parentIndex[last] = kNone;
        parents[last] = m_Root.get();
    }

    for (size_t i = 0; i < count; ++i) {
        parents[i]->AttachChild(built[i].object);
        AddObject(built[i].object);
    }
}

// ---- Registration and lookup ----

bool Scene::AddObject(Object* object)
{
    if (!object)
        return false;
    const std::string& name = object->GetName();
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
    if (!object->GetParent())
        m_Root->AttachChild(object);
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
        Object* heir = IsAncestorOf(object, namesake) ? m_Root.get() : namesake;
        while (object->GetChildCount() > 0)
            heir->AttachChild(object->GetChild(0));
    }
    if (m_CurrentCamera == object)
        m_CurrentCamera = nullptr;
    delete object;
}

void Scene::RegisterGeometry(GeomObject* object)
{
    const unsigned parts = object->GetPartCount();
    if (parts == 0)
        return;
    for (unsigned i = 0; i < parts; ++i)
        m_RenderQueue.push_back(object->GetPart(i));
    for (unsigned i = 0; i < object->GetMeshCount(); ++i)
        object->GetMesh(i)->SetOccluderSet(m_Occluders.get());
    const std::string& name = object->GetName();
    if (name.size() >= std::char_traits<char>::length(kOccluderMark) && name.find(kOccluderMark) != std::string::npos) {
        m_Occluders->AddOccluder(object);
        object->DisableOcclusionTest();
        object->SetVisible(false, false);
    }
}

void Scene::RegisterLight(Light* light)
{
    light->SetDevice(m_Device);
    light->Enable();
    m_LightList->AddLight(light, true);
    m_Lights.push_back(light);
}

void Scene::RemoveObject(Object* object)
{
    const auto found = std::find_if(m_Objects.begin(), m_Objects.end(),
                                    [object](const auto& entry) { return entry.second == object; });
    if (found == m_Objects.end())
        return;
    m_Objects.erase(found);
    m_Octree->RemoveStaticObjectOf(object); // a forgotten object may be deleted by its caller
    if (auto* geometry = dynamic_cast<GeomObject*>(object))
        for (unsigned i = 0; i < geometry->GetPartCount(); ++i) {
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
    for (; found != m_Objects.end(); ++found)
        if (found->second->GetType() == kind)
            return found->second;
    return nullptr;
}

Camera* Scene::FindCamera(const std::string& name) const
{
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
    Material*& entry = m_Materials[name];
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
    if (index >= m_Materials.size())
        return nullptr;
    return std::next(m_Materials.begin(), std::ptrdiff_t(index))->second;
}

Material* Scene::KeepDefaultMaterial(std::unique_ptr<Material> material)
{
    m_DefaultMaterials.push_back(std::move(material));
    return m_DefaultMaterials.back().get();
}

// ---- Lights and cameras ----

void Scene::SetLightList(SceneLightList* list)
{
    if (!list)
        return;
    if (m_OwnsLightList) {
        DeviceStateManager* states = DeviceStateManager::GetInstance();
        if (states->GetSceneLightList() == m_LightList)
            states->SetSceneLightList(nullptr);
        delete m_LightList;
    }
    m_OwnsLightList = false;
    m_LightList = list;
    for (Light* light : m_Lights)
        list->AddLight(light, false);
    list->Renumber();
}

void Scene::EnableAllLights()
{
    for (Light* light : m_Lights)
        light->Enable();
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
    m_LoadHooks[pattern] = std::move(hook);
}

void Scene::RunLoadHooks(const std::string& name, bool starting)
{
    for (const auto& [pattern, hook] : m_LoadHooks)
        if (std::regex_match(name, std::regex(pattern)))
            hook(starting);
}

bool Scene::MatchesTangentPattern(const std::string& objectName)
{
    for (const std::string& pattern : m_TangentPatterns)
        if (std::regex_match(objectName, std::regex(pattern)))
            return true;
    return false;
}
