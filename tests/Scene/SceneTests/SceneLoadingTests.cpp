// Loading scene files: the progress count and calls, parents linked after every item is built,
// the name table (duplicates refused and freed), the environment's ambient colour, excluded
// lights, names that make billboards and occluders, and lookups by kind.
#include "SceneTestSupport.h"

#include <algorithm>

namespace {

class SceneLoading : public SceneFixture {
protected:
    // A geometry object of one quad (the scene's default material).
    static void AddGeom(ScenePack::Scene& scene, const std::string& name, const std::string& parent = "")
    {
        *scene.add_geomobject() = GeomMessage(name, {MeshMessage("", Quad(0, 0, 1, 1), kQuadIndices)}, Identity(), parent);
    }

    static ScenePack::Light& AddLight(ScenePack::Scene& scene, const std::string& name,
                                      const std::vector<std::string>& excluded = {})
    {
        ScenePack::Light& light = *scene.add_light();
        light = PointLight(name, 1, 1, 1);
        for (const std::string& object : excluded)
            light.add_excludedobject(object);
        return light;
    }

    void Load(const std::string& name, const ScenePack::Scene& scene)
    {
        EXPECT_EQ(scene.InitializationErrorString(), "");
        WritePack(name, scene);
        m_Scene->LoadScene(name, nullptr);
    }

    std::string ParentOf(const std::string& name) const
    {
        const Object* object = m_Scene->FindObject(name, kObjectTypeAny);
        return object && object->GetParent() ? object->GetParent()->GetName() : "(none)";
    }

    static int LivingObjectsNamed(const std::string& name)
    {
        const auto& objects = CObjectInformation::GetRegisteredObjects();
        return int(std::count_if(objects.begin(), objects.end(),
                                 [&](const CObjectInformation* object) { return object->GetName() == name; }));
    }
};

class CRecordingProgress : public Scene::CLoadingProgressHandler {
public:
    void OnLoadingProgress(int item, int total) override { calls.emplace_back(item, total); }
    std::vector<std::pair<int, int>> calls;
};

} // namespace

TEST_F(SceneLoading, ProgressCountsEveryItemOnceAndTheFirstCameraIsCurrent)
{
    // 7 images, 5 materials, 6 geometry objects, 2 lights, 2 cameras.
    ASSERT_EQ(m_Scene->ParseSceneFile("first-frame.qpk"), 22);
    CRecordingProgress progress;
    m_Scene->LoadScene("first-frame.qpk", &progress);
    ASSERT_EQ(progress.calls.size(), 22u);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(progress.calls[size_t(i)], std::make_pair(i, 22));
    EXPECT_EQ(m_Scene->GetObjects().size(), 10u);
    EXPECT_EQ(m_Scene->GetMaterialCount(), 5u);
    EXPECT_EQ(m_Scene->GetLights().size(), 2u);
    EXPECT_EQ(m_Scene->GetCurrentCamera(), m_Scene->FindCamera("Camera01"));
    EXPECT_EQ(m_Scene->GetName(), "first-frame.qpk");

    // A load without handler (the file parsed on the way) adds nothing it already has.
    CLogWatch log;
    m_Scene->LoadScene("first-frame.qpk", nullptr);
    EXPECT_EQ(m_Scene->GetObjects().size(), 10u);
    EXPECT_NE(log.Text().find("ERROR: object \"Cube\" already exists in the scene!\n"), std::string::npos);
    EXPECT_EQ(m_Scene->GetCurrentCamera(), m_Scene->FindCamera("Camera01"));
    EXPECT_EQ(m_Scene->GetFirstName(), "first-frame.qpk");
}

TEST_F(SceneLoading, AFileNoSourceHasBuildsNothing)
{
    CLogWatch log;
    EXPECT_EQ(m_Scene->ParseSceneFile("missing.qpk"), 0);
    m_Scene->LoadScene("missing.qpk", nullptr);
    EXPECT_EQ(log.Text(), "FAILED to load scene file: missing.qpk\n");
    EXPECT_TRUE(m_Scene->GetObjects().empty());
    EXPECT_EQ(m_Scene->GetRoot()->GetChildCount(), 0);
}

