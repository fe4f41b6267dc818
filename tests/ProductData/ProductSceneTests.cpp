// The product's scene pack: the items the product finds by name, materials that meet its two
// glass and gold effects, meshes the engine can draw, and a layout sized to the hearts'
// motion and to the refraction's projection.
#include "ProductDataSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// What the product does to the hearts (its shipped tuning values): the noise moves each heart
// by up to its strength along each axis and turns it in its own frame by up to 0.3 rad about
// X and Y (and 0.5 about Z, which the bound below covers with any turn).
struct CHeartMotion {
    const char* heart;
    float reachX, reachY, reachZ;
};
constexpr CHeartMotion kHeartMotion[] = {{"Heart_01", 32, 31, 28}, {"Heart_02", 36, 30, 30}};
constexpr float kNoiseTilt = 0.3f;
// One copy of the rose picture spans this much of Camera01's starting view.
constexpr float kRefractionSpan = 1600;

float Length(const D3DXVECTOR3& v) { return D3DXVec3Length(&v); }

D3DXVECTOR3 Transformed(const D3DXVECTOR3& p, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &m);
    return out;
}

TEST(ProductScene, HoldsTheItemsTheProductFindsByName)
{
    const ScenePack::Scene& scene = ProductScene();
    ASSERT_GT(scene.geomobject_size(), 0) << "the pack did not parse completely";

    struct CCase {
        const char* name;
        const char* parent;
        bool meshes;
    };
    const CCase cases[] = {
        {"Heart_01", "", false},          {"Heart_02", "", false},
        {"Heart_red01", "Heart_01", true}, {"Heart_red02", "Heart_02", true},
        {"Heart_gold01", "Heart_01", true}, {"Heart_gold02", "Heart_02", true},
        {"Goldwire01", "Heart_01", true},  {"Goldwire02", "Heart_02", true},
        {"Rosescreen01", "", true},        {"Dummy_meter01", "", false},
        {"Dummy_meter02", "", false},
    };
    for (const CCase& c : cases) {
        const ScenePack::GeomObject* object = FindGeometry(c.name);
        ASSERT_TRUE(object) << c.name;
        EXPECT_EQ(object->object().parentname(), c.parent) << c.name;
        EXPECT_EQ(object->meshframe_size() > 0, c.meshes) << c.name;
    }

    // The product's own patterns, matched against whole names as it matches them.
    EXPECT_EQ(GeometryMatching("Heart_red.."), (std::vector<std::string>{"Heart_red01", "Heart_red02"}));
    std::vector<std::string> gold = GeometryMatching("(Heart_gold..)|(Goldwire..)");
    std::sort(gold.begin(), gold.end());
    EXPECT_EQ(gold, (std::vector<std::string>{"Goldwire01", "Goldwire02", "Heart_gold01", "Heart_gold02"}));

    ASSERT_TRUE(FindSceneCamera("Camera01"));
    EXPECT_GE(scene.camera_size(), 2);
    EXPECT_EQ(scene.light_size(), 0);

    // The sound takes the distance of the two markers as one metre.
    const D3DXVECTOR3 meter = MatrixTranslation(WorldMatrix("Dummy_meter02")) -
                              MatrixTranslation(WorldMatrix("Dummy_meter01"));
    EXPECT_NEAR(Length(meter), 1000.0f, 0.01f);
}

