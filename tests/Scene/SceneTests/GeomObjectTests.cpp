// Geometry objects: mesh-frame sampling, blending and events, render states and lights around
// a part's draw (excluded lights, the range test of omni materials), render-queue groups and
// keys, clones, recursive visibility, the screen rectangle and the debug drawing.
#include "SceneTestSupport.h"

#include "Engine/Scene/DebugOverlay.h"

#include <cmath>
#include <limits>

namespace {

// A scene fixture with helpers that build objects, lights and a camera straight into m_Scene, so
// each test sets up only the pieces it checks.
class GeomObjects : public SceneFixture {
protected:
    // A registered object of one quad per material name (the scene's default materials when
    // it has none of that name), at a place.
    GeomObject* AddQuads(const std::string& name, const std::vector<std::string>& materials,
                         const D3DXMATRIX& placement = Identity(), const std::string& parent = "")
    {
        std::vector<ScenePack::Mesh> parts;
        for (const std::string& material : materials)
            parts.push_back(MeshMessage(material, Quad(-1, -1, 1, 1, 0), kQuadIndices));
        auto* object = new GeomObject(GeomMessage(name, parts, placement, parent), m_Scene.get());
        // An empty or unknown parent name finds nothing, and then no parent is attached here.
        if (Object* parentObject = m_Scene->FindObject(parent, kObjectTypeAny))
            parentObject->AttachChild(object);
        // A failed registration is reported, but the object is still returned.
        EXPECT_TRUE(m_Scene->AddObject(object));
        return object;
    }

    Light* AddLight(const ScenePack::Light& message, const D3DXMATRIX& placement)
    {
        ScenePack::Light placed = message;
        *placed.mutable_object() = Properties(message.object().name(), {{0, placement}});
        auto* light = new Light(placed);
        EXPECT_TRUE(m_Scene->AddObject(light));
        return light;
    }

    // A camera at eye looking at target with +Z up, applied.
    void LookFrom(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up = {0, 0, 1})
    {
        m_Camera.SetAspectRatio(1);
        m_Camera.SetNearPlane(1);
        // A far plane of 1000 keeps every object in these tests in front of it.
        m_Camera.SetFarPlane(1000);
        m_Camera.GetWorldMatrix() = CameraWorld(eye, target, up);
        m_Camera.Apply(&m_Device);
    }

    Camera m_Camera{"Eye"};
};

// Two mesh frames of one quad: z = 0 at 0 ms and z = 1 at 1000 ms.
ScenePack::GeomObject MorphMessage()
{
    ScenePack::GeomObject message = GeomMessage("Morph", {MeshMessage("", Quad(0, 0, 1, 1, 0), kQuadIndices)});
    ScenePack::MeshFrame& second = *message.add_meshframe();
    second.set_time(1000);
    *second.add_mesh() = MeshMessage("", Quad(0, 0, 1, 1, 1), kQuadIndices);
    return message;
}

} // namespace