TEST_F(SceneLoading, ParentsAreLinkedAfterEveryItemIsBuilt)
{
    ScenePack::Scene scene;
    AddGeom(scene, "Child", "Later");
    AddGeom(scene, "Later");
    AddGeom(scene, "Orphan", "Nobody");
    AddGeom(scene, "Self", "Self");
    AddGeom(scene, "Loop A", "Loop B");
    AddGeom(scene, "Loop B", "Loop A");
    AddLight(scene, "Lamp").mutable_object()->set_parentname("Later");
    *scene.add_camera() = CameraMessage("Eye", Identity());
    scene.mutable_camera(0)->mutable_object()->set_parentname("Child");
    CLogWatch log;
    Load("parents.qpk", scene);

    const std::pair<const char*, const char*> expected[] = {
        {"Child", "Later"}, {"Later", "SceneRoot"}, {"Orphan", "SceneRoot"}, {"Self", "SceneRoot"},
        {"Lamp", "Later"},  {"Eye", "Child"},       {"Loop A", "Loop B"},    {"Loop B", "SceneRoot"}};
    for (const auto& [child, parent] : expected)
        EXPECT_EQ(ParentOf(child), parent) << child;
    // Every object is reached from the root, so every one is updated.
    int reached = 0;
    m_Scene->GetRoot()->ForEachDescendant([&](Object*) { ++reached; });
    EXPECT_EQ(reached, 8);
    EXPECT_NE(log.Text().find("Object \"Self\": parent \"Self\" lies below it; placed under the scene root\n"),
              std::string::npos);
}

// Parent chains of any depth link, update, go through the static-object octree's collection
// (which resumes the top-level subtrees still updating), draw and are freed: a chain of
// 100,000 objects, each the parent of the next, and the same chain closed into a ring, which is
// broken at its member last in name order with one log line while the rest of the scene stays
// as the file says.
TEST_F(SceneLoading, DeepChainsLinkAndUpdateAndARingIsBrokenOnce)
{
    struct CCase {
        const char* what;
        bool ring;
        const char* deepest;
        std::string log;
    } cases[] = {
        {"a chain", false, "Link099999", ""},
        {"a ring", true, "Link099998",
         "Object \"Link099999\": parent \"Link099998\" lies below it; placed under the scene root\n"},
    };
    for (const CCase& c : cases) {
        m_Scene = std::make_unique<Scene>(&m_Device);
        ScenePack::Scene scene;
        AddChain(scene, kDeepChainLength, c.ring ? ChainLinkName(kDeepChainLength - 1) : "");
        AddGeom(scene, "Stem");
        AddGeom(scene, "Twig", "Stem");
        AddGeom(scene, "Bud", "Link000000");
        CLogWatch log;
        Load(std::string(c.what) + ".qpk", scene);
        EXPECT_EQ(log.Text(), c.log) << c.what;

        EXPECT_EQ(ParentOf("Twig"), "Stem") << c.what;
        EXPECT_EQ(ParentOf("Bud"), "Link000000") << c.what;
        EXPECT_EQ(ParentOf("Link000001"), "Link000000") << c.what;
        EXPECT_EQ(ParentOf(c.ring ? "Link099999" : "Link000000"), "SceneRoot") << c.what;
        int reached = 0;
        m_Scene->GetRoot()->ForEachDescendant([&](Object*) { ++reached; });
        EXPECT_EQ(reached, kDeepChainLength + 3) << c.what;

        // The chain has no meshes, so its top goes on updating and resumes the whole chain, with
        // the quad hanging at its top; the stem and the twig stay.
        m_Scene->BuildStaticOctree(OctreeNode::kOctree, 2);
        std::vector<std::string> collected;
        for (const auto& record : m_Scene->GetOctreeManager().GetStaticObjects())
            collected.push_back(record->object->GetName());
        EXPECT_EQ(collected, (std::vector<std::string>{"Stem", "Twig"})) << c.what;
        EXPECT_FALSE(m_Scene->FindObject("Bud", kObjectTypeAny)->AreUpdatesSuspended()) << c.what;

        // The load's update and a frame's both reach the bottom: one unit along x per level.
        const Object* deepest = m_Scene->FindObject(c.deepest, kObjectTypeAny);
        ASSERT_NE(deepest, nullptr) << c.what;
        EXPECT_EQ(deepest->GetWorldPosition().x, float(kDeepChainLength)) << c.what;
        m_Scene->GetRoot()->GetLocalMatrix() = Translation(0, 5, 0);
        m_Scene->GetRoot()->GetWorldMatrix() = Translation(0, 5, 0);
        m_Scene->Update();
        EXPECT_EQ(deepest->GetWorldPosition(), D3DXVECTOR3(float(kDeepChainLength), 5, 0)) << c.what;

        m_Scene.reset();
        EXPECT_EQ(LivingObjectsNamed(c.deepest), 0) << c.what;
    }
}

