// Mesh parts from scene-file messages: formats, buffer names, sizes and usages; blend data
// moved out; malformed parts refused before any copy; cache reordering that keeps the
// triangles; materials from the scene; clones, frame blending, smoothed normals, format
// conversion and usage changes.
#include "MeshTestSupport.h"

#include "Engine/Utils/MeshOptimizer.h"

#include <algorithm>
#include <cfloat>

namespace {

using MeshConstruction = MeshFixture;

// One triangle of 32-byte vertices (position, normal +z, one texture pair); with indices {0, 1, 2}
// it makes the smallest valid part.
std::vector<CVertex> Triangle() { return {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1}}; }

using Corner = std::array<float, 3>;
using Face = std::array<Corner, 3>;

// The triangles of a part as position triples, each rotated to start at its smallest corner
// (keeping the winding), sorted.
std::vector<Face> Faces(const std::vector<CVertex>& vertices, const std::vector<uint16_t>& indices, size_t count)
{
    // Rotating each triangle to start at its lexicographically smallest corner keeps the winding
    // but removes the choice of first corner, and sorting removes triangle order; for example,
    // corners (B, A, C) with A smallest become (A, C, B). Only the first count triangles are read,
    // so a trailing partial index group is ignored.
    std::vector<Face> faces;
    for (size_t i = 0; i < count * 3; i += 3) {
        Face f;
        for (int k = 0; k < 3; ++k) {
            // Positions are read through the indices, so a part whose vertices were reordered
            // still yields the same triangles.
            const CVertex& v = vertices[indices[i + k]];
            f[k] = {v.x, v.y, v.z};
        }
        std::rotate(f.begin(), std::min_element(f.begin(), f.end()), f.end());
        faces.push_back(f);
    }
    std::sort(faces.begin(), faces.end());
    return faces;
}

} // namespace

