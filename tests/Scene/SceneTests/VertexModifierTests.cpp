// The vertex-level modifiers on geometry objects and the testing clock: smooth noise with
// distance weights, a paused clock, the camera-distance fade and the drift; and the jitter
// that keeps every vertex between its amplitudes. A mesh whose vertices all lie at one point
// stays still under both.
#include "SceneTestSupport.h"

#include "Engine/Scene/ObjectModifiers.h"
#include "Engine/Utils/Noise.h"

#include <cmath>

namespace {

// Applies the modifiers to objects that are never added to the scene, driving the global clock by
// hand one frame at a time.
class VertexModifiers : public SceneFixture {
protected:
    // The buffers keep the vertices in the test's order.
    void SetUp() override
    {
        SceneFixture::SetUp();
        Mesh::SetOptimizeMeshes(false);
    }
    void TearDown() override
    {
        // Restores the clock speed and clears the global camera, since tests point it at a Camera
        // on their own stack that is gone once the test ends.
        GetGlobalTimer()->SetSpeed(0.01f);
        g_pSceneCamera = nullptr;
        SceneFixture::TearDown();
    }

    std::unique_ptr<GeomObject> Object(const std::vector<CVertex>& vertices, const D3DXMATRIX& placement = Identity())
    {
        std::vector<uint16_t> indices;
        // One triangle per full group of three vertices, dropping a tail of one or two; six
        // vertices give 0, 1, 2 and 3, 4, 5.
        for (uint16_t i = 0; size_t(i) + 2 < vertices.size(); i += 3)
            indices.insert(indices.end(), {i, uint16_t(i + 1), uint16_t(i + 2)});
        auto object = std::make_unique<GeomObject>(GeomMessage("Noisy", {MeshMessage("", vertices, indices)}, placement),
                                                   m_Scene.get());
        // Updated once with the identity as parent before any modifier runs on it.
        object->Update(Identity());
        return object;
    }

    static void Frame(float delta)
    {
        // The speed set here is what these tests count as the frame's delta, so Frame(0.25f)
        // advances the noise phase by 0.25 times the phase speed.
        GetGlobalTimer()->SetSpeed(delta);
        GetGlobalTimer()->Update();
    }

    static std::vector<CVertex> Spread()
    {
        // Distances from the origin are 0, 2, root 2, 4, 3 and root 3, so vertex 3 at (4, 0, 0) is
        // the farthest and the weights divide by 4.
        return {{0, 0, 0, 0, 0, -1, 0, 0}, {2, 0, 0, 0, 0, -1, 0, 0}, {0, 1, 1, 0, 0, -1, 0, 0},
                {4, 0, 0, 0, 0, -1, 0, 0}, {0, 3, 0, 0, 0, -1, 0, 0}, {1, 1, 1, 0, 0, -1, 0, 0}};
    }
};

// What MaxNoiseModifier moves a rest position to.
D3DXVECTOR3 Displaced(const D3DXVECTOR3& o, float scale, const D3DXVECTOR3& offset, float t, const D3DXVECTOR3& strength,
                      float weight)
{
    // Each axis is pushed by noise sampled at the other two scaled coordinates and time t: for o =
    // (4, 0, 0), scale 1 and no offset, x moves by ImprovedNoise3(0, 0, t) times strength.x.
    const D3DXVECTOR3 s = o * scale + offset;
    const D3DXVECTOR3 d(ImprovedNoise3(s.y, s.z, t) * strength.x, ImprovedNoise3(s.x, s.z, t) * strength.y,
                        ImprovedNoise3(s.x, s.y, t) * strength.z);
    return o + d * weight;
}

} // namespace