// The second file reuses names the first registered: its objects of those names are refused
// and freed, the child built under one of them goes to the registered object of that name, a
// refused light is nobody's excluded light and a refused camera never becomes current.
TEST_F(SceneLoading, DuplicateNamesKeepTheFirstAndFreeTheOthers)
{
    ScenePack::Scene first;
    AddGeom(first, "Twin");
    AddLight(first, "Lamp");
    Load("first.qpk", first);

    ScenePack::Scene second;
    AddGeom(second, "Twin");
    AddGeom(second, "Kid", "Twin");
    AddLight(second, "Lamp", {"Kid"});
    *second.add_camera() = CameraMessage("Twin", Identity());
    CLogWatch log;
    Load("second.qpk", second);

    EXPECT_EQ(log.Text(), "ERROR: object \"Lamp\" already exists in the scene!\n"
                          "ERROR: object \"Twin\" already exists in the scene!\n"
                          "ERROR: object \"Twin\" already exists in the scene!\n");
    GeomObject* twin = m_Scene->FindGeomObject("Twin");
    ASSERT_NE(twin, nullptr);
    ASSERT_EQ(twin->GetChildCount(), 1);
    EXPECT_EQ(twin->GetChild(0)->GetName(), "Kid");
    EXPECT_EQ(LivingObjectsNamed("Twin"), 1);
    EXPECT_TRUE(m_Scene->FindGeomObject("Kid")->GetExcludedLights().empty());
    EXPECT_EQ(m_Scene->GetCurrentCamera(), nullptr);
    EXPECT_EQ(m_Scene->GetLights().size(), 1u);
    EXPECT_EQ(m_Scene->GetLightList()->GetLightCount(), 1);
    EXPECT_EQ(m_Scene->GetRoot()->GetChildCount(), 2); // Twin and Lamp of the first file
    EXPECT_EQ(m_Scene->GetRenderQueue().size(), 2u);
}

TEST_F(SceneLoading, TheEnvironmentsAmbientColourOverridesTheObjectsNotExcluded)
{
    struct CCase {
        const char* what;
        bool environment, ambient;
        D3DCOLOR sceneColour;
        bool plainOverride, excludedOverride;
    } cases[] = {
        {"environment with ambient", true, true, 0xFF80FF00, true, false},
        {"environment without ambient", true, false, 0, false, false},
        {"no environment", false, false, 0, false, false},
    };
    for (const CCase& c : cases) {
        m_Scene = std::make_unique<Scene>(&m_Device);
        ScenePack::Scene scene;
        AddGeom(scene, "Plain");
        AddGeom(scene, "Shy");
        if (c.environment) {
            ScenePack::Environment& environment = *scene.mutable_environment();
            environment.add_ambientexcludedobject("Shy");
            if (c.ambient) {
                ScenePack::Color& colour = *environment.mutable_ambient();
                colour.set_r(0.5f);
                colour.set_g(1.2f);
                colour.set_b(-0.1f);
                colour.set_a(0.2f); // the colour is always opaque
            }
        }
        Load(std::string(c.what) + ".qpk", scene);
        EXPECT_EQ(m_Scene->GetAmbientColour(), c.sceneColour) << c.what;
        EXPECT_EQ(m_Scene->FindGeomObject("Plain")->HasAmbient(), c.plainOverride) << c.what;
        if (c.plainOverride) {
            EXPECT_EQ(m_Scene->FindGeomObject("Plain")->GetAmbient(), c.sceneColour) << c.what;
        }
        EXPECT_EQ(m_Scene->FindGeomObject("Shy")->HasAmbient(), c.excludedOverride) << c.what;
    }
}