// Expected sizes follow from the data. Vertex bytes are count × stride: 3 × 32 = 96, 4 × 32 = 128
// for the skinned part once its blend bytes leave, and 3 × 36 = 108 for the coloured one. Index
// bytes are 2 per given index (four give 8), and triangles are indices / 3 rounded down.
TEST_F(MeshConstruction, BuildsBuffersByFormatNameAndUsage)
{
    std::vector<CSkinnedVertex> skinned;
    for (int v = 0; v < 4; ++v)
        skinned.push_back({float(v), float(2 * v), 0, {0.5f, 0.25f, 0.25f}, {uint8_t(v), 1, 2, 255}, 0, 0, 1, 0.5f, 0.25f});
    struct CColouredVertex {
        float x, y, z, nx, ny, nz;
        D3DCOLOR colour;
        float u, v;
    };
    // Three identical coloured vertices; the case expects a log line, a 36-byte stride and no
    // refusal.
    const std::vector<CColouredVertex> coloured(3, CColouredVertex{0, 0, 0, 0, 0, 1, 0xFFFFFFFF, 0, 0});

    struct CCase {
        const char* what;
        ScenePack::Mesh message;
        uint32_t part;
        uint32_t fvf, stride, usage, triangles, vertexBytes, indexBytes, boneRecords;
        const char* name;
        std::string log;
    } cases[] = {
        {"position, normal, one texture set", MeshMessage("M", Triangle(), {0, 1, 2}), 0, 0x112, 32, D3DUSAGE_WRITEONLY,
         1, 96, 6, 0, "Tree_mesh00", ""},
        {"a later part", MeshMessage("M", Triangle(), {0, 1, 2}), 3, 0x112, 32, D3DUSAGE_WRITEONLY, 1, 96, 6, 0,
         "Tree_mesh03", ""},
        {"blend data moves out", MeshMessage("M", kFvfSkinned, 4, Bytes(skinned), {3, 1, 2, 2, 1, 0}), 0, 0x112, 32,
         D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 2, 128, 12, 4, "Tree_mesh00", ""},
        {"four indices make one triangle", MeshMessage("M", Triangle(), {0, 1, 2, 1}), 0, 0x112, 32,
         D3DUSAGE_WRITEONLY, 1, 96, 8, 0, "Tree_mesh00", ""},
        {"vertex colours are only logged",
         MeshMessage("M", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, 3, Bytes(coloured), {0, 1, 2}), 2,
         0x152, 36, D3DUSAGE_WRITEONLY, 1, 108, 6, 0, "Tree_mesh02", "Object Tree[2] have vertex color.\n"},
    };
    for (const CCase& c : cases) {
        // The log is watched per case, so each expected text covers only this part's build.
        CLogWatch log;
        // Buffer names join the object name Tree with a two-digit part number, so part 3 gives
        // Tree_mesh03.
        Mesh& mesh = Make(c.message, c.part);
        EXPECT_EQ(log.Text(), c.log) << c.what;
        EXPECT_FALSE(mesh.IsRefused()) << c.what;
        EXPECT_EQ(mesh.GetFVF(), c.fvf) << c.what;
        EXPECT_EQ(mesh.GetStride(), int32_t(c.stride)) << c.what;
        // In the four-index case the fourth index is not drawn: 3 indices are counted while 8
        // index bytes are held.
        EXPECT_EQ(mesh.GetIndexCount(), c.triangles * 3) << c.what;
        EXPECT_EQ(mesh.GetBoneData().size(), c.boneRecords) << c.what;
        const auto& vertices = mesh.GetManagedVertexBuffer();
        const auto& indices = mesh.GetManagedIndexBuffer();
        ASSERT_TRUE(vertices && indices) << c.what;
        EXPECT_EQ(vertices->GetSize(), c.vertexBytes) << c.what;
        EXPECT_EQ(vertices->GetFormat(), c.fvf) << c.what;
        EXPECT_EQ(vertices->GetUsage(), c.usage) << c.what;
        EXPECT_EQ(mesh.GetBufferUsage(), c.usage) << c.what;
        // In every case vertex buffers take the default pool and index buffers are 16-bit and
        // write-only, whatever the part.
        EXPECT_EQ(vertices->GetPool(), D3DPOOL_DEFAULT) << c.what;
        EXPECT_EQ(indices->GetSize(), c.indexBytes) << c.what;
        EXPECT_EQ(indices->GetFormat(), D3DFMT_INDEX16) << c.what;
        EXPECT_EQ(indices->GetUsage(), DWORD(D3DUSAGE_WRITEONLY)) << c.what;
        EXPECT_EQ(vertices->GetName(), c.name) << c.what;
        EXPECT_EQ(indices->GetName(), c.name) << c.what;
        // A device buffer is at hand once the part is built.
        EXPECT_NE(mesh.GetVertexBuffer(), nullptr) << c.what << ": uploads";
    }

    // The skinned part keeps the file's vertex order (its bone data matches by position in the
    // list), with the 16 blend bytes of every vertex moved into its bone data.
    const Mesh& skinnedMesh = *m_Meshes[2];
    // m_Meshes[2] is the third part built above, the skinned one.
    const std::vector<CVertex> stripped = BufferVertices(skinnedMesh);
    ASSERT_EQ(stripped.size(), 4u);
    for (int v = 0; v < 4; ++v) {
        // y = 2v shows the file's vertex order is kept, and reading the normal and texture pair at
        // a 32-byte stride shows the 16 blend bytes are gone from between them.
        EXPECT_EQ(stripped[v].y, float(2 * v));
        EXPECT_EQ(stripped[v].nz, 1.0f);
        EXPECT_EQ(stripped[v].u, 0.5f);
        const Mesh::CBoneRecord& bones = skinnedMesh.GetBoneData()[v];
        EXPECT_EQ(bones.weights[1], 0.25f);
        EXPECT_EQ(bones.indices[0], v);
        EXPECT_EQ(bones.indices[3], 255);
    }
    // The skinned part's index list is left exactly as given.
    EXPECT_EQ(PartIndices(skinnedMesh), (std::vector<uint16_t>{3, 1, 2, 2, 1, 0}));
}

