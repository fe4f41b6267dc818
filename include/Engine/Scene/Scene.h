#pragma once
// Scene: everything the renderer draws. A scene file becomes texture images, materials, the
// environment's ambient colour, lights, geometry objects and cameras, linked under one root
// and registered by name; each frame Scene::Update publishes the current camera, updates the
// hierarchy, applies the camera, prepares the occluders, sets the lights and draws the render
// queue sorted by group and distance.
//
// Index:
//   SceneEnvironment   the environment record of a load
//   Scene   ---- Construction ---- ---- Loading ---- ---- Registration and lookup ----
//           ---- Lights and cameras ---- ---- Textures ---- ---- Hooks and patterns ----
//           ---- Frame ---- ---- Static objects ---- ---- Tuning ----
//
// Ownership: the scene owns every registered object, the root, its materials (those a name
// was reused for included, until the scene goes), the default materials its meshes asked for,
// its texture cache, its occluder set, its static-object octree, the parsed messages not yet loaded, and its light list
// unless another was set. An object refused at registration (its name was taken) is detached
// and deleted at once. The render queue points at parts its objects own.
//
// A device reset drops nothing here (textures are managed, buffers come back from their CPU
// copies). Main thread only.

#include "Engine/Effects/EffectManager.h"
#include "Engine/Effects/Material.h"
#include "Engine/Graphics/TexMap.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GeomObject.h"
#include "Engine/Scene/Light.h"
#include "Engine/Scene/Mesh.h"
#include "Engine/Scene/Occluders.h"
#include "Engine/Scene/Octree.h"
#include "Engine/ScenePack/Scene.pb.h"

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TuningControl;

// The environment of a load: its ambient colour (when it has one) and the objects that must
// not take it.
struct SceneEnvironment {
    explicit SceneEnvironment(const ScenePack::Environment& message);
    // Whether the environment has an ambient colour and the name is one of its exclusions.
    bool IsExcluded(const std::string& name) const;
    // The ambient colour as A8R8G8B8, each channel clamped to [0, 1] and rounded.
    D3DCOLOR GetAmbientColour() const;

    bool hasAmbient = false;
    float ambient[4] = {0, 0, 0, 1};
    std::vector<std::string> excludedObjects;
};

class Scene : public EffectUpdateObserver, public IMeshScene {
public:
    // Told once after every item of a load (item counts from 0 over all kinds).
    class CLoadingProgressHandler {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual void OnLoadingProgress(int item, int total) = 0;
    };
    using ObjectMap = std::map<std::string, Object*>;
    using MaterialMap = std::map<std::string, Material*>;
    using LoadHook = std::function<void(bool starting)>;

    // ---- Construction ----

    explicit Scene(IDirect3DDevice9* device);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // ---- Loading ----

    // Parses the file through the main storage into the cache and answers the number of
    // items a load of it counts; 0 when no source has the file.
    int32_t ParseSceneFile(const std::string& fileName);
    // Builds materials, lights, geometry objects and cameras from the file (parsed first
    // unless the cache holds it), links them under their parents (the root when the parent
    // names nothing), registers them and updates the hierarchy. While it loads, the folder
    // "<file name without its last four characters>.textures" serves textures, when it exists.
    void LoadScene(const std::string& fileName, CLoadingProgressHandler* progress);
    const std::string& GetName() const { return m_Name; }
    const std::string& GetFirstName() const { return m_FirstName; }
    int32_t GetProgressTotal() const { return m_ProgressTotal; }

    // ---- Registration and lookup ----