TEST_F(VertexModifiers, NoiseMovesEveryVertexByItsWeight)
{
    const std::vector<CVertex> rest = Spread();
    struct CCase {
        const char* what;
        bool weights;
    } cases[] = {{"without weights every vertex moves fully", false}, {"weights grow with the square", true}};
    for (const CCase& c : cases) {
        std::unique_ptr<GeomObject> object = Object(rest);
        MaxNoiseModifier noise;
        const D3DXVECTOR3 strength(0.5f, 1.0f, 2.0f);
        // Scale 0.7, phase speed 2 and time offset 0.3; the last argument turns the distance
        // weights on or off.
        noise.SetParameters(0.7f, 2.0f, 0.3f, strength, c.weights);
        Frame(0.25f);
        noise.Apply(object.get());
        // The modifier moves the mesh to a dynamic buffer and leaves the new vertices to be
        // uploaded at the next draw.
        EXPECT_TRUE(object->GetMesh(0)->GetBufferUsage() & D3DUSAGE_DYNAMIC) << c.what;
        EXPECT_FALSE(object->GetMesh(0)->GetManagedVertexBuffer()->IsUploaded()) << "uploaded before the next draw";
        const std::vector<CVertex> moved = BufferVertices(*object->GetMesh(0));
        ASSERT_EQ(moved.size(), rest.size());
        const float t = 0.3f + 0.25f * 2.0f; // time offset + phase (frame delta × phase speed)
        for (size_t v = 0; v < rest.size(); ++v) {
            const D3DXVECTOR3 o(rest[v].x, rest[v].y, rest[v].z);
            const float distance = D3DXVec3Length(&o);
            // With weights a vertex's share is its distance over the largest, squared: distance 2
            // gives (2 / 4) squared = 0.25, the origin 0 and vertex 3 the full 1.
            const float weight = c.weights ? (distance / 4) * (distance / 4) : 1.0f;
            SCOPED_TRACE(c.what);
            ExpectVectorNear(Displaced(o, 0.7f, {0, 0, 0}, t, strength, weight),
                             D3DXVECTOR3(moved[v].x, moved[v].y, moved[v].z), 1e-5f);
            EXPECT_EQ(moved[v].u, rest[v].u) << "only the position is written";
        }
    }
}

TEST_F(VertexModifiers, APausedClockAndTheFarDistanceLeaveTheLastShape)
{
    std::unique_ptr<GeomObject> object = Object(Spread(), Translation(0, 0, 0));
    Camera camera("Eye");
    g_pSceneCamera = &camera;
    MaxNoiseModifier noise;
    noise.SetParameters(1, 1, 0, D3DXVECTOR3(1, 1, 1), false);
    // Full noise nearer than 10, none beyond 20, a fade between the two.
    noise.SetDistanceFade(true, 10, 20);

    Frame(0.1f);
    noise.Apply(object.get());
    const std::vector<CVertex> first = BufferVertices(*object->GetMesh(0));

    // The clock does not move: nothing changes.
    GetGlobalTimer()->SetSpeed(0);
    // At speed 0 and without a clock step the phase stays put, so this Apply writes the same bytes
    // again.
    noise.Apply(object.get());
    EXPECT_EQ(Bytes(BufferVertices(*object->GetMesh(0))), Bytes(first));

    // Beyond the far distance: the mesh keeps its last shape.
    camera.GetWorldMatrix() = Translation(0, 0, 25);
    // At 25 the camera is beyond the far distance, yet the clock still steps and the phase still
    // advances.
    Frame(0.1f);
    noise.Apply(object.get());
    EXPECT_EQ(Bytes(BufferVertices(*object->GetMesh(0))), Bytes(first));

    // Between near and far the noise fades: at 15 of 10 to 20, half of it. The phase went on
    // in the far frame (0.1 + 0.1 + 0.1).
    camera.GetWorldMatrix() = Translation(0, 0, 15);
    Frame(0.1f);
    noise.Apply(object.get());
    const std::vector<CVertex> faded = BufferVertices(*object->GetMesh(0));
    const D3DXVECTOR3 o(4, 0, 0);
    // Vertex 3 at (4, 0, 0) with weight (20 - 15) / (20 - 10) = 0.5 and phase 0.3 from three steps
    // of 0.1 at phase speed 1.
    ExpectVectorNear(Displaced(o, 1, {0, 0, 0}, 0.3f, D3DXVECTOR3(1, 1, 1), 0.5f),
                     D3DXVECTOR3(faded[3].x, faded[3].y, faded[3].z), 1e-5f);

    // Without a scene camera a fading modifier does nothing.
    g_pSceneCamera = nullptr;
    Frame(0.1f);
    noise.Apply(object.get());
    // The mesh keeps the faded shape rather than going back to rest.
    EXPECT_EQ(Bytes(BufferVertices(*object->GetMesh(0))), Bytes(faded));
}