// Each case must be refused with one log line, hold no buffers or data, and draw nothing. The size
// message sets what was declared against what was given, for example 4 vertices × 32 = 128 bytes
// against 96, or 6 indices × 2 = 12 bytes against 6.
TEST_F(MeshConstruction, MalformedPartsAreRefusedBeforeAnyCopy)
{
    const std::string triangle = Bytes(Triangle());
    ScenePack::Mesh shortIndices = MeshMessage("M", Triangle(), {0, 1, 2});
    // Declares 6 indices while the message holds only the triangle's 3.
    shortIndices.set_numindices(6);
    // The 70000 vertices have bytes to match, so only the 65535 limit of 16-bit indices applies;
    // it logs its own line, without the left-out suffix.
    ScenePack::Mesh tooMany = MeshMessage("M", kFvfPositionNormalTex, 70000, std::string(70000 * 32, '\0'), {0, 1, 2});
    const std::string refused = "; the part is left out\n";
    struct CCase {
        const char* what;
        ScenePack::Mesh message;
        std::string log;
    } cases[] = {
        {"vertex bytes short of the count", MeshMessage("M", kFvfPositionNormalTex, 4, triangle, {0, 1, 2}),
         "ERROR: Object Tree[0]: 4 vertices of 32 bytes and 3 indices do not match the 96 vertex bytes and 6 index "
         "bytes, or an index is past the vertices" + refused},
        {"vertex bytes past the count", MeshMessage("M", kFvfPositionNormalTex, 2, triangle, {0, 1, 1}),
         "ERROR: Object Tree[0]: 2 vertices of 32 bytes and 3 indices do not match the 96 vertex bytes and 6 index "
         "bytes, or an index is past the vertices" + refused},
        {"more indices counted than given", shortIndices,
         "ERROR: Object Tree[0]: 3 vertices of 32 bytes and 6 indices do not match the 96 vertex bytes and 6 index "
         "bytes, or an index is past the vertices" + refused},
        {"an index past the vertices", MeshMessage("M", Triangle(), {0, 1, 3}),
         "ERROR: Object Tree[0]: 3 vertices of 32 bytes and 3 indices do not match the 96 vertex bytes and 6 index "
         "bytes, or an index is past the vertices" + refused},
        {"a negative vertex count", MeshMessage("M", kFvfPositionNormalTex, -1, "", {}),
         "ERROR: Object Tree[0]: -1 vertices of 32 bytes and 0 indices do not match the 0 vertex bytes and 0 index "
         "bytes, or an index is past the vertices" + refused},
        {"no position", MeshMessage("M", D3DFVF_TEX1, 3, std::string(24, '\0'), {0, 1, 2}),
         "ERROR: Object Tree[0]: vertex format 0x100 has no position" + refused},
        {"transformed positions read as blend data", MeshMessage("M", D3DFVF_XYZRHW, 3, std::string(48, '\0'), {0, 1, 2}),
         "ERROR: Object Tree[0]: vertex format 0x4 has blend data other than three weights and four indices" + refused},
        {"two blend weights", MeshMessage("M", D3DFVF_XYZB2 | D3DFVF_NORMAL, 3, std::string(96, '\0'), {0, 1, 2}),
         "ERROR: Object Tree[0]: vertex format 0x18 has blend data other than three weights and four indices" +
             refused},
        {"more vertices than 16-bit indices reach", tooMany, "ERROR: Object Tree contain more than 65535 vertices\n"},
    };
    for (const CCase& c : cases) {
        CLogWatch log;
        Mesh& mesh = Make(c.message);
        EXPECT_EQ(log.Text(), c.log) << c.what;
        EXPECT_TRUE(mesh.IsRefused()) << c.what;
        EXPECT_FALSE(mesh.GetManagedVertexBuffer()) << c.what;
        EXPECT_FALSE(mesh.GetManagedIndexBuffer()) << c.what;
        EXPECT_EQ(mesh.GetVertexCount(), 0u) << c.what;
        EXPECT_EQ(mesh.GetIndexCount(), 0u) << c.what;
        EXPECT_TRUE(mesh.GetVertexData().empty()) << c.what;
        // A refused part has no bounds, so the minimum stays at FLT_MAX.
        EXPECT_EQ(mesh.GetMinimum(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)).x, FLT_MAX) << c.what;
        EXPECT_TRUE(mesh.GetMaterial()) << c.what << ": keeps its material";
        // Every drawing and setup call on a refused part must go through without a draw call or
        // triangle being counted.
        mesh.Draw(&m_Device);
        mesh.DrawDebug();
        mesh.EnsureTangents();
        mesh.SetSkinned(true);
        EXPECT_EQ(Mesh::GetDrawCalls(), 0u) << c.what;
        EXPECT_EQ(Mesh::GetTrianglesDrawn(), 0u) << c.what;
    }
}