// Glass and gold take only a "Diffuse" tint from the pack; with the environment, projection
// and specular slots the product adds they meet exactly the glass effect's conditions and,
// without the projection, the gold effect's.
TEST(ProductScene, GlassAndGoldHaveTheirOwnDiffuseOnlyMaterials)
{
    std::set<std::string> images;
    for (const ScenePack::TextureImage& image : ProductScene().textureimage())
        images.insert(image.name());

    auto materialsOf = [&](const char* pattern) -> std::set<std::string> {
        std::set<std::string> names;
        for (const std::string& object : GeometryMatching(pattern))
            for (const CPlacedMesh& placed : MeshesUnder(object)) {
                if (placed.object != object)
                    continue;
                const ScenePack::Material* material = FindMaterial(placed.mesh->materialname());
                if (!material) {
                    ADD_FAILURE() << object << " uses a material the pack does not hold";
                    continue;
                }
                names.insert(material->name());
                const bool onlyDiffuse = material->texturemap_size() == 1 &&
                                         material->texturemap(0).typename_() == "Diffuse" &&
                                         material->texturemap(0).texture_size() > 0;
                EXPECT_TRUE(onlyDiffuse) << material->name();
                if (onlyDiffuse) {
                    EXPECT_TRUE(images.count(material->texturemap(0).texture(0))) << material->name();
                }
            }
        return names;
    };
    const std::set<std::string> glass = materialsOf("Heart_red..");
    const std::set<std::string> gold = materialsOf("(Heart_gold..)|(Goldwire..)");
    EXPECT_FALSE(glass.empty());
    EXPECT_FALSE(gold.empty());
    for (const std::string& name : glass)
        EXPECT_FALSE(gold.count(name)) << name << " is both glass and gold";

    // The rose picture the refraction projects is the first texture of "Rosescreen 01".
    const ScenePack::Material* roses = FindMaterial("Rosescreen 01");
    ASSERT_TRUE(roses);
    ASSERT_EQ(roses->texturemap_size(), 1);
    EXPECT_EQ(roses->texturemap(0).typename_(), "Diffuse");
    const std::string picture = roses->texturemap(0).texture(0);
    EXPECT_TRUE(images.count(picture)) << picture;
}

// Every mesh is one the engine draws as it stands: the shipped vertex layout, sizes that
// agree, 16-bit indices, unit normals, and triangles that wind clockwise seen from the side
// their normals face (the materials cull counter-clockwise triangles).
TEST(ProductScene, MeshesAreDrawableAndFaceOutward)
{
    for (const ScenePack::GeomObject& object : ProductScene().geomobject()) {
        const std::string& name = object.object().name();
        for (const ScenePack::MeshFrame& frame : object.meshframe())
            for (const ScenePack::Mesh& mesh : frame.mesh()) {
                EXPECT_EQ(mesh.vertexformat(), int(kSceneVertexFormat)) << name;
                ASSERT_TRUE(ScenePack::MeshSizesAgree(mesh, sizeof(CSceneVertex))) << name;
                EXPECT_LE(mesh.numvertices(), 65535) << name;
                const CSceneVertex* vertices = Vertices(mesh);
                const uint16_t* indices = Indices(mesh);
                float worstNormal = 0;
                for (int i = 0; i < mesh.numvertices(); ++i)
                    worstNormal = std::max(worstNormal, std::fabs(Length(vertices[i].normal) - 1));
                EXPECT_LT(worstNormal, 1e-3f) << name;

                int inward = 0;
                const int triangles = mesh.numindices() / 3;
                for (int t = 0; t < triangles; ++t) {
                    const CSceneVertex& a = vertices[indices[3 * t]];
                    const CSceneVertex& b = vertices[indices[3 * t + 1]];
                    const CSceneVertex& c = vertices[indices[3 * t + 2]];
                    D3DXVECTOR3 ab = b.position - a.position, ac = c.position - a.position, cross;
                    D3DXVec3Cross(&cross, &ab, &ac);
                    const D3DXVECTOR3 normals = a.normal + b.normal + c.normal;
                    inward += D3DXVec3Dot(&cross, &normals) > 0;
                }
                EXPECT_EQ(inward, 0) << name << ": " << inward << " of " << triangles
                                     << " triangles wind counter-clockwise seen from outside";
            }
    }
}