TEST_F(VertexModifiers, DriftShiftsTheNoiseOncePerFrame)
{
    std::unique_ptr<GeomObject> object = Object(Spread());
    MaxNoiseModifier noise;
    // Phase speed 0 keeps the noise time at 0, so the only change between frames is the drift.
    noise.SetParameters(1, 0, 0, D3DXVECTOR3(1, 1, 1), false);
    noise.SetDrift(D3DXVECTOR3(0.5f, 0, 0), 0.2f);
    for (int frame = 1; frame <= 3; ++frame) {
        Frame(0.5f);
        noise.Apply(object.get());
    }
    const std::vector<CVertex> moved = BufferVertices(*object->GetMesh(0));
    // After three frames the sample point of vertex 1, (2, 0, 0), is shifted by (0.3, 0, 0).
    ExpectVectorNear(Displaced(D3DXVECTOR3(2, 0, 0), 1, {0.3f, 0, 0}, 0, D3DXVECTOR3(1, 1, 1), 1),
                     D3DXVECTOR3(moved[1].x, moved[1].y, moved[1].z), 1e-5f);
}

TEST_F(VertexModifiers, VerticesAtOnePointStayStill)
{
    // Every vertex at the mesh's and the object's origin: no outer vertex to weigh by.
    std::vector<CVertex> point(6, CVertex{0, 0, 0, 0, 0, -1, 0, 0});
    std::unique_ptr<GeomObject> object = Object(point);
    MaxNoiseModifier noise;
    // Distance weights on and strength 3, so any displacement would show; with every distance 0
    // there is no largest distance to divide by.
    noise.SetParameters(1, 1, 0, D3DXVECTOR3(3, 3, 3), true);
    VertexJitterModifier jitter;
    jitter.SetParameters(1, 1, 1, 0.001f, 0.01f);
    for (int frame = 0; frame < 5; ++frame) {
        Frame(0.1f);
        noise.Apply(object.get());
        jitter.Apply(object.get());
    }
    // Exact zeros: any non-zero or non-finite coordinate fails these checks.
    for (const CVertex& v : BufferVertices(*object->GetMesh(0))) {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
}

TEST_F(VertexModifiers, JitterKeepsVerticesBetweenTheirAmplitudes)
{
    const std::vector<CVertex> rest = Spread();
    std::unique_ptr<GeomObject> object = Object(rest);
    VertexJitterModifier jitter;
    // Amplitudes of 0.5 on x, 0 on y and 0.25 on z.
    jitter.SetParameters(0.5f, 0, 0.25f, 0.0005f, 0.002f); // y not enabled
    // Seeds std::rand so that a run of frames drawing from it repeats from run to run.
    std::srand(3);
    bool movedX = false;
    for (int frame = 0; frame < 200; ++frame) {
        Frame(0.05f);
        jitter.Apply(object.get());
        const std::vector<CVertex> now = BufferVertices(*object->GetMesh(0));
        for (size_t v = 0; v < rest.size(); ++v) {
            const D3DXVECTOR3 o(rest[v].x, rest[v].y, rest[v].z);
            // The bound scales with the vertex's distance over the largest, 4: vertex 3 may move
            // up to 0.5 on x and 0.25 on z, vertex 1 half of that, the origin not at all; 1e-4
            // absorbs float rounding.
            const float weight = D3DXVec3Length(&o) / 4; // distance from the object's origin over the largest
            EXPECT_LE(std::fabs(now[v].x - o.x), 0.5f * weight + 1e-4f) << v;
            EXPECT_EQ(now[v].y, o.y) << "a disabled axis stays";
            EXPECT_LE(std::fabs(now[v].z - o.z), 0.25f * weight + 1e-4f) << v;
            // Records that some vertex left its rest x by more than 0.05, so a modifier that moves
            // nothing cannot pass on the bounds checks alone.
            movedX |= std::fabs(now[v].x - o.x) > 0.05f;
        }
    }
    EXPECT_TRUE(movedX) << "the vertices do move";
    EXPECT_EQ(BufferVertices(*object->GetMesh(0))[0].x, 0.0f) << "the vertex at the origin has weight 0";
}

TEST_F(VertexModifiers, OnlyGeometryObjectsAreModified)
{
    Camera camera("Not geometry");
    MaxNoiseModifier noise;
    noise.SetParameters(1, 1, 0, D3DXVECTOR3(1, 1, 1), false);
    VertexJitterModifier jitter;
    jitter.SetParameters(1, 1, 1, 0.001f, 0.01f);
    Frame(0.1f);
    noise.Apply(&camera);
    jitter.Apply(&camera);
    // Tolerance 0: the camera's world matrix must stay exactly the identity.
    ExpectMatrixNear(Identity(), camera.GetWorldMatrix(), 0);
}