// Uses a 120 × 40 grid measured with a 16-entry cache. Reordering must cut the miss ratio below
// 75% of the file's and keep the same triangles; when not allowed or switched off, indices and
// vertices stay as given.
TEST_F(MeshConstruction, CacheOrderKeepsEveryTriangle)
{
    std::vector<CVertex> vertices;
    std::vector<uint16_t> indices;
    Grid(120, 40, vertices, indices);
    const ScenePack::Mesh message = MeshMessage("M", vertices, indices);
    const uint32_t faces = uint32_t(indices.size() / 3);
    const float fileRatio = AverageCacheMissRatio(indices.data(), faces, 16);

    struct CCase {
        const char* what;
        bool allowed;
        bool switchOn;
        bool reordered;
    } cases[] = {
        {"allowed", true, true, true},
        {"not allowed (several mesh frames)", false, true, false},
        {"switched off", true, false, false},
    };
    for (const CCase& c : cases) {
        // The switch is a static setting on Mesh, set before each build.
        Mesh::SetOptimizeMeshes(c.switchOn);
        Mesh& mesh = Make(message, 0, c.allowed);
        const std::vector<CVertex> held = BufferVertices(mesh);
        const std::vector<uint16_t> heldIndices = BufferIndices(mesh);
        EXPECT_EQ(heldIndices, PartIndices(mesh)) << c.what << ": the index buffer holds the part's list";
        // The vertex buffer and the part's vertex data hold the same bytes, so a reorder changes
        // both together with the indices.
        EXPECT_EQ(Bytes(held), Bytes(std::vector<uint8_t>(mesh.GetVertexData()))) << c.what;
        // Reordering may change both triangle and vertex order but must keep each triangle's
        // corners and winding.
        EXPECT_EQ(Faces(held, heldIndices, faces), Faces(vertices, indices, faces)) << c.what;
        const float ratio = AverageCacheMissRatio(heldIndices.data(), faces, 16);
        if (c.reordered) {
            EXPECT_LT(ratio, 0.75f * fileRatio) << c.what;
            // Vertices follow the order of first use.
            EXPECT_EQ(heldIndices[0], 0);
            // With vertices renumbered in first-use order, each new index is at most one above the
            // largest so far, so the first 30 indices cannot exceed 30.
            EXPECT_LE(*std::max_element(heldIndices.begin(), heldIndices.begin() + 30), 30);
        } else {
            EXPECT_EQ(heldIndices, indices) << c.what;
            EXPECT_EQ(Bytes(held), Bytes(vertices)) << c.what;
        }
    }
}