// Camera01 looks straight down the scene's Z axis, so its turn only rolls the picture: a
// heart stays inside at any roll while it stays inside the circle the picture's height spans.
// The hearts turn about that axis too, which keeps their distance from it.
TEST(ProductScene, HeartsStayInsideCamera01AtAnyTurnAndNoise)
{
    std::unique_ptr<Camera> camera = SceneCamera("Camera01");
    ASSERT_TRUE(camera);
    EXPECT_NEAR(camera->GetFov(), D3DX_PI / 4, 1e-5f);
    const D3DXVECTOR3 eye = camera->GetWorldPosition();
    const D3DXVECTOR3 look = camera->GetLookDirection();
    ASSERT_NEAR(eye.x, 0, 1e-3f);
    ASSERT_NEAR(eye.y, 0, 1e-3f);
    ASSERT_NEAR(look.z, -1, 1e-5f) << "Camera01 does not look straight down";
    const float halfHeightPerDepth = std::tan(camera->GetFov() / 2);

    for (const CHeartMotion& motion : kHeartMotion) {
        const D3DXVECTOR3 pivot = MatrixTranslation(WorldMatrix(motion.heart));
        float farthest = 0, highest = 0;
        for (const CPlacedMesh& placed : MeshesUnder(motion.heart)) {
            const CSceneVertex* vertices = Vertices(*placed.mesh);
            for (int i = 0; i < placed.mesh->numvertices(); ++i) {
                const D3DXVECTOR3 p = Transformed(vertices[i].position, placed.world) - pivot;
                farthest = std::max(farthest, Length(p));
                highest = std::max(highest, p.z);
            }
        }
        ASSERT_GT(farthest, 0) << motion.heart;
        // Any turn keeps a vertex within `farthest` of the pivot; a tilt lifts it by at most
        // farthest × sin(tilt); the noise then moves the whole heart.
        const float fromAxis = std::hypot(pivot.x, pivot.y) + farthest + std::hypot(motion.reachX, motion.reachY);
        const float top = pivot.z + highest + farthest * std::sin(kNoiseTilt) + motion.reachZ;
        const float room = (eye.z - top) * halfHeightPerDepth;
        EXPECT_LT(fromAxis, room) << motion.heart << " can leave the picture";
    }
}

// The refraction reads the rose picture at view x / 1600 + 0.5 and 0.5 − view y / 1600 of
// Camera01's starting view; the rose bed is mapped the same way, so the roses through the
// glass line up with the roses around it. The bed also fills the picture at any roll, up to
// the widest screens.
TEST(ProductScene, RoseBedLinesUpWithTheRefractionAndFillsThePicture)
{
    std::unique_ptr<Camera> camera = SceneCamera("Camera01");
    ASSERT_TRUE(camera);
    const std::vector<CPlacedMesh> bed = MeshesUnder("Rosescreen01");
    ASSERT_EQ(bed.size(), 1u);
    EXPECT_EQ(bed[0].mesh->materialname(), "Rosescreen 01");

    const D3DXMATRIX& view = camera->GetViewMatrix();
    const CSceneVertex* vertices = Vertices(*bed[0].mesh);
    float halfWidth = 0, halfLength = 0, depth = 0;
    for (int i = 0; i < bed[0].mesh->numvertices(); ++i) {
        const D3DXVECTOR3 seen = Transformed(Transformed(vertices[i].position, bed[0].world), view);
        EXPECT_NEAR(vertices[i].u, 0.5f + seen.x / kRefractionSpan, 1e-4f) << i;
        EXPECT_NEAR(vertices[i].v, 0.5f - seen.y / kRefractionSpan, 1e-4f) << i;
        EXPECT_GT(vertices[i].normal.z, 0.99f) << "the bed faces away from Camera01";
        halfWidth = std::max(halfWidth, std::fabs(seen.x));
        halfLength = std::max(halfLength, std::fabs(seen.y));
        depth = std::max(depth, seen.z);
    }
    // The picture's corners at the widest aspect (2.4:1) sweep a circle as the camera rolls.
    const float halfHeight = depth * std::tan(camera->GetFov() / 2);
    EXPECT_GT(std::min(halfWidth, halfLength), halfHeight * std::hypot(1.0f, 2.4f));
}

} // namespace