TEST_F(GeomObjects, MeshFrameClockFindsTheIntervalOfTheTime)
{
    // Each case holds key times in seconds, the play window, a loop count (-1 for endless),
    // whether used-up loops rewind, and the clock's advance. It also holds the interval index, the
    // fraction through that interval and the playing flag it expects.
    struct CCase {
        const char* what;
        std::vector<float> keys;
        float start, end;
        int loops;
        bool rewind;
        float clock;
        uint32_t index;
        float fraction;
        bool playing;
    } cases[] = {
        {"inside the first interval", {0, 1}, 0, 1, 1, false, 0.25f, 0, 0.25f, true},
        {"the loops used up hold the end", {0, 1}, 0, 1, 1, false, 1.5f, 0, 1.0f, false},
        {"the loops used up rewind", {0, 1}, 0, 1, 1, true, 1.5f, 0, 0.0f, false},
        {"endless loops wrap", {0, 1}, 0, 1, -1, false, 2.25f, 0, 0.25f, true},
        {"uneven keys", {0, 0.5f, 2}, 0, 2, -1, false, 1.0f, 1, 1.0f / 3, true},
        {"the walk downward", {0, 1.5f, 1.8f, 2}, 0, 2, -1, false, 1.4f, 0, 1.4f / 1.5f, true},
        {"two equal keys on the way", {0, 1, 1, 2}, 0, 2, -1, false, 1.0f, 1, 0.0f, true},
        {"first and last key equal", {1, 1}, 0, 2, -1, false, 1.0f, 0, 0.0f, true},
    };
    // Worked cases: keys 0, 0.5 and 2 sampled at 1 s fall in interval 1 at (1 - 0.5) / 1.5 = 1/3.
    // At 2.25 s, endless loops over 0 to 1 wrap to 0.25. Two equal keys at the sampled time give a
    // zero-length interval whose fraction is 0.
    for (const CCase& c : cases) {
        MeshFrameClock clock;
        for (float key : c.keys)
            clock.AddKeyTime(key);
        clock.Play(c.start, c.end, 0, 1, c.loops, c.rewind);
        AdvanceClock(c.clock);
        // Sentinel values show that Sample writes every output.
        uint32_t index = 99;
        float fraction = -1, time = -1;
        clock.Sample(index, fraction, time);
        EXPECT_EQ(index, c.index) << c.what;
        EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.what;
        EXPECT_EQ(clock.IsPlaying(), c.playing) << c.what;
        // Winding the clock back by the same amount starts each case from the same time.
        AdvanceClock(-c.clock);
    }

    // Fewer than two keys never play.
    MeshFrameClock single;
    // A single key makes no interval, so Play refuses it even with endless loops.
    single.AddKeyTime(0);
    single.Play(0, 1, 0, 1, -1, false);
    EXPECT_FALSE(single.IsPlaying());
}

TEST_F(GeomObjects, MeshFramesBlendIntoTheVertexBuffer)
{
    GeomObject morph(MorphMessage(), m_Scene.get());
    EXPECT_EQ(morph.GetMeshFrameCount(), 2u);
    EXPECT_EQ(morph.GetFirstMeshFrameTime(), 0u);
    EXPECT_EQ(morph.GetLastMeshFrameTime(), 1000u);

    morph.PlayMeshAnimation(0, 1000, 0, 1, -1, false);
    ASSERT_TRUE(morph.IsMeshAnimationPlaying());
    // The blended vertices are written into the mesh's buffer, which is dynamic while a mesh
    // animation plays.
    EXPECT_TRUE(morph.GetMesh(0)->GetBufferUsage() & D3DUSAGE_DYNAMIC);
    AdvanceClock(0.25f);
    // A quarter of the way from 0 ms to 1000 ms blends every vertex to z = 0.25 and reports a
    // progress of 0.25.
    morph.AdvanceFrameAnimation();
    for (const CVertex& vertex : BufferVertices(*morph.GetMesh(0)))
        EXPECT_NEAR(vertex.z, 0.25f, 1e-5f);
    EXPECT_NEAR(morph.GetMeshAnimationProgress(), 0.25f, 1e-5f);

    // One frame has no key times: nothing plays, nothing is sampled.
    GeomObject still(GeomMessage("Still", {MeshMessage("", Quad(0, 0, 1, 1), kQuadIndices)}), m_Scene.get());
    still.PlayMeshAnimation(0, 1000, 0, 1, -1, false);
    EXPECT_FALSE(still.IsMeshAnimationPlaying());
    EXPECT_EQ(still.GetCurrentMeshFrameTime(), 0u);
}