// A part whose material is not in the scene gets a fresh default owned by the scene, one per such
// part, named after it, two-sided and with diffuse green 1. An alpha map makes a part transparent.
// A light map reads texture set 0 when there is one set and set 1 when there are two.
TEST_F(MeshConstruction, MaterialsComeFromTheScene)
{
    AddSolidImage("alpha.bmp");
    AddSolidImage("light.bmp");
    m_Scene.materials["Glass"] = MakeMaterial("Glass", {MapEntry("Alpha", {"alpha.bmp"})});
    m_Scene.materials["Lit"] = MakeMaterial("Lit", {MapEntry("Light", {"light.bmp"}, 0, 1)});
    m_Scene.materials["LitTwice"] = MakeMaterial("LitTwice", {MapEntry("Light", {"light.bmp"}, 0, 1)});
    // Three vertices of 40 bytes each: position, normal and two texture pairs.
    std::vector<uint8_t> twoSets(3 * 40, 0);

    const Mesh& unknown = Make(MeshMessage("Nowhere", Triangle(), {0, 1, 2}));
    ASSERT_EQ(m_Scene.defaults.size(), 1u) << "the scene owns the default material";
    EXPECT_EQ(unknown.GetMaterial(), m_Scene.defaults[0].get());
    EXPECT_EQ(unknown.GetMaterial()->GetName(), "Nowhere");
    EXPECT_TRUE(unknown.GetMaterial()->IsTwoSided());
    EXPECT_EQ(unknown.GetMaterial()->GetColours().Diffuse.g, 1.0f);
    EXPECT_FALSE(unknown.IsTransparent());
    Make(MeshMessage("Nowhere", Triangle(), {0, 1, 2}));
    EXPECT_EQ(m_Scene.defaults.size(), 2u) << "every such part gets its own";

    EXPECT_TRUE(Make(MeshMessage("Glass", Triangle(), {0, 1, 2})).IsTransparent());
    const Mesh& lit = Make(MeshMessage("Lit", Triangle(), {0, 1, 2}));
    EXPECT_EQ(lit.GetMaterial(), m_Scene.materials["Lit"].get());
    EXPECT_FALSE(lit.IsTransparent());
    EXPECT_EQ(lit.GetMaterial()->GetMap(kMapKindLight).GetTexCoordIndex(), 0u)
        << "one texture set: the light map reads it";
    // This part gets a material of its own, so the index 0 taken by "Lit" cannot mask the result.
    Make(MeshMessage("LitTwice", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, 3, Bytes(twoSets), {0, 1, 2}));
    EXPECT_EQ(m_Scene.materials["LitTwice"]->GetMap(kMapKindLight).GetTexCoordIndex(), 1u);
}

// The clone shares the index buffer but gets its own vertex buffer, named with a _clone suffix,
// and its own vertex data. It starts with a reference count of 0.
TEST_F(MeshConstruction, ClonesBlendIntoTheirOwnVertexBuffer)
{
    const std::vector<CVertex> quad = Quad(-1, -1, 1, 1);
    Mesh& mesh = Make(MeshMessage("M", quad, kQuadIndices));
    std::unique_ptr<Mesh> clone(mesh.Clone());
    EXPECT_EQ(clone->GetRefCount(), 0);
    EXPECT_EQ(clone->GetManagedIndexBuffer(), mesh.GetManagedIndexBuffer()) << "the index buffer is shared";
    ASSERT_NE(clone->GetManagedVertexBuffer(), mesh.GetManagedVertexBuffer());
    EXPECT_EQ(clone->GetManagedVertexBuffer()->GetName(), "Tree_mesh00_clone");
    EXPECT_NE(&clone->GetVertexData(), &mesh.GetVertexData());

    // Two frames: the quad, and the quad moved by (2, 4, 6) with normals along +x.
    ScenePack::Mesh moved = MeshMessage("M", quad, kQuadIndices);
    std::vector<CVertex> shifted = quad;
    for (CVertex& v : shifted) {
        v.x += 2, v.y += 4, v.z += 6;
        v.nx = 1, v.nz = 0;
    }
    moved.set_vertices(Bytes(shifted));
    const SoftwareMesh first(MeshMessage("M", quad, kQuadIndices));
    const SoftwareMesh second(moved);
    ASSERT_EQ(second.GetVertexCount(), 4u);
    const std::vector<CVertex> before = BufferVertices(mesh);
    // Blending at 0.25 moves each value a quarter of the way to the second frame: x gains 0.25 × 2
    // = 0.5, z gains 0.25 × 6 = 1.5 and nx goes from 0 to 0.25, while texture pairs are kept.
    clone->BlendFrames(first, second, 0.25f);
    const std::vector<CVertex> blended = BufferVertices(*clone);
    for (size_t v = 0; v < quad.size(); ++v) {
        EXPECT_FLOAT_EQ(blended[v].x, before[v].x + 0.5f);
        EXPECT_FLOAT_EQ(blended[v].z, before[v].z + 1.5f);
        EXPECT_FLOAT_EQ(blended[v].nx, 0.25f);
        EXPECT_FLOAT_EQ(blended[v].nz, -0.75f);
        EXPECT_EQ(blended[v].u, before[v].u) << "texture coordinates stay";
    }
    EXPECT_EQ(Bytes(BufferVertices(mesh)), Bytes(before)) << "the source keeps its vertices";
    EXPECT_FALSE(clone->GetManagedVertexBuffer()->IsUploaded());

    // A frame whose bytes do not hold its vertices is empty and blends nothing.
    ScenePack::Mesh damaged = moved;
    // Nine vertices are declared against bytes for four, so the frame is built empty with a log
    // line. Blending from it leaves the clone as it was.
    damaged.set_numvertices(9);
    CLogWatch log;
    const SoftwareMesh empty(damaged);
    EXPECT_EQ(empty.GetVertexCount(), 0u);
    EXPECT_NE(log.Text().find("the frame is left empty"), std::string::npos) << log.Text();
    clone->BlendFrames(empty, second, 0.5f);
    EXPECT_EQ(Bytes(BufferVertices(*clone)), Bytes(blended));
}

