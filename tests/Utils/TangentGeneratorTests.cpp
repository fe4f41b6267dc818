// The tangent-frame generator: frames along the texture directions, perpendicular to the
// normals; vertices split where their triangles' frames point more than 90 degrees apart,
// with the triangles renumbered and the shape unchanged; nothing split across a texture seam
// whose sides agree.
#include "Engine/Utils/TangentGenerator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

CTangentVertex Vertex(float x, float y, float z, float s, float t, D3DXVECTOR3 normal = {0, 0, 1})
{
    const D3DXVECTOR3 none(0, 0, 0);
    return {D3DXVECTOR3(x, y, z), normal, s, t, none, none, 0};
}

bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d) < tolerance;
}

std::string Text(const D3DXVECTOR3& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

} // namespace

TEST(TangentGenerator, FramesFollowTheTextureDirections)
{
    // A quad in the XY plane whose s grows along −y and t along +x, and a vertex no
    // triangle uses.
    std::vector<CTangentVertex> vertices = {Vertex(0, 0, 0, 1, 0), Vertex(1, 0, 0, 1, 1), Vertex(0, 1, 0, 0, 0),
                                            Vertex(1, 1, 0, 0, 1), Vertex(5, 5, 5, 0, 0)};
    // A tilted normal: the frame is made perpendicular to it.
    const D3DXVECTOR3 tilted(0.3f, 0, 1);
    D3DXVec3Normalize(&vertices[3].normal, &tilted);
    std::vector<uint32_t> indices = {0, 2, 1, 1, 2, 3};
    std::vector<uint32_t> remap;
    ASSERT_TRUE(GenerateTangentFrames(vertices, indices, remap));
    ASSERT_EQ(vertices.size(), 5u) << "one flat mesh: nothing to split";
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(remap, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    for (int v = 0; v < 3; ++v) {
        EXPECT_TRUE(Near(vertices[v].tangent, D3DXVECTOR3(0, -1, 0))) << v << " " << Text(vertices[v].tangent);
        EXPECT_TRUE(Near(vertices[v].binormal, D3DXVECTOR3(1, 0, 0))) << v << " " << Text(vertices[v].binormal);
        EXPECT_EQ(vertices[v].used, 1.0f);
    }
    EXPECT_NEAR(D3DXVec3Dot(&vertices[3].binormal, &vertices[3].normal), 0, 1e-5f);
    EXPECT_NEAR(D3DXVec3Length(&vertices[3].binormal), 1, 1e-5f);
    EXPECT_TRUE(Near(vertices[4].tangent, D3DXVECTOR3(0, 0, 0)));
    EXPECT_EQ(vertices[4].used, 0.0f) << "no triangle uses it";
}

TEST(TangentGenerator, SplitsVerticesWhoseTrianglesPointApart)
{
    // Two triangles over a shared edge (1, 2) whose textures are mirrored: their tangents
    // point opposite ways. A third vertex pair (3 and 4) sits at one position with different
    // texture coordinates but the same directions: a seam that needs no split.
    const std::vector<CTangentVertex> input = {
        Vertex(0, 0, 0, 0, 0), Vertex(1, 0, 0, 1, 0), Vertex(1, 1, 0, 1, 1), Vertex(2, 0, 0, 0, 0),
        Vertex(2, 0, 0, 5, 0), Vertex(2, 1, 0, 5, 1), Vertex(3, 1, 0, 4, 1)};
    const std::vector<uint32_t> inputIndices = {0, 1, 2, 1, 3, 2, 4, 6, 5};
    // Triangle 1 runs s from 1 at x = 1 down to 0 at x = 2: mirrored; triangle 2 runs s down
    // along x as well.
    struct CCase {
        bool split;
        size_t vertices;
    } cases[] = {{true, 9}, {false, 7}};
    for (const CCase& c : cases) {
        std::vector<CTangentVertex> vertices = input;
        std::vector<uint32_t> indices = inputIndices, remap;
        CTangentSettings settings;
        settings.splitVertices = c.split;
        ASSERT_TRUE(GenerateTangentFrames(vertices, indices, remap, settings));
        ASSERT_EQ(vertices.size(), c.vertices) << "split " << c.split;
        ASSERT_EQ(remap.size(), vertices.size());
        ASSERT_EQ(indices.size(), inputIndices.size()) << "the triangles stay";
        for (size_t v = 0; v < input.size(); ++v)
            EXPECT_EQ(remap[v], v) << "the first group keeps the vertex";
        for (size_t i = 0; i < indices.size(); ++i) {
            ASSERT_LT(indices[i], vertices.size());
            EXPECT_EQ(remap[indices[i]], inputIndices[i]) << "corner " << i << " comes from its vertex";
            EXPECT_TRUE(Near(vertices[indices[i]].position, input[inputIndices[i]].position)) << "shape unchanged";
            EXPECT_EQ(vertices[indices[i]].s, input[inputIndices[i]].s);
        }
        if (!c.split)
            continue;
        // The mirrored triangle's corners on the shared edge are the appended copies.
        EXPECT_EQ(remap[7], 1u);
        EXPECT_EQ(remap[8], 2u);
        for (size_t i = 3; i < 6; ++i)
            EXPECT_TRUE(Near(vertices[indices[i]].tangent, D3DXVECTOR3(-1, 0, 0)))
                << i << " " << Text(vertices[indices[i]].tangent);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(Near(vertices[indices[i]].tangent, D3DXVECTOR3(1, 0, 0))) << i;
        EXPECT_TRUE(Near(vertices[3].tangent, vertices[4].tangent)) << "the seam's sides share a frame";
        for (const CTangentVertex& v : vertices)
            EXPECT_EQ(v.used, 1.0f);
    }
}

TEST(TangentGenerator, RefusesIndicesPastTheVertices)
{
    std::vector<CTangentVertex> vertices = {Vertex(0, 0, 0, 0, 0), Vertex(1, 0, 0, 1, 0), Vertex(0, 1, 0, 0, 1)};
    std::vector<uint32_t> indices = {0, 1, 3}, remap;
    EXPECT_FALSE(GenerateTangentFrames(vertices, indices, remap));
    EXPECT_EQ(vertices.size(), 3u);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 3}));
}