TEST_F(GeomObjects, MeshAnimationEventsFireWhenTheTimePassesThem)
{
    GeomObject morph(MorphMessage(), m_Scene.get());
    std::vector<int32_t> fired;
    // Events at 0 s and 0.5 s carry 0 and 5, ten times their time.
    for (float time : {0.0f, 0.5f})
        morph.AddMeshAnimationEvent(time, [&](int32_t value, GeomObject*, float) { fired.push_back(value); },
                                    int32_t(time * 10));
    morph.PlayMeshAnimation(0, 1000, 0, 1, -1, false);
    // The clock goes to 0.3, 0.6, then 1.1 s. The first step passes no event, and the start itself
    // fires nothing. The second passes 0.5 and fires 5. The third wraps the endless 1-second loop
    // to 0.1, passing 0 and firing 0.
    const std::pair<float, std::vector<int32_t>> steps[] = {{0.3f, {}}, {0.3f, {5}}, {0.5f, {0}}};
    for (const auto& [step, expected] : steps) {
        fired.clear();
        AdvanceClock(step);
        morph.AdvanceFrameAnimation();
        EXPECT_EQ(fired, expected) << "after " << step;
    }
}

TEST_F(GeomObjects, ExcludedLightsAreSwitchedOffAroundTheDrawOnly)
{
    GeomObject* box = AddQuads("Box", {""});
    Light* lamp = AddLight(PointLight("Lamp", 1, 1, 1), Identity());
    Light* late = AddLight(PointLight("Late", 1, 1, 1), Identity());
    Light* off = AddLight(PointLight("Off", 1, 1, 1), Identity());
    // Off is disabled, so it is left out of the returned set.
    off->Disable();
    m_Scene->GetLightList()->Renumber();
    m_Scene->GetLightList()->Apply();
    late->SetDeviceIndex(9); // past the device's slots: never switched
    for (Light* light : {lamp, late, off})
        box->AddExcludedLight(light);
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    const int enabledBefore = states->GetEnabledLightCount();

    GeomObject::LightSet lights;
    // Only Lamp is switched off on the device. The set names Lamp and Late, yet the enabled count
    // drops by one, because Late's index 9 has no slot.
    box->DisableExcludedLights(lights);
    EXPECT_EQ(lights, (GeomObject::LightSet{lamp, late}));
    EXPECT_FALSE(states->IsLightEnabled(DWORD(lamp->GetDeviceIndex())));
    EXPECT_EQ(states->GetEnabledLightCount(), enabledBefore - 1);
    // Lamp is turned back on, so the full draw below starts from the same device state.
    lamp->SetDeviceLightEnabled(true);

    // The whole draw: states and lights as they were afterwards.
    box->SetFogColor(0xFF123456);
    // The object's own fog colour and texture factor differ from the zeros put on the device, so
    // any value left behind after the draw would show.
    box->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF654321);
    states->SetRenderState(D3DRS_FOGCOLOR, 0);
    states->SetRenderState(D3DRS_TEXTUREFACTOR, 0);
    LookFrom({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    Real()->BeginScene();
    box->DrawPart(&m_Device, 0);
    Real()->EndScene();
    // DrawPart leaves the drawn object as the current one.
    EXPECT_EQ(GetCurrentObject(), box);
    EXPECT_TRUE(states->IsLightEnabled(DWORD(lamp->GetDeviceIndex())));
    // After the draw the excluded Lamp is on again and the enabled count is back to where it was.
    EXPECT_EQ(states->GetEnabledLightCount(), enabledBefore);
    for (D3DRENDERSTATETYPE state : {D3DRS_FOGCOLOR, D3DRS_TEXTUREFACTOR}) {
        DWORD value = 1;
        Real()->GetRenderState(state, &value);
        EXPECT_EQ(value, 0u) << state;
    }
    // Inside a scope of its own the object's states reach the device.
    states->PushStates();
    // Pushed first so that PopStates afterwards can put the zeros back.
    box->ApplyRenderStates(states);
    DWORD fog = 0, factor = 0;
    Real()->GetRenderState(D3DRS_FOGCOLOR, &fog);
    Real()->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    EXPECT_EQ(fog, 0xFF123456u);
    EXPECT_EQ(factor, 0xFF654321u);
    states->PopStates();
}

// Omni materials draw one pass set per light, so lights whose range cannot reach the object
// are switched off for it; a directional light reaches everything.
TEST_F(GeomObjects, LightsOutOfRangeOfAnOmniObjectAreSwitchedOffForIt)
{
    // Both effects accept any condition, and the material's two patterns pick them by name, which
    // makes the material omni once Update runs.
    WriteEffect("ambient.xml", EffectText("AmbientFlat", Condition({}), TechniqueText("Ambient", {""})));
    WriteEffect("omni.xml", EffectText("OmniFlat", Condition({}), TechniqueText("OmniPass", {""})));
    auto* omni = new Material;
    omni->SetName("Omni");
    omni->SetEffectPattern("Omni.*");
    omni->SetAmbientEffectPattern("Ambient.*");
    m_Scene->SetMaterial("Omni", omni);
    omni->Update();
    ASSERT_TRUE(omni->IsOmni());
    auto* plain = new Material;
    plain->SetName("Plain");
    m_Scene->SetMaterial("Plain", plain);

    GeomObject* ball = AddQuads("Ball", {"Omni"}, Translation(0, 0, 0));
    GeomObject* mixed = AddQuads("Mixed", {"Omni", "Plain"});
    // Nearby has no range set and sits 5 units away. Far has range 10 at 100 units, so it cannot
    // reach the ball at the origin. The sun is directional, so its place does not matter.
    Light* nearby = AddLight(PointLight("Nearby", 1, 1, 1), Translation(5, 0, 0));
    ScenePack::Light distantMessage = PointLight("Far", 1, 1, 1);
    distantMessage.set_range(10);
    Light* distantLight = AddLight(distantMessage, Translation(100, 0, 0));
    ScenePack::Light sunMessage = PointLight("Sun", 1, 1, 1);
    sunMessage.set_type(ScenePack::Light::DIRECTIONAL);
    Light* sun = AddLight(sunMessage, Translation(100, 0, 0));
    // World matrices are brought up to date before the range test reads light and object
    // positions.
    m_Scene->GetRoot()->UpdateHierarchy();
    m_Scene->GetLightList()->Apply();

    GeomObject::LightSet lights;
    ball->DisableExcludedLights(lights);
    // Only the light out of range is switched off, and it is turned back on afterwards.
    EXPECT_EQ(lights, GeomObject::LightSet{distantLight});
    DeviceStateManager* states = DeviceStateManager::GetInstance();
    EXPECT_FALSE(states->IsLightEnabled(DWORD(distantLight->GetDeviceIndex())));
    for (Light* reaching : {nearby, sun})
        EXPECT_TRUE(states->IsLightEnabled(DWORD(reaching->GetDeviceIndex()))) << reaching->GetName();
    distantLight->SetDeviceLightEnabled(true);

    GeomObject::LightSet none;
    mixed->DisableExcludedLights(none); // a part that is not omni: no range test
    // With the range test off, even the ball switches nothing off.
    ball->SetLightRangeTest(false);
    ball->DisableExcludedLights(none);
    EXPECT_TRUE(none.empty());
}

TEST_F(GeomObjects, PartsGroupByVertexBufferAndKeyByCameraDistance)
{
    // Eye at (0, -10, 0): the object at the origin is 10 away and the one at y = 10 is 20 away.
    LookFrom({0, -10, 0}, {0, 0, 0});
    GeomObject* first = AddQuads("First", {"", "", "", ""});
    GeomObject* second = AddQuads("Second", {""}, Translation(0, 10, 0));
    m_Scene->GetRoot()->UpdateHierarchy();
    for (unsigned i = 0; i < 4; ++i)
        first->GetPart(i)->Prepare();
    second->GetPart(0)->Prepare();

    // Small parts of one vertex format share a pooled buffer, so one group.
    ASSERT_EQ(first->GetMesh(0)->GetVertexBuffer(), second->GetMesh(0)->GetVertexBuffer());
    const int32_t group = first->GetPart(0)->GetSortGroup();
    EXPECT_GE(group, kSortGroupOpaque);
    EXPECT_LT(group, kSortGroupTransparent);
    EXPECT_EQ(second->GetPart(0)->GetSortGroup(), group);
    // Each part after the first adds 1e-4 (9.9999997e-5 as a float) to the object's distance. Part
    // 3 therefore keys at 10 + 3 × 1e-4, and the parts of one object keep their order.
    EXPECT_FLOAT_EQ(first->GetPart(3)->GetSortKey(), 10 + 3 * 9.9999997e-5f);
    EXPECT_FLOAT_EQ(second->GetPart(0)->GetSortKey(), 20);

    // Another vertex format, another buffer, another group; a fixed group stays.
    ScenePack::Mesh other = MeshMessage("", D3DFVF_XYZ, 3, std::string(36, '\0'), {0, 1, 2});
    auto* odd = new GeomObject(GeomMessage("Odd", {other, other}), m_Scene.get());
    ASSERT_TRUE(m_Scene->AddObject(odd));
    odd->GetPart(0)->Prepare();
    EXPECT_NE(odd->GetPart(0)->GetSortGroup(), group);
    // A group set before Prepare is kept rather than replaced by the buffer's group.
    odd->GetPart(1)->SetSortGroup(7);
    odd->GetPart(1)->Prepare();
    EXPECT_EQ(odd->GetPart(1)->GetSortGroup(), 7);

    // A transparent part: after every opaque group, its key negated; a NaN distance counts 0.
    GeomObject* glass = AddQuads("Glass", {"", ""}, Translation(0, 5, 0));
    glass->GetMesh(1)->SetTransparent(true);
    m_Scene->GetRoot()->UpdateHierarchy();
    GeomObjectPart part(glass, 1);
    part.Prepare();
    EXPECT_EQ(part.GetSortGroup(), kSortGroupTransparent);
    // Glass at y = 5 is 15 from the eye, and part 1 adds 1e-4. The sum is negated, so that in
    // ascending order farther transparent parts come first.
    EXPECT_FLOAT_EQ(part.GetSortKey(), -(15 + 9.9999997e-5f));
    // A NaN in the world translation makes the distance NaN, which counts as 0 and leaves only
    // part 1's -1e-4.
    glass->GetWorldMatrix()._41 = std::numeric_limits<float>::quiet_NaN();
    part.Prepare();
    EXPECT_FLOAT_EQ(part.GetSortKey(), -9.9999997e-5f);
}

TEST_F(GeomObjects, TheQueueOrderIsByGroupThenKey)
{
    // A bare queue entry whose group and key are set directly, so RenderQueueLess is tested
    // without any geometry.
    struct CPart : RenderQueueObjectPart {
        CPart(int32_t group, float key)
        {
            m_SortGroup = group;
            m_SortKey = key;
        }
        void Draw() override {}
        void Prepare() override {}
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct CCase {
        CPart a, b;
        bool aFirst, bFirst;
    } cases[] = {
        {{100000, 50}, {100001, 1}, true, false},  // group before key
        {{100000, 1}, {100000, 2}, true, false},   // nearer first
        {{200000, -9}, {200000, -1}, true, false}, // transparent: farther first
        {{100000, nan}, {100000, 2}, false, false},
        {{100000, 3}, {100000, 3}, false, false},
        {{100000, nan}, {100001, 2}, true, false}, // groups still order
    };
    // With a NaN key or equal keys in one group, neither part comes first, so the order is strict
    // and NaN never compares less. Different groups still order parts whatever their keys.
    for (const CCase& c : cases) {
        EXPECT_EQ(RenderQueueLess(&c.a, &c.b), c.aFirst) << c.a.GetSortGroup() << " " << c.a.GetSortKey();
        EXPECT_EQ(RenderQueueLess(&c.b, &c.a), c.bFirst) << c.a.GetSortGroup() << " " << c.a.GetSortKey();
    }
}

TEST_F(GeomObjects, ClonesTakeTheSuffixForThemselvesTheirMaterialsAndTheirChildren)
{
    auto* clay = new Material;
    clay->SetName("Clay");
    m_Scene->SetMaterial("Clay", clay);
    AddQuads("Shelf", {});
    GeomObject* vase = AddQuads("Vase", {"Clay"}, Translation(1, 2, 3), "Shelf");
    AddQuads("Flower", {"Clay"}, Identity(), "Vase");

    // With these flags a null parent keeps the original's parent, Shelf. The copy, its child
    // Flower and their material Clay all take the suffix, while the vertex buffer is shared.
    GeomObject* copy = vase->Clone("_2", m_Scene.get(), nullptr, true, false, true, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(m_Scene->FindGeomObject("Vase_2"), copy);
    EXPECT_EQ(copy->GetParent(), m_Scene->FindObject("Shelf", kObjectTypeAny));
    // The local placement is copied: z = 3 from Translation(1, 2, 3).
    EXPECT_EQ(copy->GetLocalMatrix()._43, 3);
    Material* clay2 = m_Scene->FindMaterial("Clay_2");
    ASSERT_NE(clay2, nullptr);
    EXPECT_NE(clay2, clay);
    EXPECT_EQ(copy->GetMesh(0)->GetMaterial(), clay2);
    EXPECT_EQ(copy->GetMesh(0)->GetOwner(), copy);
    EXPECT_EQ(copy->GetMesh(0)->GetManagedVertexBuffer(), vase->GetMesh(0)->GetManagedVertexBuffer());
    ASSERT_EQ(copy->GetChildCount(), 1);
    EXPECT_EQ(copy->GetChild(0), m_Scene->FindGeomObject("Flower_2"));
    EXPECT_EQ(m_Scene->FindGeomObject("Flower_2")->GetMesh(0)->GetMaterial(), clay2);

    // A deep copy has vertex bytes of its own.
    GeomObject* deep = vase->Clone("_deep", m_Scene.get(), m_Scene->GetRoot(), false, true, true, false);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->GetParent(), m_Scene->GetRoot());
    EXPECT_NE(deep->GetMesh(0)->GetManagedVertexBuffer(), vase->GetMesh(0)->GetManagedVertexBuffer());
    EXPECT_EQ(deep->GetMesh(0)->GetMaterial(), clay);

    // The name taken: refused, freed, nothing registered twice.
    CLogWatch log;
    // Vase_2 already exists, so the clone is refused with the logged error. Shelf still holds only
    // Vase and Vase_2, because the deep copy sits under the root.
    EXPECT_EQ(vase->Clone("_2", m_Scene.get(), nullptr, true, false, true, false), nullptr);
    EXPECT_EQ(log.Text(), "ERROR: object \"Vase_2\" already exists in the scene!\n");
    EXPECT_EQ(m_Scene->FindObject("Shelf", kObjectTypeAny)->GetChildCount(), 2);
}

// A light or a plain object below stops the walk on its branch: the geometry under it, however
// deep, keeps its flag.
TEST_F(GeomObjects, RecursiveVisibilityReachesGeometryBelowGeometryOnly)
{
    GeomObject* top = AddQuads("Top", {""});
    GeomObject* child = AddQuads("Child", {""}, Identity(), "Top");
    GeomObject* grandchild = AddQuads("Grandchild", {""}, Identity(), "Child");
    AddLight(PointLight("Lamp", 1, 1, 1), Identity());
    // Lamp is moved under Top, so Under lamp ends up below a light.
    top->AttachChild(m_Scene->FindObject("Lamp", kObjectTypeAny));
    GeomObject* underLamp = AddQuads("Under lamp", {""}, Identity(), "Lamp");
    auto* pivot = new Object("Pivot");
    ASSERT_TRUE(m_Scene->AddObject(pivot));
    child->AttachChild(pivot);
    GeomObject* underPivot = AddQuads("Under pivot", {""}, Identity(), "Pivot");
    GeomObject* belowThat = AddQuads("Below that", {""}, Identity(), "Under pivot");

    // Hidden recursively from Top: Child and Grandchild follow. The walk stops at Lamp and at
    // Pivot, so the three objects under them stay visible.
    top->SetVisible(false, true);
    for (GeomObject* hidden : {top, child, grandchild})
        EXPECT_FALSE(hidden->IsVisible()) << hidden->GetName();
    for (GeomObject* kept : {underLamp, underPivot, belowThat})
        EXPECT_TRUE(kept->IsVisible()) << kept->GetName();
    // Shown without recursion: only Child changes, and Grandchild stays hidden.
    child->SetVisible(true, false);
    EXPECT_FALSE(grandchild->IsVisible());
}

// Hidden and shown again from the top, every link of a chain too deep for a recursive walk.
TEST_F(GeomObjects, RecursiveVisibilityReachesTheBottomOfADeepChain)
{
    ScenePack::Scene pack;
    *pack.add_geomobject() = GeomMessage("Top", {});
    // kDeepChainLength links are added under Top; each link is checked, and the last one is also
    // found by name.
    AddChain(pack, kDeepChainLength, "Top");
    WritePack("deep-chain.qpk", pack);
    m_Scene->LoadScene("deep-chain.qpk", nullptr);
    Object* found = m_Scene->FindObject("Top", kObjectTypeAny);
    ASSERT_TRUE(found && found->GetType() == kObjectTypeGeometry);
    auto* top = static_cast<GeomObject*>(found);

    // Hides and then shows, each time counting descendants that don't match the flag.
    // ForEachDescendant must visit exactly kDeepChainLength links.
    for (bool visible : {false, true}) {
        top->SetVisible(visible, true);
        int links = 0, otherwise = 0;
        top->ForEachDescendant([&](Object* link) {
            ++links;
            otherwise += link->IsVisible() != visible ? 1 : 0;
        });
        EXPECT_EQ(top->IsVisible(), visible);
        EXPECT_EQ(links, kDeepChainLength);
        EXPECT_EQ(otherwise, 0) << "visible " << visible;
        EXPECT_EQ(m_Scene->FindObject(ChainLinkName(kDeepChainLength - 1), kObjectTypeAny)->IsVisible(), visible);
    }
}

TEST_F(GeomObjects, ScreenRectangleCoversWhatIsInView)
{
    // Eye at z = -10 looking at the origin with +Y up. The quad at the origin centres its
    // rectangle on (128, 128), so the min and max of each axis add up to 256.
    LookFrom({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    GeomObject* box = AddQuads("Box", {""});
    m_Scene->GetRoot()->UpdateHierarchy();
    float minX, minY, maxX, maxY;
    box->GetScreenRect(&m_Camera, minX, minY, maxX, maxY);
    EXPECT_NEAR(minX + maxX, 256, 0.5f);
    EXPECT_NEAR(minY + maxY, 256, 0.5f);
    EXPECT_GT(maxX - minX, 10);
    EXPECT_GT(maxY - minY, 10);

    // Partly out of the view: cut at the viewport's edge.
    box->GetLocalMatrix() = Translation(-10, 0, 0); // this camera sees +X to the left
    // Moved 10 units, the rectangle runs past the right edge: maxX is cut to 256 while minX stays
    // right of centre.
    m_Scene->GetRoot()->UpdateHierarchy();
    box->GetScreenRect(&m_Camera, minX, minY, maxX, maxY);
    EXPECT_FLOAT_EQ(maxX, 256);
    EXPECT_GT(minX, 128);

    // Behind the camera: nothing.
    box->GetLocalMatrix() = Translation(0, 0, -20);
    m_Scene->GetRoot()->UpdateHierarchy();
    box->GetScreenRect(&m_Camera, minX, minY, maxX, maxY);
    // Nothing projects in front of the eye, so the rectangle keeps its starting values. The
    // minimums stay FLT_MAX and the maximums FLT_MIN, an empty rectangle with min above max.
    EXPECT_EQ(minX, 3.4028235e38f);
    EXPECT_EQ(minY, 3.4028235e38f);
    EXPECT_EQ(maxX, 1.1754944e-38f);
    EXPECT_EQ(maxY, 1.1754944e-38f);
}

TEST_F(GeomObjects, DebugDrawingShowsAxesBoundsAndTheName)
{
    // A recording overlay: lines keep only their colour, and texts their place, words and colour.
    // Text measures 10 pixels a character, and a line is 12 high.
    struct COverlay : IDebugOverlay {
        void AddLine(const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXCOLOR& colour) override
        {
            lines.push_back(colour);
        }
        void AddText(float x, float y, const std::string& text, const D3DXCOLOR& colour, bool) override
        {
            texts.push_back({x, y, text, colour});
        }
        int GetTextWidth(const std::string& text) override { return 10 * int(text.size()); }
        int GetLineHeight() override { return 12; }
        struct CText {
            float x, y;
            std::string text;
            D3DXCOLOR colour;
        };
        std::vector<D3DXCOLOR> lines;
        std::vector<CText> texts;
    } overlay;
    // Installed for these draws and removed again before it goes out of scope.
    SetDebugOverlay(&overlay);
    LookFrom({0, -10, 0}, {0, 0, 0});
    GeomObject* box = AddQuads("Box", {""});
    GeomObject* aside = AddQuads("Aside", {""}, Translation(30, 0, 0));
    m_Scene->GetRoot()->UpdateHierarchy();
    box->ShowDebugInfo();
    aside->ShowDebugInfo();
    aside->SetVisible(false, false); // hidden objects still show their debug drawing
    Real()->BeginScene();
    box->DrawPart(&m_Device, 0);
    aside->DrawPart(&m_Device, 0);
    Real()->EndScene();
    SetDebugOverlay(nullptr);

    auto count = [&](const D3DXCOLOR& colour) { return std::count(overlay.lines.begin(), overlay.lines.end(), colour); };
    // Each box is outlined by 12 white edges, and both objects are counted even though Aside is
    // hidden.
    EXPECT_EQ(count(D3DXCOLOR(1, 1, 1, 1)), 2 * 12); // the edges of both boxes
    EXPECT_GE(count(D3DXCOLOR(0, 1, 0, 1)), 2);       // axes
    EXPECT_GE(count(D3DXCOLOR(0, 0, 1, 1)), 2);
    ASSERT_EQ(overlay.texts.size(), 2u);
    EXPECT_EQ(overlay.texts[0].text, "Box");
    EXPECT_EQ(overlay.texts[0].colour, D3DXCOLOR(1, 1, 1, 1));
    EXPECT_NEAR(overlay.texts[0].x, 128, 1);
    // Off the right edge: at the edge, right-aligned, light red.
    EXPECT_EQ(overlay.texts[1].text, "Aside");
    EXPECT_EQ(overlay.texts[1].colour, D3DXCOLOR(1, 0.7f, 0.7f, 1));
    // Aside is 30 units to the right and off screen, so its name is placed at the right edge less
    // its width: 256 - 5 × 10 = 206.
    EXPECT_EQ(overlay.texts[1].x, 256 - 50);
    box->HideDebugInfo();
    // Hiding clears every debug flag.
    EXPECT_EQ(box->GetDebugDrawFlags(), 0u);
}

TEST_F(GeomObjects, InformationCountsEveryPartAndLastsAsLongAsTheObject)
{
    const size_t before = CObjectInformation::GetRegisteredObjects().size();
    {
        GeomObject pair(GeomMessage("Pair", {MeshMessage("", Quad(0, 0, 1, 1), kQuadIndices),
                                             MeshMessage("", Quad(0, 0, 1, 1), kQuadIndices)}),
                        m_Scene.get());
        // Two quads, each of four vertices and two triangles: 8 vertices and 4 faces.
        EXPECT_EQ(pair.GetVertexCount(), 8u);
        EXPECT_EQ(pair.GetFaceCount(), 4u);
        // Constructing the object registers it at the end of the list, and leaving the scope
        // unregisters it.
        EXPECT_EQ(CObjectInformation::GetRegisteredObjects().size(), before + 1);
        EXPECT_EQ(CObjectInformation::GetRegisteredObjects().back(), &pair);
        EXPECT_EQ(pair.GetInformationName(), "Pair");
    }
    EXPECT_EQ(CObjectInformation::GetRegisteredObjects().size(), before);
}