TEST_F(MeshConstruction, PatternMatchedPartsHoldSmoothedNormals)
{
    // A roof: two faces meeting at a ridge along y, each with its own ridge vertices; one
    // pair of ridge vertices lies 1/20000 apart, closer than the key's step.
    const float k = 0.70710678f;
    // Vertices 0, 1, 2 and 6 form the left face with normal (-k, 0, k), and 3, 4, 5 and 7 form the
    // right face with (k, 0, k). Summed across the ridge they give (0, 0, 2), which normalises to
    // (0, 0, 1). Vertex 0 shares its corner with no vertex of the other face, so it keeps -k.
    const std::vector<CVertex> roof = {
        {0, 0, 0, -k, 0, k, 0, 0},     {1, 0, 1, -k, 0, k, 0, 0},        {1, 1, 1, -k, 0, k, 0, 0},
        {1, 0, 1, k, 0, k, 0, 0},      {2, 0, 0, k, 0, k, 0, 0},         {1.00005f, 1, 1, k, 0, k, 0, 0},
        {0, 1, 0, -k, 0, k, 0, 0},     {2, 1, 0, k, 0, k, 0, 0}};
    const std::vector<uint16_t> indices = {0, 2, 1, 0, 6, 2, 3, 5, 4, 5, 7, 4};
    // With a pattern set, the part is pattern-matched and its buffer takes smoothed normals while
    // its vertex data keeps the file's.
    m_Scene.patterns = {"Tr.*"};
    // Reordering is not allowed, so buffer index i is still roof vertex i.
    Mesh& smoothed = Make(MeshMessage("M", roof, indices), 0, false);
    EXPECT_TRUE(smoothed.IsPatternMatched());
    EXPECT_TRUE(smoothed.IsVertexVariantSelected());
    const std::vector<CVertex> held = BufferVertices(smoothed);
    for (int ridge : {1, 2, 3, 5}) {
        EXPECT_NEAR(held[ridge].nx, 0, 1e-4f) << ridge << ": the ridge takes both faces' normal";
        EXPECT_NEAR(std::fabs(held[ridge].nz), 1, 1e-4f) << ridge;
    }
    EXPECT_NEAR(std::fabs(held[0].nx), k, 1e-5f) << "a corner of one face keeps that face's direction";
    EXPECT_EQ(Bytes(std::vector<uint8_t>(smoothed.GetVertexData())), Bytes(roof)) << "the part's own data stays";

    m_Scene.patterns.clear();
    // Without the pattern the buffer holds the roof unchanged.
    Mesh& plain = Make(MeshMessage("M", roof, indices), 0, false);
    EXPECT_FALSE(plain.IsPatternMatched());
    EXPECT_EQ(Bytes(BufferVertices(plain)), Bytes(roof));
}