TEST_F(SceneLoading, EveryLightThatExcludesAnObjectIsInItsListInLoadOrder)
{
    ScenePack::Scene scene;
    AddLight(scene, "Zeta", {"Box"});
    AddLight(scene, "Alpha", {"Other", "Box"});
    AddLight(scene, "Mid");
    AddGeom(scene, "Box");
    AddGeom(scene, "Free");
    Load("excluded.qpk", scene);

    GeomObject* box = m_Scene->FindGeomObject("Box");
    ASSERT_TRUE(box->HasExcludedLights());
    ASSERT_EQ(box->GetExcludedLights().size(), 2u);
    EXPECT_EQ(box->GetExcludedLights()[0]->GetName(), "Zeta");
    EXPECT_EQ(box->GetExcludedLights()[1]->GetName(), "Alpha");
    EXPECT_FALSE(m_Scene->FindGeomObject("Free")->HasExcludedLights());
    // Registered lights are switched on, numbered in registration (name) order.
    for (Light* light : m_Scene->GetLights())
        EXPECT_TRUE(light->IsEnabled()) << light->GetName();
    EXPECT_EQ(m_Scene->FindLight("Alpha")->GetDeviceIndex(), 0);
    EXPECT_EQ(m_Scene->FindLight("Zeta")->GetDeviceIndex(), 2);
}

TEST_F(SceneLoading, NamesMakeBillboardsAndOccluders)
{
    ScenePack::Scene scene;
    for (const char* name : {"bb_Leaf", "bb2_Leaf", "bbxLeaf", "WallOccluder", "Occluder", "Occlude"})
        AddGeom(scene, name);
    Load("names.qpk", scene);

    struct CCase {
        const char* name;
        bool billboard, aboutZ, occluder;
    } cases[] = {
        {"bb_Leaf", true, true, false},     {"bb2_Leaf", true, false, false}, {"bbxLeaf", false, true, false},
        {"WallOccluder", false, true, true}, {"Occluder", false, true, true}, {"Occlude", false, true, false},
    };
    for (const CCase& c : cases) {
        GeomObject* object = m_Scene->FindGeomObject(c.name);
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_EQ(object->IsBillboard(), c.billboard) << c.name;
        EXPECT_EQ(object->IsBillboardAboutZ(), c.aboutZ) << c.name;
        EXPECT_EQ(object->IsVisible(), !c.occluder) << c.name;
        EXPECT_EQ(object->IsOcclusionTested(), !c.occluder) << c.name;
    }
    EXPECT_EQ(m_Scene->GetOccluders().GetQuads().size(), 2u);
    EXPECT_TRUE(m_Scene->GetOccluders().IsEnabled());
}

TEST_F(SceneLoading, LookupsByKindWalkOnInNameOrder)
{
    ScenePack::Scene scene;
    AddGeom(scene, "Camera01");
    AddGeom(scene, "Camera02 mount");
    *scene.add_camera() = CameraMessage("Camera03", Identity());
    AddLight(scene, "Camera04 light");
    Load("kinds.qpk", scene);

    EXPECT_EQ(m_Scene->FindCamera("Camera01"), m_Scene->FindObject("Camera03", kObjectTypeAny));
    EXPECT_EQ(m_Scene->FindCamera("Camera03")->GetName(), "Camera03");
    EXPECT_EQ(m_Scene->FindCamera("Camera04 light"), nullptr);
    EXPECT_EQ(m_Scene->FindCamera("Camera"), nullptr);
    EXPECT_EQ(m_Scene->FindLight("Camera01")->GetName(), "Camera04 light");
    EXPECT_EQ(m_Scene->FindGeomObject("Camera02 mount")->GetName(), "Camera02 mount");
    EXPECT_EQ(m_Scene->FindObject("Camera01", kObjectTypeAny)->GetType(), kObjectTypeGeometry);
}