    // Registers an object under its name: a billboard by name prefix, under the root when it
    // has no parent, its parts in the render queue, an occluder when its name holds
    // "Occluder", a light in the light list. An object whose name is taken is refused with a
    // log line, detached and deleted (its children move to the registered namesake); false.
    bool AddObject(Object* object);
    // Forgets the object and its parts in the queue; it is neither deleted nor detached.
    void RemoveObject(Object* object);
    // The object of that name when it has the kind, else the next of that kind in name
    // order; kObjectTypeAny answers the named object itself.
    Object* FindObject(const std::string& name, int kind) const;
    Object* FindObject(const std::string& name) override { return FindObject(name, kObjectTypeAny); }
    Camera* FindCamera(const std::string& name) const;
    GeomObject* FindGeomObject(const std::string& name) const;
    Light* FindLight(const std::string& name) const;
    const ObjectMap& GetObjects() const { return m_Objects; }
    GeomObject* GetRoot() const { return m_Root.get(); }
    // Calls the callable for every object (material) whose whole name matches the regular
    // expression, in name order.
    void ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*)>& callable);
    void ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*, int32_t)>& callable,
                               int32_t value);
    void ForEachMaterialMatching(const std::string& pattern, void (*callable)(Material*, void*), void* value);
    void ForEachMaterialMatching(const std::string& pattern, void (*callable)(Material*));

    // Stores the material under the name; a material it replaces lives on until the scene goes.
    void SetMaterial(const std::string& name, Material* material);
    Material* FindMaterial(const std::string& name) override;
    size_t GetMaterialCount() const { return m_Materials.size(); }
    // The material at that position of the name order.
    Material* GetMaterial(size_t index) const;
    Material* KeepDefaultMaterial(std::unique_ptr<Material> material) override;

    // ---- Lights and cameras ----

    // Adopts a list (not owned) and puts the scene's lights in it.
    void SetLightList(SceneLightList* list);
    SceneLightList* GetLightList() const { return m_LightList; }
    const std::vector<Light*>& GetLights() const { return m_Lights; }
    void EnableAllLights();
    void DisableAllLights();
    void SetCurrentCamera(Camera* camera) { m_CurrentCamera = camera; }
    Camera* GetCurrentCamera() const { return m_CurrentCamera; }
    D3DCOLOR GetAmbientColour() const { return m_AmbientColour; }
    IDirect3DDevice9* GetDevice() const { return m_Device; }

    // ---- Textures ----

    CTextureCache& GetTextureCache() { return m_TextureCache; }
    IDirect3DBaseTexture9* GetCachedTexture(const std::string& name, int32_t kind) const;
    void CacheTexture(const std::string& name, int32_t kind, IDirect3DBaseTexture9* texture);

    // ---- Hooks and patterns ----

    // Called with true before and false after building every material, light, geometry
    // object and camera whose whole name matches the pattern.
    void AddLoadHook(const std::string& pattern, LoadHook hook);
    void RunLoadHooks(const std::string& name, bool starting);
    void AddTangentPattern(const std::string& pattern) { m_TangentPatterns.push_back(pattern); }
    bool MatchesTangentPattern(const std::string& objectName) override;

    // ---- Frame ----

    // The frame: camera published, hierarchy updated, camera applied, occluders prepared,
    // lights set, every part prepared, the queue sorted and drawn.
    void Update();
    // The same without the render queue, for callers that draw by themselves.
    void UpdateAndSetUp();
    const std::vector<RenderQueueObjectPart*>& GetRenderQueue() const { return m_RenderQueue; }
    OccluderSet& GetOccluders() { return *m_Occluders; }
    void SetOcclusionEnabled(bool enabled) { m_Occluders->SetEnabled(enabled); }
    // Makes the current camera the free-fly camera built from it, and answers that camera.
    Camera* SwitchToControlledCamera();

    // ---- Static objects ----

    COctreeManager& GetOctreeManager() { return *m_Octree; }
    void RemoveStaticObject(GeomObject* object) { m_Octree->RemoveStaticObject(object); }
    void RemoveStaticObjectIfGeometry(Object* object) { m_Octree->RemoveStaticObjectOf(object); }
    void AddExcludedStaticObject(GeomObject* object) { m_Octree->AddExcludedObject(object); }
    void AddExcludedStaticObjectByName(const std::string& name) { m_Octree->AddExcludedStaticObject(name); }
    void BuildStaticOctree(int type, int depth) { m_Octree->Build(type, depth); }
    void SetStaticCulling(bool enabled) { m_Octree->SetEnabled(enabled); }
    // The frame's octree step on its own: while static objects are held and culling is on,
    // every static object outside the frustum is marked culled.
    void CullStaticObjects() { m_Octree->Cull(); }
    int CountCulledStaticObjects() const { return m_Octree->CountCulled(); }
    void DrawStaticOctreeDebug() const { m_Octree->DebugDraw(); }
    void LogStaticObjects() const { m_Octree->LogStaticObjects(); }

    // ---- Tuning ----

    // Binds every light's attenuation, range, smoothness, enable switch and colour, and every
    // material's tunable variables, under the prefix.
    void BindTuning(TuningControl* tuning, const std::string& prefix);
    void BindLightTuning(const std::string& prefix, TuningControl& tuning);
    void BindMaterialTuning(const std::string& prefix, TuningControl& tuning);
    void OnEffectsUpdated(std::weak_ptr<Effect> effect) override;

private:
    // An item of a load, in the order it was built, with its name.
    struct CLoadedItem {
        std::string name;
        Object* object;
    };

    // The steps of one load that build from its message (SceneLoad.cpp).
    class CLoad;

    void PublishSceneCamera(Camera* camera);
    // Loading: the file's name kept as the scene's (and as its first, on the first load); the
    // file's message taken out of the cache, parsed first unless there, null when no source
    // has the file; the environment read, the ambient colour set when it has one.
    void NoteFileName(const std::string& fileName);
    std::unique_ptr<ScenePack::Scene> TakeParsedScene(const std::string& fileName);
    std::unique_ptr<SceneEnvironment> ReadEnvironment(const ScenePack::Scene& message);
    // Links the objects of a load (sorted by name) to their parents and registers them.
    void LinkParents(const std::vector<CLoadedItem>& built);
    // Whether registering an object of that name now would be refused.
    bool IsNameRegistered(const std::string& name) const { return m_Objects.count(name) != 0; }
    void Refuse(Object* object);
    void RegisterGeometry(GeomObject* object);
    void RegisterLight(Light* light);

    std::string m_Name;
    ObjectMap m_Objects;
    std::unique_ptr<GeomObject> m_Root;
    MaterialMap m_Materials;
    std::vector<std::unique_ptr<Material>> m_RetiredMaterials; // replaced in the map, maybe still drawn
    std::vector<Light*> m_Lights;
    Camera* m_CurrentCamera = nullptr;
    CTextureCache m_TextureCache;
    IDirect3DDevice9* m_Device;
    bool m_OwnsLightList = true;
    SceneLightList* m_LightList;
    D3DCOLOR m_AmbientColour = 0;
    std::map<std::string, LoadHook> m_LoadHooks;
    std::unique_ptr<OccluderSet> m_Occluders;
    std::unique_ptr<COctreeManager> m_Octree;
    std::vector<RenderQueueObjectPart*> m_RenderQueue;
    std::unordered_map<std::string, std::unique_ptr<ScenePack::Scene>> m_ParsedScenes;
    int32_t m_ProgressTotal = 0;
    TuningControl* m_Tuning = nullptr;
    std::string m_FirstName;
    std::vector<std::string> m_TangentPatterns;
    std::vector<std::unique_ptr<Material>> m_DefaultMaterials;
};