// Conversion fills fields the source lacks, such as colour and a second texture pair, with zero,
// and it writes only whole vertices that fit. For example, 2.5 × 40 = 100 bytes hold two vertices,
// though the first 20 bytes of the third are still cleared.
TEST_F(MeshConstruction, VerticesConvertBetweenFormats)
{
    const std::vector<CVertex> triangle = Triangle();
    std::vector<CVertex> source = triangle;
    for (size_t v = 0; v < source.size(); ++v)
        source[v].u = 0.25f * float(v + 1), source[v].v = 0.5f;
    const Mesh& mesh = Make(MeshMessage("M", source, {0, 1, 2}), 0, false);

    struct CColouredVertex {
        float x, y, z;
        D3DCOLOR colour;
        float u, v;
    };
    // Filled with 9 and a non-zero colour so any field left unwritten shows.
    std::vector<CColouredVertex> coloured(3, CColouredVertex{9, 9, 9, 0xDEADBEEF, 9, 9});
    mesh.CopyVerticesToMemory(coloured.data(), uint32_t(coloured.size() * sizeof(CColouredVertex)),
                              D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    for (size_t v = 0; v < 3; ++v) {
        EXPECT_EQ(coloured[v].x, source[v].x);
        EXPECT_EQ(coloured[v].y, source[v].y);
        EXPECT_EQ(coloured[v].colour, 0u) << "the source has no colour";
        EXPECT_EQ(coloured[v].u, source[v].u);
    }

    // Two texture sets: the second stays zero; a destination of two and a half vertices takes
    // two.
    struct CTwoSetVertex {
        float x, y, z, nx, ny, nz, u0, v0, u1, v1;
    };
    std::vector<CTwoSetVertex> two(3, CTwoSetVertex{9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    mesh.CopyVerticesToMemory(two.data(), uint32_t(2.5 * sizeof(CTwoSetVertex)),
                              D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
    EXPECT_EQ(two[1].nz, 1.0f);
    EXPECT_EQ(two[1].u0, source[1].u);
    EXPECT_EQ(two[1].u1, 0.0f);
    EXPECT_EQ(two[2].x, 0.0f) << "cleared, but no room for the whole vertex";

    std::vector<CVertex> same(3);
    // Format 0 asks for the part's own format, so the bytes come out as given.
    mesh.CopyVerticesToMemory(same.data(), uint32_t(same.size() * sizeof(CVertex)), 0);
    EXPECT_EQ(Bytes(same), Bytes(source));
    std::vector<uint16_t> indices(2, 7);
    // 4 bytes hold two 16-bit indices, so only 0 and 1 are copied over the 7s.
    mesh.CopyIndicesToMemory(indices.data(), 4);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1}));
}

// Changing usage rebuilds the vertex buffer under the same name with the same bytes. Setting the
// same usage again keeps the buffer, and clones made afterwards take the new usage.
TEST_F(MeshConstruction, UsageChangesRecreateTheBuffersWithTheirBytes)
{
    Mesh& mesh = Make(MeshMessage("M", Quad(-1, -1, 1, 1), kQuadIndices));
    const std::vector<CVertex> before = BufferVertices(mesh);
    const auto old = mesh.GetManagedVertexBuffer();
    const uint32_t usage = mesh.GetBufferUsage() | D3DUSAGE_DYNAMIC;
    mesh.SetBufferUsage(usage);
    EXPECT_NE(mesh.GetManagedVertexBuffer(), old);
    EXPECT_EQ(mesh.GetBufferUsage(), usage);
    EXPECT_EQ(mesh.GetManagedVertexBuffer()->GetName(), "Tree_mesh00");
    EXPECT_EQ(Bytes(BufferVertices(mesh)), Bytes(before));
    const auto kept = mesh.GetManagedVertexBuffer();
    mesh.SetBufferUsage(usage);
    EXPECT_EQ(mesh.GetManagedVertexBuffer(), kept) << "the same usage keeps the buffer";
    std::unique_ptr<Mesh> clone(mesh.Clone());
    EXPECT_EQ(clone->GetManagedVertexBuffer()->GetUsage(), usage) << "later buffers take the usage";
}
