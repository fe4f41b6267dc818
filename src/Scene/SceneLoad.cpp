// Loading a scene file: the parse into the cache, then texture images, materials, the
// environment, lights, geometry objects and cameras built from the message, linked under
// their parents and registered.
#include "Engine/Scene/Scene.h"

#include "Engine/ScenePack/SceneFile.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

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

// ---- One load ----

// What the steps of one load share: the progress count over all kinds, the objects built so
// far in file order with their names, and the lights that later geometry objects may exclude.
class Scene::CLoad {
public:
    CLoad(Scene& scene, CLoadingProgressHandler* progress)
        : m_Scene(scene), m_Progress(progress), m_Total(scene.m_ProgressTotal)
    {
    }

    TextureImageMap IndexTextureImages(const ScenePack::Scene& message);
    void BuildMaterials(const ScenePack::Scene& message, const TextureImageMap& images);
    void BuildLights(const ScenePack::Scene& message);
    void BuildGeomObjects(const ScenePack::Scene& message, const SceneEnvironment* environment);
    void BuildCameras(const ScenePack::Scene& message);
    // The built objects in name order; of namesakes, the one built first comes first.
    std::vector<CLoadedItem> TakeBuiltInNameOrder();

private:
    void ReportItem();
    // Enters a built object; answers whether registration will keep it.
    bool Enter(const std::string& name, Object* object);

    Scene& m_Scene;
    CLoadingProgressHandler* const m_Progress;
    const int m_Total;
    int m_Item = 0;
    std::vector<CLoadedItem> m_Built;
    std::set<std::string> m_NamesBuilt;
    std::vector<Light*> m_Lights;
};

void Scene::CLoad::ReportItem()
{
    if (m_Progress)
        m_Progress->OnLoadingProgress(m_Item, m_Total);
    ++m_Item;
}

bool Scene::CLoad::Enter(const std::string& name, Object* object)
{
    const bool kept = !m_Scene.IsNameRegistered(name) && !m_NamesBuilt.count(name);
    m_Built.push_back({name, object});
    m_NamesBuilt.insert(name);
    return kept;
}

TextureImageMap Scene::CLoad::IndexTextureImages(const ScenePack::Scene& message)
{
    TextureImageMap images;
    for (const ScenePack::TextureImage& image : message.textureimage()) {
        images[image.name()] = &image;
        ReportItem();
    }
    return images;
}

void Scene::CLoad::BuildMaterials(const ScenePack::Scene& message, const TextureImageMap& images)
{
    for (const ScenePack::Material& entry : message.material()) {
        m_Scene.RunLoadHooks(entry.name(), true);
        auto* material = new Material(entry, images, m_Scene.m_TextureCache);
        m_Scene.SetMaterial(entry.name(), material);
        m_Scene.RunLoadHooks(entry.name(), false);
        ReportItem();
    }
}

// A light that will be refused lights nothing, so it is nobody's excluded light.
void Scene::CLoad::BuildLights(const ScenePack::Scene& message)
{
    for (const ScenePack::Light& entry : message.light()) {
        const std::string& name = entry.object().name();
        m_Scene.RunLoadHooks(name, true);
        auto* light = new Light(entry);
        if (Enter(name, light))
            m_Lights.push_back(light);
        m_Scene.RunLoadHooks(name, false);
        ReportItem();
    }
}

void Scene::CLoad::BuildGeomObjects(const ScenePack::Scene& message, const SceneEnvironment* environment)
{
    for (const ScenePack::GeomObject& entry : message.geomobject()) {
        const std::string& name = entry.object().name();
        m_Scene.RunLoadHooks(name, true);
        auto* object = new GeomObject(entry, &m_Scene);
        m_Scene.RunLoadHooks(name, false);
        if (environment && environment->hasAmbient && !environment->IsExcluded(name))
            object->SetAmbient(m_Scene.m_AmbientColour);
        for (Light* light : m_Lights)
            if (light->IsExcluded(name))
                object->AddExcludedLight(light);
        Enter(name, object);
        ReportItem();
    }
}

// A camera that will be refused never becomes the current one.
void Scene::CLoad::BuildCameras(const ScenePack::Scene& message)
{
    for (const ScenePack::Camera& entry : message.camera()) {
        const std::string& name = entry.object().name();
        m_Scene.RunLoadHooks(name, true);
        auto* camera = new Camera(entry);
        const bool kept = Enter(name, camera);
        m_Scene.RunLoadHooks(name, false);
        ReportItem();
        if (!m_Scene.m_CurrentCamera && kept)
            m_Scene.m_CurrentCamera = camera;
    }
}

std::vector<Scene::CLoadedItem> Scene::CLoad::TakeBuiltInNameOrder()
{
    std::stable_sort(m_Built.begin(), m_Built.end(),
                     [](const CLoadedItem& a, const CLoadedItem& b) { return a.name < b.name; });
    return std::move(m_Built);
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
// or the one an earlier load registered).
void Scene::LoadScene(const std::string& fileName, CLoadingProgressHandler* progress)
{
    NoteFileName(fileName);
    const ScenePack::CSceneTextureFolder textureFolder(fileName); // serves textures while this load runs
    const std::unique_ptr<ScenePack::Scene> message = TakeParsedScene(fileName);
    if (!message) {
        LogPrint("FAILED to load scene file: %s\n", fileName.c_str());
        return;
    }
    CLoad load(*this, progress);
    const TextureImageMap images = load.IndexTextureImages(*message);
    load.BuildMaterials(*message, images);
    const std::unique_ptr<SceneEnvironment> environment = ReadEnvironment(*message);
    load.BuildLights(*message);
    load.BuildGeomObjects(*message, environment.get());
    load.BuildCameras(*message);
    LinkParents(load.TakeBuiltInNameOrder());
    m_Root->UpdateHierarchy();
}

void Scene::NoteFileName(const std::string& fileName)
{
    m_Name = fileName;
    if (m_FirstName.empty())
        m_FirstName = fileName;
}

std::unique_ptr<ScenePack::Scene> Scene::TakeParsedScene(const std::string& fileName)
{
    if (!m_ParsedScenes.count(fileName))
        ParseSceneFile(fileName);
    const auto parsed = m_ParsedScenes.find(fileName);
    if (parsed == m_ParsedScenes.end())
        return nullptr;
    std::unique_ptr<ScenePack::Scene> message = std::move(parsed->second);
    m_ParsedScenes.erase(parsed);
    return message;
}

std::unique_ptr<SceneEnvironment> Scene::ReadEnvironment(const ScenePack::Scene& message)
{
    if (!message.has_environment())
        return nullptr;
    auto environment = std::make_unique<SceneEnvironment>(message.environment());
    if (environment->hasAmbient)
        m_AmbientColour = environment->GetAmbientColour();
    return environment;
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
